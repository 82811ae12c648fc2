// libFuzzer target: a configuration file from the fuzzer read as XML and as JSON, and every
// value read back as a Coordinate the way the robot's settings are.

#include "config.h"
#include "coordinate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
void silent(QtMsgType, const QMessageLogContext &, const QString &)
{
}
QString xmlPath;
QString jsonPath;

void readAs(const QString &path, const uint8_t *data, size_t size)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QVariantMap map = Config::readFile(path);
    for (const QVariant &value : map)
        (void)Coordinate::toString(Coordinate::fromVariant(value));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(silent);
    Coordinate::registerType();
    const qint64 pid = QCoreApplication::applicationPid();
    xmlPath = QDir::temp().filePath(QStringLiteral("vellacor-fuzz-%1.xml").arg(pid));
    jsonPath = QDir::temp().filePath(QStringLiteral("vellacor-fuzz-%1.json").arg(pid));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    readAs(xmlPath, data, size);
    readAs(jsonPath, data, size);
    return 0;
}
