// Loading a pattern file of 10k and 100k items, against a bare QDomDocument parse of the same
// file (the floor).

#include "benchsupport.h"
#include "pattern.h"

#include <QDomDocument>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTextStream>

#include <benchmark/benchmark.h>

namespace {

// Points, lines, arcs, polygons and fills in one layer, in the pattern file's own form.
QString patternFile(int items)
{
    static QMap<int, QString> made;
    if (made.contains(items))
        return made.value(items);
    const QString path = BenchSupport::scratchPath(QStringLiteral("items%1.pattern").arg(items));
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&file);
    out << "<?xml version=\"1.0\"?>\n<pattern>\n<featurewidth>50</featurewidth>\n"
        << "<solutionlayer><solutionname>L1</solutionname><solutionlayercolorred>1</solutionlayercolorred>"
        << "<solutionlayercolorgreen>0.5</solutionlayercolorgreen><solutionlayercolorblue>0</"
           "solutionlayercolorblue>"
        << "</solutionlayer>\n";
    QRandomGenerator random(1);
    for (int i = 0; i < items; ++i) {
        const int x = int(random.bounded(100000)), y = int(random.bounded(100000));
        switch (i % 20) {
        case 0:
        case 1:
            out << "<polygon><solution>L1</solution><vertex>(" << x << "," << y << ")</vertex><vertex>("
                << x + 500 << "," << y << ")</vertex><vertex>(" << x + 500 << "," << y + 500
                << ")</vertex><vertex>(" << x << "," << y + 300 << ")</vertex></polygon>\n";
            break;
        case 2:
            out << "<horizfill><solution>L1</solution><x>" << x << "</x><y>" << y << "</y><x2>" << x + 300
                << "</x2><y2>" << y + 200 << "</y2></horizfill>\n";
            break;
        case 3:
        case 4:
        case 5:
            out << "<arc><solution>L1</solution><x>" << x << "</x><y>" << y << "</y><radius>" << 200 + i % 500
                << "</radius><startangle>0</startangle><endangle>" << 30 + i % 300 << "</endangle></arc>\n";
            break;
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
            out << "<point><solution>L1</solution><x>" << x << "</x><y>" << y
                << "</y><duration>5</duration></point>\n";
            break;
        default:
            out << "<line><solution>L1</solution><x>" << x << "</x><y>" << y << "</y><x2>" << x + 1000
                << "</x2><y2>" << y + 250 << "</y2></line>\n";
        }
    }
    out << "</pattern>\n";
    made.insert(items, path);
    return path;
}

void PatternLoad(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    for (auto _ : state) {
        auto *pattern = new Pattern;
        pattern->readPatternFile(path);
        state.PauseTiming();
        if (pattern->itemCount() != state.range(0))
            state.SkipWithError("not every item loaded");
        delete pattern;
        state.ResumeTiming();
    }
}

void PatternLoadFloor(benchmark::State &state)
{
    const QString path = patternFile(int(state.range(0)));
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QDomDocument document;
        document.setContent(file.readAll());
        benchmark::DoNotOptimize(document);
    }
}

} // namespace

BENCHMARK(PatternLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(PatternLoadFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2);
