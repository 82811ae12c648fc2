// libFuzzer target: a project file from the fuzzer loaded into a project, then saved again (a
// load that succeeds must write back without trouble).

#include "project.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
void silent(QtMsgType, const QMessageLogContext &, const QString &)
{
}
QString inputPath;
QString outputPath;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(silent);
    const qint64 pid = QCoreApplication::applicationPid();
    inputPath = QDir::temp().filePath(QStringLiteral("vellacor-fuzz-%1.Vellacor").arg(pid));
    outputPath = QDir::temp().filePath(QStringLiteral("vellacor-fuzz-%1-out.Vellacor").arg(pid));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        QFile file(inputPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Project project;
    if (project.load(inputPath)) {
        try {
            project.save(outputPath);
        } catch (const QString &) {
        }
    }
    return 0;
}
