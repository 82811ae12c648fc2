// The views' figures with large inputs, on the offscreen platform. The pattern viewer with 1k,
// 10k and 100k items of two patterns: a grid of points and short lines, and a mix of points,
// lines, arcs, fills and filled polygons in three layers. Its figures: a repaint; the first paint
// after the pattern is shown; a resize, both the picture it answers with at once (the previous
// one scaled) and the exact picture that follows; and the repaint of one print move (a longer
// travelled path and one item's new status). The first paint and the resize stand beside their
// floors: every item's painter path drawn with a round pen of the feature width (or filled) in
// horizontal bands on as many threads as the viewer uses, and a scaled blit of the previous
// picture. The log view takes 10k and 100k lines, with the event loop's longest stall while a
// worker thread logs 10k lines a second (its figure is that stall); its targets are absolute
// times.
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
#include <QPainter>
#include <QPainterPath>
#include <QSemaphore>
#include <QTextStream>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

namespace {

// The pattern file of that name in the scratch folder, written by write the first time, then
// loaded as the program gets it.
std::unique_ptr<Pattern> scratchPattern(const QString &name, const std::function<void(QTextStream &)> &write)
{
    const QString path = BenchSupport::scratchPath(name);
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        QTextStream out(&file);
        write(out);
    }
    auto pattern = std::make_unique<Pattern>();
    pattern->load(path);
    return pattern;
}

