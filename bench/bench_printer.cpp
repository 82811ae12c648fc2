// The print engine's figures: the check-list planner on 1k, 10k and 100k items (points alone,
// optimise off and on, and a mix of points, lines, arcs, fills and filled polygons), against
// building each item's row text (and, for the mix, its bounding box) alone, the floor, so the
// ratio shows whether planning stays linear; the print dialog opened and filled on the mix,
// against the same dialog showing rows planned beforehand; and a dry print of a 10k-point fill
// on a counting robot, against the robot calls that print makes replayed alone (the floor),
// for the engine's own overhead per printed point.
//
// Needs vellacor_printing on the benchmark's link line; without it this file builds to nothing.

#if __has_include("printer.h")

#include "arcitem.h"
#include "benchsupport.h"
#include "boundingbox.h"
#include "config.h"
#include "fillitem.h"
#include "hardware.h"
#include "lineitem.h"
#include "pattern.h"
#include "pointitem.h"
#include "polygonitem.h"
#include "printchecklist.h"
#include "printer.h"
#include "printoptions.h"
#include "progress.h"
#include "project.h"
#include "settingsstore.h"
#include "solutionlayer.h"
#include "virtualrobot.h"

#include <QDir>
#include <QMap>
#if __has_include("printdialog.h")
#include "printdialog.h"
#include <QApplication>
#include <QTimer>
#endif

#include <QPair>
#include <QVector>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// The simulated stage, counting moves instead of simulating them.
class CountingRobot : public VirtualRobot
{
public:
    void moveTo(const Coordinate &target, int mask) override
    {
        ++moves;
        if (recording)
            recorded.append({target, mask});
        for (int axis = 0; axis < 3; ++axis) {
            if (mask & (1 << axis))
                m_at[axis] = target[axis];
        }
    }
    Coordinate readPosition() override { return m_at; }
    void setAxisVelocity(double, int) override { ++settings; }
    void setAxisAcceleration(double, int) override { ++settings; }
    long moves = 0;
    long settings = 0;
    // The moves of a print, target and axis mask, while recording is on.
    bool recording = false;
    QVector<QPair<Coordinate, int>> recorded;

private:
    Coordinate m_at{0, 0, 0};
};

class QuietProgress : public Progress
{
public:
    bool cancelled() override { return false; }
    bool paused() override { return false; }
    bool setProgress(int, int) override { return true; }
    void setText(const QString &) override {}
    QString text() override { return QString(); }
};

// Settings store, root Config, project and hardware with the counting robot, made once.
struct World
{
    World()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(BenchSupport::scratchPath(QStringLiteral("xdg"))));
        QDir().mkpath(BenchSupport::scratchPath(QStringLiteral("xdg")));
        QDir().mkpath(BenchSupport::scratchPath(QStringLiteral("config")));
        settings.reset(SettingsStore::open());
        settings->clear();
        config =
            std::make_unique<Config>(settings.get(), BenchSupport::scratchPath(QStringLiteral("config")));
        const auto set = [&](const char *key, const QVariant &value) {
            config->setValue(QLatin1String(key), value);
        };
        set("product", QStringLiteral("Counting"));
        set("platenMin", Coordinate(0, 0, 0).toVariant());
        set("platenMax", Coordinate(300000, 300000, 40000).toVariant());
        set("safePickupHeight", 30000.0);
        set("printingVelocity", Coordinate(10000, 10000, 5000).toVariant());
        set("printingAcceleration", Coordinate(50000, 50000, 25000).toVariant());
        set("manualVelocity", Coordinate(20000, 20000, 10000).toVariant());
        set("manualAcceleration", Coordinate(100000, 100000, 50000).toVariant());
        set("print/emptyOnFinish", false);
        Robot::models();
        Robot::registerModel(QStringLiteral("Counting"),
                             [] { return static_cast<Robot *>(new CountingRobot); });
        project = std::make_unique<Project>();
        hardware = std::make_unique<Hardware>();
        hardware->initialize(1);
    }
    CountingRobot *robot() const { return static_cast<CountingRobot *>(hardware->robot()); }

    std::unique_ptr<QSettings> settings;
    std::unique_ptr<Config> config;
    std::unique_ptr<Project> project;
    std::unique_ptr<Hardware> hardware;
};

World &world()
{
    static World w;
    return w;
}

