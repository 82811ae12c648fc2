// The views' figures with large inputs, on the offscreen platform: the pattern viewer painting
// 1k, 10k and 100k items (a repaint, the first paint after the pattern is shown, and the repaint
// of one print move: a longer travelled path and one item's new status), and the log view
// taking 10k and 100k lines, with the event loop's longest stall while a worker thread logs
// 10k lines a second (its figure is that stall). The targets are absolute times; there is no
// floor.
//
// Needs vellacor_ui on the benchmark's link line; without it this file builds to nothing.

#if __has_include("patternviewer.h")

#include "benchsupport.h"
#include "logger.h"
#include "logview.h"
#include "pattern.h"
#include "patternitem.h"
#include "patternviewer.h"
#include "solutionlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainterPath>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

// n items in two layers on a square grid 500 um apart: every other item a point, the rest
// short lines, as a DXF drawing of dots and strokes gives them. Written as a pattern file and
// loaded, as the program gets it.
std::unique_ptr<Pattern> gridPattern(int n)
{
    const QString path = BenchSupport::scratchPath(QStringLiteral("grid%1.pattern").arg(n));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        QByteArray text = "<?xml version=\"1.0\"?>\n<pattern><featurewidth>200</featurewidth>"
                          "<solutionlayer><solutionname>A</solutionname></solutionlayer>"
                          "<solutionlayer><solutionname>B</solutionname></solutionlayer>";
        const int side = int(std::ceil(std::sqrt(double(n))));
        for (int i = 0; i < n; ++i) {
            const int x = (i % side) * 500;
            const int y = (i / side) * 500;
            const char *layer = (i / side) % 2 ? "B" : "A";
            if (i % 2)
                text += QStringLiteral("<point><solution>%1</solution><x>%2</x><y>%3</y></point>")
                            .arg(QLatin1String(layer))
                            .arg(x)
                            .arg(y)
                            .toUtf8();
            else
                text += QStringLiteral("<line><solution>%1</solution><x>%2</x><y>%3</y><x2>%4</x2><y2>%5</y2>"
                                       "<velocity>1000</velocity><acceleration>1000</acceleration></line>")
                            .arg(QLatin1String(layer))
                            .arg(x)
                            .arg(y)
                            .arg(x + 300)
                            .arg(y + 200)
                            .toUtf8();
        }
        text += "</pattern>\n";
        file.write(text);
    }
    auto pattern = std::make_unique<Pattern>();
    pattern->load(path);
    return pattern;
}

// Puts the view's waiting lines into its text where the view batches them.
template <typename View> auto flushIfBatched(View &view, int) -> decltype(view.flush(), void())
{
    view.flush();
}
template <typename View> void flushIfBatched(View &, long)
{
}

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 / (1024 * 1024) : 0;
}

void PatternViewerPaint(benchmark::State &state)
{
    const std::unique_ptr<Pattern> pattern = gridPattern(int(state.range(0)));
    PatternViewer viewer;
    viewer.resize(1200, 800);
    viewer.setPattern(pattern.get());
    QImage image(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    viewer.render(&image);
    for (auto _ : state)
        viewer.render(&image);
}
BENCHMARK(PatternViewerPaint)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A pattern tab clicked: the viewer is given the pattern and paints it the first time.
void PatternViewerFirstPaint(benchmark::State &state)
{
    const std::unique_ptr<Pattern> pattern = gridPattern(int(state.range(0)));
    PatternViewer viewer;
    viewer.resize(1200, 800);
    QImage image(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        viewer.setPattern(nullptr);
        viewer.setPattern(pattern.get());
        viewer.render(&image);
    }
}
BENCHMARK(PatternViewerFirstPaint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One print move: the printer marks an item and the delegate hands over a longer path.
void PatternViewerPrintMove(benchmark::State &state)
{
    const std::unique_ptr<Pattern> pattern = gridPattern(int(state.range(0)));
    PatternViewer viewer;
    viewer.resize(1200, 800);
    viewer.setPattern(pattern.get());
    QImage image(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    viewer.render(&image);
    const QList<PatternItem *> &items = pattern->layers().first()->items();
    QPainterPath path;
    path.moveTo(0, 0);
    int k = 0;
    for (auto _ : state) {
        PatternItem *item = items.at(k % items.size());
        item->setFlag(k % 2 ? ItemFlag::Done : ItemFlag::Printing, true);
        path.lineTo((k % 50) * 500.0, (k / 50 % 50) * 500.0);
        viewer.setPath(path);
        viewer.render(&image);
        ++k;
    }
}
BENCHMARK(PatternViewerPrintMove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// n lines into a shown log view, until they are on screen.
void LogViewAdd(benchmark::State &state)
{
    Logger logger;
    const int n = int(state.range(0));
    const double before = residentMegabytes();
    for (auto _ : state) {
        state.PauseTiming();
        auto view = std::make_unique<LogView>();
        view->resize(900, 300);
        view->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i)
            view->addMessage(
                QtInfoMsg,
                QStringLiteral("PRINT(DISPENSE): line %1 from (1000,2000,300) to (1500,2500,300)").arg(i));
        flushIfBatched(*view, 0);
        view->grab();
        state.PauseTiming();
        state.counters["rss_MB"] = residentMegabytes() - before;
        view.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(LogViewAdd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A worker logs 10k lines a second for a second while the GUI thread runs its event loop: the
// figure is the longest gap between two ticks of a 1 ms timer on the GUI thread.
void LogViewStall(benchmark::State &state)
{
    Logger logger;
    const int perSecond = int(state.range(0));
    for (auto _ : state) {
        LogView view;
        view.resize(900, 300);
        view.show();
        QCoreApplication::processEvents();
        std::atomic<bool> done{false};
        QThread *worker = QThread::create([&] {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < perSecond; ++i) {
                logger.addMessage(QtInfoMsg, QStringLiteral("MOVE %1: (1000,2000,300)").arg(i));
                while (clock.nsecsElapsed() < qint64(i + 1) * 1000000000LL / perSecond)
                    QThread::usleep(50);
            }
            done = true;
        });
        qint64 longest = 0;
        QElapsedTimer gap;
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, gap.nsecsElapsed());
            gap.restart();
        });
        gap.start();
        tick.start();
        worker->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The last batches land, still under the watch of the timer.
        QElapsedTimer tail;
        tail.start();
        while (tail.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        tick.stop();
        worker->wait();
        delete worker;
        state.SetIterationTime(double(longest) / 1e9);
    }
}
BENCHMARK(LogViewStall)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

#endif
