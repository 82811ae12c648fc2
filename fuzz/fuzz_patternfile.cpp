// libFuzzer target: a pattern file from the fuzzer read by the pattern file reader, then the
// items' geometry and the print-order optimiser.

#include "optimizeorder.h"
#include "pattern.h"
#include "patternitem.h"
#include "solutionlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {
void silent(QtMsgType, const QMessageLogContext &, const QString &)
{
}
QString path;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(silent);
    // The process id in the name keeps fuzzers running side by side from overwriting each other's
    // input.
    path = QDir::temp().filePath(
        QStringLiteral("vellacor-fuzz-%1.pattern").arg(QCoreApplication::applicationPid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        // The inner block closes the file, flushing its buffered bytes, before the reader opens it
        // by path.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    Pattern pattern;
    pattern.readPatternFile(path);
    for (SolutionLayer *layer : pattern.layers()) {
        for (PatternItem *item : layer->items()) {
            (void)item->boundingBox();
            // The count is checked before the points are built, which bounds the list one item can
            // ask for: 10000 points are still generated, 10001 are skipped.
            if (item->pointCount(pattern.featureWidth()) <= 10000)
                (void)item->points(pattern.featureWidth());
        }
        const QList<PatternItem *> ordered = optimizeOrder(layer->items());
        // The caller owns the items in the returned list, so they are freed for each layer.
        qDeleteAll(ordered);
    }
    return 0;
}