// A pattern with origin (0, 0) and one layer "L", for the caller to fill.
Pattern *newPattern(double featureWidth, SolutionLayer *&layer)
{
    auto *pattern = new Pattern;
    pattern->setProperty(QStringLiteral("featureWidth"), featureWidth);
    pattern->setProperty(QStringLiteral("origin"), Coordinate(0, 0, 0).toVariant());
    layer = new SolutionLayer;
    layer->setProperty(QStringLiteral("name"), QStringLiteral("L"));
    pattern->addLayer(layer);
    return pattern;
}

// n point items over a grid, in shuffled rows, in one layer.
Pattern *pointPattern(int n)
{
    static QMap<int, Pattern *> made;
    if (made.contains(n))
        return made.value(n);
    SolutionLayer *layer = nullptr;
    Pattern *pattern = newPattern(100, layer);
    for (int k = 0; k < n; ++k) {
        const int row = (k * 7919) % 1000;
        layer->addItem(new PointItem(Coordinate((k % 100) * 200.0, row * 200.0, 0), 0, false, 0));
    }
    made.insert(n, pattern);
    return pattern;
}

// A serpentine fill of about 10k points.
Pattern *fillPattern()
{
    static Pattern *pattern = nullptr;
    if (pattern)
        return pattern;
    SolutionLayer *layer = nullptr;
    pattern = newPattern(20, layer);
    auto *fill = new FillItem;
    fill->setPosition(Coordinate(0, 0, 0));
    fill->setSize(Coordinate(20000, 50000, 0));
    layer->addItem(fill);
    return pattern;
}

// n items as a drawing gives them: points, lines, arcs, fills and filled polygons (squares,
// hexagons and L shapes, which print as two parts) in turn, each in its own 800 um cell of a
// grid on the platen.
Pattern *mixedPattern(int n)
{
    static QMap<int, Pattern *> made;
    if (made.contains(n))
        return made.value(n);
    SolutionLayer *layer = nullptr;
    Pattern *pattern = newPattern(50, layer);
    for (int k = 0; k < n; ++k) {
        const double x = 1000 + (k % 350) * 800.0;
        const double y = 1000 + (k / 350) * 800.0;
        switch (k % 5) {
        case 0:
            layer->addItem(new PointItem(Coordinate(x, y, 0), 0, false, 0));
            break;
        case 1:
            layer->addItem(
                new LineItem(Coordinate(x, y, 0), Coordinate(x + 700, y + 300, 0), 0, 0, false, 0));
            break;
        case 2: {
            auto *arc = new ArcItem;
            arc->setCenter(Coordinate(x + 350, y + 350, 0));
            arc->setRadius(300);
            arc->setStartAngle(0);
            arc->setEndAngle(270);
            layer->addItem(arc);
            break;
        }
        case 3: {
            auto *fill = new FillItem;
            fill->setPosition(Coordinate(x, y, 0));
            fill->setSize(Coordinate(700, 500, 0));
            layer->addItem(fill);
            break;
        }
        default: {
            auto *polygon = new PolygonItem;
            QList<Coordinate> vertices;
            switch ((k / 5) % 3) {
            case 0:
                vertices = {{x, y}, {x + 700, y}, {x + 700, y + 700}, {x, y + 700}};
                break;
            case 1:
                for (int i = 0; i < 6; ++i) {
                    const double a = i * M_PI / 3;
                    vertices << Coordinate(x + 350 + 350 * std::cos(a), y + 350 + 350 * std::sin(a));
                }
                break;
            default:
                vertices = {
                    {x, y},      {x + 700, y}, {x + 700, y + 300}, {x + 300, y + 300}, {x + 300, y + 700},
                    {x, y + 700}};
                break;
            }
            polygon->setVertices(vertices);
            layer->addItem(polygon);
            break;
        }
        }
    }
    made.insert(n, pattern);
    return pattern;
}

void plan(benchmark::State &state, Pattern *pattern, bool optimize)
{
    world();
    const int n = int(state.range(0));
    PrintOptions options;
    options.pattern = pattern;
    options.optimize = optimize;
    for (auto _ : state)
        benchmark::DoNotOptimize(options.plan());
    state.SetItemsProcessed(state.iterations() * n);
}

void CheckListPlan(benchmark::State &state)
{
    plan(state, pointPattern(int(state.range(0))), false);
}

void CheckListPlanOptimised(benchmark::State &state)
{
    plan(state, pointPattern(int(state.range(0))), true);
}

