// Importing a generated DXF drawing of 100k entities (lines, arcs, circles, points, bulged
// polylines on several layers), against dxflib reading the same file into an empty adapter (the
// floor).

#include "benchsupport.h"
#include "dxfimport.h"
#include "pattern.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTextStream>

#include <dxflib/dl_creationadapter.h>
#include <dxflib/dl_dxf.h>

#include <benchmark/benchmark.h>

namespace {

QString drawing(int entities)
{
    static QMap<int, QString> made;
    if (made.contains(entities))
        return made.value(entities);
    const QString path = BenchSupport::scratchPath(QStringLiteral("entities%1.dxf").arg(entities));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&file);
    const auto g = [&](int code, const QString &value) { out << code << '\n' << value << '\n'; };
    const auto n = [](double v) { return QString::number(v, 'g', 10); };
    const int layers = 8;
    g(0, "SECTION"), g(2, "HEADER"), g(9, "$ACADVER"), g(1, "AC1015"), g(9, "$INSUNITS"), g(70, "4");
    g(0, "ENDSEC"), g(0, "SECTION"), g(2, "TABLES"), g(0, "TABLE"), g(2, "LAYER"),
        g(70, QString::number(layers));
    for (int l = 0; l < layers; ++l)
        g(0, "LAYER"), g(2, QStringLiteral("layer%1").arg(l)), g(70, "0"), g(62, QString::number(l + 1)),
            g(6, "CONTINUOUS");
    g(0, "ENDTAB"), g(0, "ENDSEC"), g(0, "SECTION"), g(2, "ENTITIES");
    QRandomGenerator random(2);
    for (int i = 0; i < entities; ++i) {
        const double x = random.bounded(200.0), y = random.bounded(200.0);
        const QString layer = QStringLiteral("layer%1").arg(i % layers);
        switch (i % 20) {
        case 0:
        case 1:
        case 2:
        case 3: {
            g(0, "LWPOLYLINE"), g(8, layer), g(90, "5"), g(70, QString::number(i % 2));
            for (int v = 0; v < 5; ++v) {
                g(10, n(x + v * 1.5)), g(20, n(y + (v % 2) * 2));
                if (v == 2 && i % 4 == 0)
                    g(42, "0.5");
                else if (v == 3)
                    g(42, "1.1102230246251565e-16");
            }
            break;
        }
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
            g(0, "ARC"), g(8, layer), g(10, n(x)), g(20, n(y)), g(30, "0"),
                g(40, n(0.5 + random.bounded(3.0))), g(50, n(random.bounded(360.0))),
                g(51, n(random.bounded(360.0)));
            break;
        case 9:
        case 10:
            g(0, "CIRCLE"), g(8, layer), g(10, n(x)), g(20, n(y)), g(30, "0"),
                g(40, n(0.2 + random.bounded(2.0)));
            break;
        case 11:
            g(0, "POINT"), g(8, layer), g(10, n(x)), g(20, n(y)), g(30, "0");
            break;
        default:
            g(0, "LINE"), g(8, layer), g(10, n(x)), g(20, n(y)), g(30, "0"),
                g(11, n(x + random.bounded(5.0))), g(21, n(y + random.bounded(5.0))), g(31, "0");
        }
    }
    g(0, "ENDSEC"), g(0, "EOF");
    made.insert(entities, path);
    return path;
}

void DxfImport(benchmark::State &state)
{
    const QString path = drawing(int(state.range(0)));
    for (auto _ : state) {
        auto *pattern = new Pattern;
        importDxf(pattern, path);
        state.PauseTiming();
        if (pattern->itemCount() != state.range(0))
            state.SkipWithError("not every entity imported");
        delete pattern;
        state.ResumeTiming();
    }
}

void DxfImportFloor(benchmark::State &state)
{
    const std::string path = drawing(int(state.range(0))).toStdString();
    for (auto _ : state) {
        DL_CreationAdapter empty;
        DL_Dxf dxf;
        dxf.in(path, &empty);
    }
}

} // namespace

BENCHMARK(DxfImport)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(DxfImportFloor)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3);
