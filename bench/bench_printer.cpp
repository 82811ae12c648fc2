// The print engine's figures: the check-list planner on 1k, 10k and 100k items (optimise off
// and on), against building each item's row text alone (the floor), so the ratio shows whether
// planning stays linear; and a dry print of a 10k-point fill on a recording robot, against a
// bare loop that sends the same points to the robot (the floor), for the engine's own overhead
// per printed point.
//
// Needs vellacor_printing on the benchmark's link line; without it this file builds to nothing.

#if __has_include("printer.h")

#include "benchsupport.h"
#include "config.h"
#include "fillitem.h"
#include "hardware.h"
#include "pattern.h"
#include "pointitem.h"
#include "printer.h"
#include "printoptions.h"
#include "progress.h"
#include "project.h"
#include "settingsstore.h"
#include "solutionlayer.h"
#include "virtualrobot.h"

#include <QDir>
#include <QMap>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// The simulated stage, counting moves instead of simulating them.
class CountingRobot : public VirtualRobot
{
public:
    void moveTo(const Coordinate &target, int mask) override
    {
        ++moves;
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

// n point items over a grid, in shuffled rows, in one layer.
Pattern *pointPattern(int n)
{
    static QMap<int, Pattern *> made;
    if (made.contains(n))
        return made.value(n);
    auto *pattern = new Pattern;
    pattern->setProperty(QStringLiteral("featureWidth"), 100.0);
    pattern->setProperty(QStringLiteral("origin"), Coordinate(0, 0, 0).toVariant());
    auto *layer = new SolutionLayer;
    layer->setProperty(QStringLiteral("name"), QStringLiteral("L"));
    for (int k = 0; k < n; ++k) {
        const int row = (k * 7919) % 1000;
        layer->addItem(new PointItem(Coordinate((k % 100) * 200.0, row * 200.0, 0), 0, false, 0));
    }
    pattern->addLayer(layer);
    made.insert(n, pattern);
    return pattern;
}

// A serpentine fill of about 10k points.
Pattern *fillPattern()
{
    static Pattern *pattern = nullptr;
    if (pattern)
        return pattern;
    pattern = new Pattern;
    pattern->setProperty(QStringLiteral("featureWidth"), 20.0);
    pattern->setProperty(QStringLiteral("origin"), Coordinate(0, 0, 0).toVariant());
    auto *layer = new SolutionLayer;
    auto *fill = new FillItem;
    fill->setPosition(Coordinate(0, 0, 0));
    fill->setSize(Coordinate(20000, 50000, 0));
    layer->addItem(fill);
    pattern->addLayer(layer);
    return pattern;
}

void plan(benchmark::State &state, bool optimize)
{
    world();
    const int n = int(state.range(0));
    PrintOptions options;
    options.pattern = pointPattern(n);
    options.optimize = optimize;
    for (auto _ : state)
        benchmark::DoNotOptimize(options.plan());
    state.SetItemsProcessed(state.iterations() * n);
}

void CheckListPlan(benchmark::State &state)
{
    plan(state, false);
}

void CheckListPlanOptimised(benchmark::State &state)
{
    plan(state, true);
}

// The row texts the plan needs, and nothing else.
void CheckListPlanFloor(benchmark::State &state)
{
    const int n = int(state.range(0));
    Pattern *pattern = pointPattern(n);
    for (auto _ : state) {
        QVector<CheckListStep> rows;
        for (SolutionLayer *layer : pattern->enabledLayers()) {
            for (PatternItem *item : layer->enabledItems()) {
                CheckListStep row;
                row.kind = CheckPrint;
                row.text = item->objectName() + QStringLiteral(": ") + item->description() +
                           QStringLiteral(" -> ") + Coordinate::axisText(item->startPoint(), AxisXY);
                rows.append(row);
            }
        }
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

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

// The same points sent to the robot as direct moves, each waited for.
void DryPrintFloor(benchmark::State &state)
{
    World &w = world();
    Pattern *pattern = fillPattern();
    const QList<Coordinate> points =
        pattern->layers().first()->items().first()->points(pattern->featureWidth());
    Robot *robot = w.robot();
    for (auto _ : state) {
        for (const Coordinate &p : points) {
            const int mask = Coordinate::exactDifferenceMask(robot->readPosition(), p);
            robot->goTo(p, true);
            robot->waitForAxesStopped(mask, nullptr);
        }
    }
    state.SetItemsProcessed(state.iterations() * points.size());
}

} // namespace

BENCHMARK(CheckListPlan)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckListPlanOptimised)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckListPlanFloor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DryPrint)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DryPrintFloor)->Arg(10000)->Unit(benchmark::kMillisecond);

#endif