void CheckListPlanMixed(benchmark::State &state)
{
    plan(state, mixedPattern(int(state.range(0))), false);
}

// The row texts the plan needs, and (withBoxes) each item's bounding box for the platen check,
// and nothing else.
QVector<CheckListStep> floorRows(const Pattern *pattern, bool withBoxes)
{
    QVector<CheckListStep> rows;
    BoundingBox extent;
    for (SolutionLayer *layer : pattern->enabledLayers()) {
        for (PatternItem *item : layer->enabledItems()) {
            CheckListStep row;
            row.kind = CheckPrint;
            row.text = item->objectName() + QStringLiteral(": ") + item->description() +
                       QStringLiteral(" -> ") + Coordinate::axisText(item->startPoint(), AxisXY);
            rows.append(row);
            if (withBoxes)
                extent.unite(item->boundingBox());
        }
    }
    benchmark::DoNotOptimize(extent);
    return rows;
}

void CheckListPlanFloor(benchmark::State &state)
{
    const int n = int(state.range(0));
    Pattern *pattern = pointPattern(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(floorRows(pattern, false));
    state.SetItemsProcessed(state.iterations() * n);
}

void CheckListPlanMixedFloor(benchmark::State &state)
{
    const int n = int(state.range(0));
    Pattern *pattern = mixedPattern(n);
    for (auto _ : state)
        benchmark::DoNotOptimize(floorRows(pattern, true));
    state.SetItemsProcessed(state.iterations() * n);
}

#if __has_include("printdialog.h")
// The print dialog as the File menu opens it: built, shown, its first plan made and the check
// list laid out and painted.
void openDialog(Pattern *pattern, const QVector<CheckListStep> *rows)
{
    PrintDialog dialog(pattern);
    dialog.show();
    if (rows) {
        dialog.previewTimer()->stop();
        PrintCheckList::instance()->setSteps(*rows);
    } else {
        dialog.updatePreview();
    }
    QApplication::processEvents();
    dialog.grab();
}

void PrintDialogOpen(benchmark::State &state)
{
    world();
    Pattern *pattern = mixedPattern(int(state.range(0)));
    for (auto _ : state)
        openDialog(pattern, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same dialog over rows planned beforehand (one per item): the widgets and the view alone.
void PrintDialogOpenFloor(benchmark::State &state)
{
    world();
    Pattern *pattern = mixedPattern(int(state.range(0)));
    const QVector<CheckListStep> rows = floorRows(pattern, false);
    for (auto _ : state)
        openDialog(pattern, &rows);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
#endif

void DryPrint(benchmark::State &state)
{
    World &w = world();
    Pattern *pattern = fillPattern();
    const int points = pattern->layers().first()->items().first()->points(pattern->featureWidth()).size();
    for (auto _ : state) {
        Printer printer(pattern);
        QuietProgress progress;
        printer.print(&progress);
    }
    state.SetItemsProcessed(state.iterations() * points);
    state.counters["points"] = points;
    benchmark::DoNotOptimize(w.robot()->moves);
}

// The robot calls the print makes for each of its moves, and nothing else: where the head
// stands, the direct move, and the wait for its axes with a deadline. The moves are those of one
// print of the same pattern, recorded beforehand.
void DryPrintFloor(benchmark::State &state)
{
    World &w = world();
    Pattern *pattern = fillPattern();
    CountingRobot *robot = w.robot();
    robot->recorded.clear();
    robot->recording = true;
    {
        Printer printer(pattern);
        QuietProgress progress;
        printer.print(&progress);
    }
    robot->recording = false;
    const QVector<QPair<Coordinate, int>> moves = robot->recorded;
    QuietProgress progress;
    for (auto _ : state) {
        for (const auto &move : moves) {
            benchmark::DoNotOptimize(robot->readPosition());
            robot->goTo(move.first, true);
            robot->waitForMove(move.second, 10, &progress);
        }
    }
    state.SetItemsProcessed(state.iterations() * moves.size());
    state.counters["moves"] = moves.size();
}

} // namespace

BENCHMARK(CheckListPlan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckListPlanOptimised)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckListPlanFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckListPlanMixed)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckListPlanMixedFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#if __has_include("printdialog.h")
BENCHMARK(PrintDialogOpen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(PrintDialogOpenFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(DryPrint)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DryPrintFloor)->Arg(10000)->Unit(benchmark::kMillisecond);

#endif
