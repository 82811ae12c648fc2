// libFuzzer target: a DXF drawing from the fuzzer through the whole import (the pre-check,
// dxflib, the adapter), then the items' geometry and the print-order optimiser.

#include "dxfimport.h"
#include "optimizeorder.h"
#include "pattern.h"
#include "patternitem.h"
#include "polygonitem.h"
#include "solutionlayer.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {
void silent(QtMsgType, const QMessageLogContext &, const QString &)
{
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(silent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Pattern pattern;
    importDxfData(&pattern, QByteArray(reinterpret_cast<const char *>(data), int(size)),
                  QStringLiteral("fuzz"));
    for (SolutionLayer *layer : pattern.layers()) {
        for (PatternItem *item : layer->items()) {
            (void)item->boundingBox();
            if (item->pointCount(50) <= 10000)
                (void)item->points(50);
            auto *polygon = qobject_cast<PolygonItem *>(item);
            if (polygon && polygon->vertices().size() <= 200)
                (void)PolygonItem::convexParts(polygon->vertices());
        }
        const QList<PatternItem *> ordered = optimizeOrder(layer->items());
        qDeleteAll(ordered);
    }
    return 0;
}