// n items in two layers on a square grid 500 um apart: every other item a point, the rest
// short lines, as a DXF drawing of dots and strokes gives them.
std::unique_ptr<Pattern> gridPattern(int n)
{
    return scratchPattern(QStringLiteral("grid%1.pattern").arg(n), [n](QTextStream &text) {
        text << "<?xml version=\"1.0\"?>\n<pattern><featurewidth>200</featurewidth>"
                "<solutionlayer><solutionname>A</solutionname></solutionlayer>"
                "<solutionlayer><solutionname>B</solutionname></solutionlayer>";
        const int side = int(std::ceil(std::sqrt(double(n))));
        for (int i = 0; i < n; ++i) {
            const int x = (i % side) * 500;
            const int y = (i / side) * 500;
            const char *layer = (i / side) % 2 ? "B" : "A";
            if (i % 2)
                text << "<point><solution>" << layer << "</solution><x>" << x << "</x><y>" << y
                     << "</y></point>";
            else
                text << "<line><solution>" << layer << "</solution><x>" << x << "</x><y>" << y << "</y><x2>"
                     << x + 300 << "</x2><y2>" << y + 200
                     << "</y2><velocity>1000</velocity><acceleration>1000</acceleration></line>";
        }
        text << "</pattern>\n";
    });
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

// n items in three layers, one item to each 800 um cell of a square grid, as a drawing gives
// them: four in ten points, two lines, two arcs of 27 to 62 vertices, one fill (horizontal and
// vertical in turn) and one filled polygon (a hexagon or an L).
std::unique_ptr<Pattern> mixedPattern(int n)
{
    return scratchPattern(QStringLiteral("mixed%1.pattern").arg(n), [n](QTextStream &out) {
        out << "<?xml version=\"1.0\"?>\n<pattern><featurewidth>100</featurewidth>";
        const char *colours[] = {"<solutionlayercolorred>1</solutionlayercolorred>",
                                 "<solutionlayercolorgreen>0.6</solutionlayercolorgreen>",
                                 "<solutionlayercolorblue>0.8</solutionlayercolorblue>"};
        for (int l = 0; l < 3; ++l)
            out << "<solutionlayer><solutionname>" << char('A' + l) << "</solutionname>" << colours[l]
                << "</solutionlayer>";
        const int side = int(std::ceil(std::sqrt(double(n))));
        for (int i = 0; i < n; ++i) {
            const int x = (i % side) * 800;
            const int y = (i / side) * 800;
            out << "\n";
            const char layer = char('A' + (i / side) % 3);
            switch (i % 10) {
            case 4:
            case 5:
                out << "<line><solution>" << layer << "</solution><x>" << x + 100 << "</x><y>" << y + 100
                    << "</y><x2>" << x + 700 << "</x2><y2>" << y + 500 << "</y2></line>";
                break;
            case 6:
            case 7: {
                const int start = i * 53 % 360;
                out << "<arc><solution>" << layer << "</solution><x>" << x + 400 << "</x><y>" << y + 400
                    << "</y><radius>" << 250 + i * 37 % 150 << "</radius><startangle>" << start
                    << "</startangle><endangle>" << start + 180 + i * 29 % 150 << "</endangle></arc>";
                break;
            }
            case 8: {
                const char *tag = (i / 10) % 2 ? "vertfill" : "horizfill";
                out << "<" << tag << "><solution>" << layer << "</solution><x>" << x + 100 << "</x><y>"
                    << y + 100 << "</y><x2>" << x + 700 << "</x2><y2>" << y + 600 << "</y2></" << tag << ">";
                break;
            }
            case 9:
                out << "<polygon><solution>" << layer << "</solution>";
                if ((i / 10) % 2) {
                    for (int k = 0; k < 6; ++k)
                        out << "<vertex>(" << x + 400 + int(300 * std::cos(k * M_PI / 3)) << ","
                            << y + 400 + int(300 * std::sin(k * M_PI / 3)) << ")</vertex>";
                } else {
                    const int l[][2] = {{100, 100}, {700, 100}, {700, 300},
                                        {300, 300}, {300, 700}, {100, 700}};
                    for (const auto &v : l)
                        out << "<vertex>(" << x + v[0] << "," << y + v[1] << ")</vertex>";
                }
                out << "</polygon>";
                break;
            default:
                out << "<point><solution>" << layer << "</solution><x>" << x + 400 << "</x><y>" << y + 400
                    << "</y></point>";
            }
        }
        out << "</pattern>\n";
    });
}

using PatternMaker = std::unique_ptr<Pattern> (*)(int);

// Lets the viewer's timers run out in real time (the exact picture after a resize).
void settle(PatternViewer &viewer)
{
    for (QTimer *timer : viewer.findChildren<QTimer *>()) {
        while (timer->isActive())
            QCoreApplication::processEvents();
    }
}

// The floors' picture: each item's painter path as points in one array, with its vertical
// extent, filled or drawn with a round pen of the feature width in its layer's colour; a dot
// (a segment shorter than the width) under a pixel wide is put into the image as a square of
// its disc's area, since a pen would draw it as a hairline of the wrong ink. Points, not
// paths, so that the band threads share nothing that painting writes to.
struct FloorItems
{
    struct Item
    {
        int first, count;
        bool filled, dot;
        QRgb colour;
        double top, bottom;
    };
    QVector<QPointF> points;
    QVector<Item> items;
    double width = 0;
};

FloorItems floorItems(const Pattern &pattern)
{
    FloorItems f;
    f.width = pattern.featureWidth();
    const double grow = f.width / 2 + 1;
    for (SolutionLayer *layer : pattern.layers()) {
        const QRgb colour = layer->color().rgba();
        for (PatternItem *item : layer->items()) {
            const QPainterPath path = item->painterPath();
            FloorItems::Item drawn{
                f.points.size(), path.elementCount(), item->isFilled(), false, colour, 0, 0};
            double top = std::numeric_limits<double>::max(), bottom = -top;
            for (int i = 0; i < drawn.count; ++i) {
                const QPainterPath::Element &e = path.elementAt(i);
                f.points.append(QPointF(e.x, e.y));
                top = std::min(top, e.y);
                bottom = std::max(bottom, e.y);
            }
            drawn.dot = !drawn.filled && drawn.count == 2 &&
                        QLineF(f.points.at(drawn.first), f.points.at(drawn.first + 1)).length() < f.width;
            drawn.top = top - grow;
            drawn.bottom = bottom + grow;
            f.items.append(drawn);
        }
    }
    return f;
}

// Paints the items into image, each horizontal band (a few rows wider, cut back when copied) on
// its own thread, the bands as many as the viewer's; pen and brush change with the colour only.
void floorPaint(const FloorItems &f, const QTransform &view, QImage &image)
{
    const int bands = std::max(1, std::min({8, QThread::idealThreadCount(), image.height() / 64}));
    const int w = image.width(), h = image.height();
    uchar *const bits = image.bits();
    const int stride = image.bytesPerLine();
    QSemaphore done;
    for (int b = 0; b < bands; ++b) {
        QThreadPool::globalInstance()->start([&, b] {
            const int top = h * b / bands, bottom = h * (b + 1) / bands;
            const int from = std::max(0, top - 4), to = std::min(h, bottom + 4);
            QImage band(w, to - from, QImage::Format_ARGB32_Premultiplied);
            band.fill(Qt::white);
            QPainter painter(&band);
            painter.setRenderHint(QPainter::Antialiasing);
            const QTransform t = view * QTransform::fromTranslate(0, -from);
            painter.setTransform(t);
            const QRectF area = t.inverted().mapRect(QRectF(0, 0, w, to - from));
            QPen pen(Qt::black, f.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            const double radius = f.width / 2 * t.m11();
            const double half = radius * std::sqrt(M_PI) / 2;
            int state = -1; // 0 filling, 1 stroking
            QRgb colour = 0;
            for (const FloorItems::Item &item : f.items) {
                if (item.bottom < area.top() || item.top > area.bottom())
                    continue;
                if (item.dot && radius <= 0.5) {
                    const QPointF c = t.map(f.points.at(item.first));
                    for (int y = int(std::floor(c.y() - half)); y < c.y() + half; ++y) {
                        if (y < 0 || y >= band.height())
                            continue;
                        const double cy = std::min(c.y() + half, y + 1.0) - std::max(c.y() - half, double(y));
                        auto *line = reinterpret_cast<QRgb *>(band.scanLine(y));
                        for (int x = int(std::floor(c.x() - half)); x < c.x() + half; ++x) {
                            if (x < 0 || x >= w)
                                continue;
                            const double k =
                                cy * (std::min(c.x() + half, x + 1.0) - std::max(c.x() - half, double(x)));
                            const QRgb d = line[x];
                            line[x] = qRgb(int(qRed(item.colour) * k + qRed(d) * (1 - k)),
                                           int(qGreen(item.colour) * k + qGreen(d) * (1 - k)),
                                           int(qBlue(item.colour) * k + qBlue(d) * (1 - k)));
                        }
                    }
                    continue;
                }
                if (state != int(!item.filled) || colour != item.colour) {
                    state = int(!item.filled);
                    colour = item.colour;
                    if (item.filled) {
                        painter.setPen(Qt::NoPen);
                        painter.setBrush(QColor::fromRgba(colour));
                    } else {
                        pen.setColor(QColor::fromRgba(colour));
                        painter.setPen(pen);
                        painter.setBrush(Qt::NoBrush);
                    }
                }
                if (item.filled)
                    painter.drawPolygon(f.points.constData() + item.first, item.count);
                else
                    painter.drawPolyline(f.points.constData() + item.first, item.count);
            }
            painter.end();
            for (int y = top; y < bottom; ++y)
                std::memcpy(bits + y * stride, band.constScanLine(y - from), size_t(stride));
            done.release();
        });
    }
    done.acquire(bands);
}

// A pattern of n items shown in a 1200 x 800 viewer and painted once.
struct ShownPattern
{
    ShownPattern(PatternMaker make, int n)
        : pattern(make(n))
        , image(QSize(1200, 800), QImage::Format_ARGB32_Premultiplied)
    {
        viewer.resize(image.size());
        viewer.setPattern(pattern.get());
        viewer.render(&image);
    }
    std::unique_ptr<Pattern> pattern;
    PatternViewer viewer;
    QImage image;
};

void PatternViewerPaint(benchmark::State &state)
{
    ShownPattern shown(gridPattern, int(state.range(0)));
    for (auto _ : state)
        shown.viewer.render(&shown.image);
}
BENCHMARK(PatternViewerPaint)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A pattern tab clicked: the viewer is given the pattern and paints it the first time.
void firstPaint(benchmark::State &state, PatternMaker make, bool)
{
    const std::unique_ptr<Pattern> pattern = make(int(state.range(0)));
    PatternViewer viewer;
    viewer.resize(1200, 800);
    QImage image(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        viewer.setPattern(nullptr);
        viewer.setPattern(pattern.get());
        viewer.render(&image);
    }
}

// Its floor: every item's path taken and drawn once.
void firstPaintFloor(benchmark::State &state, PatternMaker make, bool)
{
    const std::unique_ptr<Pattern> pattern = make(int(state.range(0)));
    PatternViewer viewer;
    viewer.resize(1200, 800);
    viewer.setPattern(pattern.get());
    QTransform view;
    viewer.viewTransform(&view);
    QImage image(viewer.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        floorPaint(floorItems(*pattern), view, image);
}

// The two sizes a resize goes between, with an image of each.
struct ResizeImages
{
    const QSize sizes[2] = {QSize(1200, 800), QSize(1000, 700)};
    QImage images[2] = {QImage(sizes[0], QImage::Format_ARGB32_Premultiplied),
                        QImage(sizes[1], QImage::Format_ARGB32_Premultiplied)};
};

// The window resized: what the viewer paints at once, or (exact) that and the exact picture
// once the event loop has run.
void resize(benchmark::State &state, PatternMaker make, bool exact)
{
    const std::unique_ptr<Pattern> pattern = make(int(state.range(0)));
    PatternViewer viewer;
    ResizeImages r;
    viewer.resize(r.sizes[0]);
    viewer.setPattern(pattern.get());
    viewer.render(&r.images[0]);
    int k = 1;
    for (auto _ : state) {
        viewer.resize(r.sizes[k]);
        viewer.render(&r.images[k]);
        // Each resize starts from the exact picture.
        if (!exact)
            state.PauseTiming();
        settle(viewer);
        viewer.render(&r.images[k]);
        if (!exact)
            state.ResumeTiming();
        k = 1 - k;
    }
}

// The floor of the answer at once: the previous picture scaled to the new size.
void resizeFloor(benchmark::State &state, PatternMaker make, bool exact)
{
    const std::unique_ptr<Pattern> pattern = make(int(state.range(0)));
    PatternViewer viewer;
    ResizeImages previous, answer;
    QTransform views[2];
    for (int i = 0; i < 2; ++i) {
        viewer.resize(previous.sizes[i]);
        viewer.setPattern(nullptr);
        viewer.setPattern(pattern.get());
        viewer.render(&previous.images[i]);
        viewer.viewTransform(&views[i]);
    }
    // The exact picture's floor: that, and the items drawn again from outlines at hand.
    const FloorItems items = floorItems(*pattern);
    int k = 1;
    for (auto _ : state) {
        {
            QPainter painter(&answer.images[k]);
            painter.fillRect(answer.images[k].rect(), Qt::white);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setTransform(views[1 - k].inverted() * views[k]);
            painter.drawImage(0, 0, previous.images[1 - k]);
        }
        if (exact)
            floorPaint(items, views[k], previous.images[k]);
        k = 1 - k;
    }
}

// The first paint, the resize's answer at once and its exact picture, each beside its floor,
// for both patterns: PatternViewerFirstPaint and PatternViewerFirstPaintFloor, then the same
// with "Mixed" after the figure's name, and so on.
const bool figuresRegistered = [] {
    using Figure = void (*)(benchmark::State &, PatternMaker, bool);
    const struct
    {
        const char *name;
        Figure figure, floor;
        bool exact;
    } figures[] = {
        {"PatternViewerFirstPaint", firstPaint, firstPaintFloor, false},
        {"PatternViewerResize", resize, resizeFloor, false},
        {"PatternViewerResizeExact", resize, resizeFloor, true},
    };
    const struct
    {
        const char *suffix;
        PatternMaker make;
    } patterns[] = {{"", gridPattern}, {"Mixed", mixedPattern}};
    for (const auto &f : figures) {
        for (const auto &p : patterns) {
            for (const bool floor : {false, true}) {
                const std::string name = std::string(f.name) + p.suffix + (floor ? "Floor" : "");
                const Figure run = floor ? f.floor : f.figure;
                const PatternMaker make = p.make;
                const bool exact = f.exact;
                benchmark::RegisterBenchmark(
                    name.c_str(), [run, make, exact](benchmark::State &state) { run(state, make, exact); })
                    ->Arg(10000)
                    ->Arg(100000)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
            }
        }
    }
    return true;
}();

// One print move: the printer marks an item and the delegate hands over a longer path.
void PatternViewerPrintMove(benchmark::State &state)
{
    ShownPattern shown(gridPattern, int(state.range(0)));
    const QList<PatternItem *> &items = shown.pattern->layers().first()->items();
    QPainterPath path;
    path.moveTo(0, 0);
    int k = 0;
    for (auto _ : state) {
        PatternItem *item = items.at(k % items.size());
        item->setFlag(k % 2 ? ItemFlag::Done : ItemFlag::Printing, true);
        path.lineTo((k % 50) * 500.0, (k / 50 % 50) * 500.0);
        shown.viewer.setPath(path);
        shown.viewer.render(&shown.image);
        ++k;
    }
}
BENCHMARK(PatternViewerPrintMove)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every item selected at once (the pattern tree's "select all"), then the repaint.
void PatternViewerSelectAll(benchmark::State &state)
{
    ShownPattern shown(mixedPattern, int(state.range(0)));
    bool on = true;
    for (auto _ : state) {
        for (SolutionLayer *layer : shown.pattern->layers()) {
            for (PatternItem *item : layer->items())
                item->setFlag(ItemFlag::Selected, on);
        }
        shown.viewer.render(&shown.image);
        on = !on;
    }
}
BENCHMARK(PatternViewerSelectAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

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
