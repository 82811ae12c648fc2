// Importing a generated DXF drawing of 100k entities (lines, arcs, circles, points, bulged
// polylines on several layers), against dxflib reading the same file into an empty adapter (the
// floor). The same drawing twice: plainly written, and as AutoCAD 2000 writes it (a handle, an
// owner and subclass markers on every entity, group codes right-aligned, CR LF line ends).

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

// Writes the drawing on the first call for a given entity count and form, then hands back its path
// from the static map. The benchmark library runs a benchmark function many times, and the
// importer and its floor both ask here, so they read one and the same file.
QString drawing(int entities, bool autocad)
{
    static QMap<QPair<int, bool>, QString> made;
    const auto key = qMakePair(entities, autocad);
    if (made.contains(key))
        return made.value(key);
    // The form is part of the name, so the two drawings never overwrite each other:
    // entities100000.dxf and entities100000-r2000.dxf.
    const QString path = BenchSupport::scratchPath(
        QStringLiteral("entities%1%2.dxf").arg(entities).arg(autocad ? "-r2000" : ""));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Declared after the file, so destroyed before it: on return the stream flushes its buffer
    // while the file is still open, and the caller finds the drawing complete.
    QTextStream out(&file);
    const QString end = autocad ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // Writes one group, its code and its value on a line each. The AutoCAD form pads the code to
    // three characters: 8 becomes two spaces and 8, while 100 stays as it is.
    const auto g = [&](int code, const QString &value) {
        out << (autocad ? QString::number(code).rightJustified(3) : QString::number(code)) << end << value
            << end;
    };
    const auto n = [](double v) { return QString::number(v, 'g', 10); };
    // Counts on through layers and entities, so no handle repeats: the eight layers take 31 to 38
    // in hexadecimal, the first entity 39.
    int handle = 0x30;
    // An entity's opening: its type, and for AutoCAD its handle, owner and subclass markers.
    const auto begin = [&](const char *type, const QString &layer, const char *subclass) {
        g(0, type);
        if (autocad)
            g(5, QString::number(++handle, 16).toUpper()), g(330, "1F"), g(100, "AcDbEntity");
        g(8, layer);
        if (autocad)
            g(100, subclass);
    };
    const int layers = 8;
    g(0, "SECTION"), g(2, "HEADER"), g(9, "$ACADVER"), g(1, "AC1015"), g(9, "$INSUNITS"), g(70, "4");
    g(0, "ENDSEC"), g(0, "SECTION"), g(2, "TABLES"), g(0, "TABLE"), g(2, "LAYER");
    if (autocad)
        g(5, "2"), g(330, "0"), g(100, "AcDbSymbolTable");
    g(70, QString::number(layers));
    for (int l = 0; l < layers; ++l) {
        g(0, "LAYER");
        if (autocad)
            g(5, QString::number(++handle, 16).toUpper()), g(330, "2"), g(100, "AcDbSymbolTableRecord"),
                g(100, "AcDbLayerTableRecord");
        g(2, QStringLiteral("layer%1").arg(l)), g(70, "0"), g(62, QString::number(l + 1)), g(6, "CONTINUOUS");
    }
    g(0, "ENDTAB"), g(0, "ENDSEC"), g(0, "SECTION"), g(2, "ENTITIES");
    // The fixed seed, and draws that do not depend on the form, give both files the same geometry.
    QRandomGenerator random(2);
    for (int i = 0; i < entities; ++i) {
        const double x = random.bounded(200.0), y = random.bounded(200.0);
        const QString layer = QStringLiteral("layer%1").arg(i % layers);
        // Of every 20 entities 4 are polylines, 5 arcs, 2 circles, 1 a point and 8 lines. As the
        // layer goes by i % 8, the points (11, 31, 51 and so on) fall on layer3 and layer7 only.
        switch (i % 20) {
        case 0:
        case 1:
        case 2:
        case 3: {
            begin("LWPOLYLINE", layer, "AcDbPolyline");
            // The count must match the five vertices written below. Odd entities are closed, even
            // ones open.
            g(90, "5"), g(70, QString::number(i % 2));
            for (int v = 0; v < 5; ++v) {
                g(10, n(x + v * 1.5)), g(20, n(y + (v % 2) * 2));
                // Within these cases i % 4 is 0 only for case 0, so one polyline in four has a
                // real arc, of 4 atan(0.5) or about 106 degrees. The other value, on every
                // polyline, is rounding noise: not zero, yet straight for any practical purpose.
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
            begin("ARC", layer, "AcDbCircle");
            g(10, n(x)), g(20, n(y)), g(30, "0"), g(40, n(0.5 + random.bounded(3.0)));
            if (autocad)
                g(100, "AcDbArc");
            // The two angles are drawn independently, so the end is often the smaller one and the
            // arc passes through 0 degrees.
            g(50, n(random.bounded(360.0))), g(51, n(random.bounded(360.0)));
            break;
        case 9:
        case 10:
            begin("CIRCLE", layer, "AcDbCircle");
            g(10, n(x)), g(20, n(y)), g(30, "0"), g(40, n(0.2 + random.bounded(2.0)));
            break;
        case 11:
            begin("POINT", layer, "AcDbPoint");
            g(10, n(x)), g(20, n(y)), g(30, "0");
            break;
        default:
            begin("LINE", layer, "AcDbLine");
            g(10, n(x)), g(20, n(y)), g(30, "0"), g(11, n(x + random.bounded(5.0))),
                g(21, n(y + random.bounded(5.0))), g(31, "0");
        }
    }
    g(0, "ENDSEC"), g(0, "EOF");
    made.insert(key, path);
    return path;
}

// Times making a pattern and importing into it; the check and the deletion run with the clock
// paused. One item per entity is expected, also for a polyline with several segments.
void import(benchmark::State &state, bool autocad)
{
    const QString path = drawing(int(state.range(0)), autocad);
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

void bareRead(benchmark::State &state, bool autocad)
{
    // Made before the loop, so that neither writing the drawing nor converting its path is timed.
    const std::string path = drawing(int(state.range(0)), autocad).toStdString();
    for (auto _ : state) {
        DL_CreationAdapter empty;
        DL_Dxf dxf;
        dxf.in(path, &empty);
    }
}

void DxfImport(benchmark::State &state)
{
    import(state, false);
}
void DxfImportFloor(benchmark::State &state)
{
    bareRead(state, false);
}
void DxfImportAutoCad(benchmark::State &state)
{
    import(state, true);
}
void DxfImportAutoCadFloor(benchmark::State &state)
{
    bareRead(state, true);
}

} // namespace

// Each figure just before its floor, the median of repetitions.
#define DXF_BENCHMARK(name)                                                                                  \
    BENCHMARK(name)                                                                                          \
        ->Arg(100000)                                                                                        \
        ->Unit(benchmark::kMillisecond)                                                                      \
        ->MinTime(0.5)                                                                                       \
        ->Repetitions(7)                                                                                     \
        ->ReportAggregatesOnly(true)

DXF_BENCHMARK(DxfImport);
DXF_BENCHMARK(DxfImportFloor);
// This form has its own floor because its extra groups make a longer file, which costs dxflib more
// as well.
DXF_BENCHMARK(DxfImportAutoCad);
DXF_BENCHMARK(DxfImportAutoCadFloor);
