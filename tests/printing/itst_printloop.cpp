// Whole prints on the recording robot with the emulated electronics board and curing relay:
// solution changes, curing passes, pause and resume, cancel, and the failures that end a print.
#include "arcitem.h"
#include "dispenser.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "fillitem.h"
#include "hardware.h"
#include "itemprinting.h"
#include "pattern.h"
#include "patternitem.h"
#include "pauseitem.h"
#include "polygonitem.h"
#include "printchecklist.h"
#include "printer.h"
#include "printfixture.h"
#include "printoptions.h"
#include "project.h"
#include "relayemulator.h"
#include "robot.h"
#include "runningprogress.h"
#include "scriptedprogress.h"
#include "solution.h"
#include "solutionlayer.h"
#include "testenvironment.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const Coordinate WellS1(200000, 40000, 2000);
const Coordinate WellS2(200000, 60000, 2000);

QVariantMap quickSolution()
{
    return {{"reload_time", 1.0}, {"empty_time", 2.0}, {"rinse_cycles", 1}, {"mix_time", 0.0}};
}

int indexOf(const QStringList &messages, const QString &text, int from = 0)
{
    for (int i = from; i < messages.size(); ++i) {
        if (messages.at(i).startsWith(text))
            return i;
    }
    return -1;
}

int countStarting(const QStringList &messages, const QString &text)
{
    int n = 0;
    for (const QString &m : messages)
        n += m.startsWith(text) ? 1 : 0;
    return n;
}

// The print loop's reports (bursts report their own seconds through the same progress).
QList<int> progressValues(const ScriptedProgress &progress, int itemCount)
{
    QList<int> values;
    for (const auto &call : progress.progressCalls()) {
        if (call.second == itemCount)
            values << call.first;
    }
    return values;
}

bool logged(const QString &start)
{
    return indexOf(LogCapture::messages(), start) >= 0;
}

bool visits(const ProbedRobot *robot, const Coordinate &well)
{
    for (const auto &m : robot->moves) {
        if (Coordinate::isNearXY(m.target, well, 1))
            return true;
    }
    return false;
}

} // namespace

class TestPrintLoop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void init() { LogCapture::clear(); }
    void twoLayersTwoSolutions();
    void sameSolutionChangesOnce();
    void curingPerItemOrder();
    void curingPerPatternMakesNoSolutionChangeInCurePass();
    void pauseAndResumeInSecondLayer();
    void cancelStopsSwitchesOffAndLifts();
    void failures_data();
    void failures();
    void failureWhilePausedLifts();
    void failedEmptyStopsBeforeNextLoad();
    void solutionWithoutTargetStopsThePrint();
    void zeroTimesDoNotWait();
    void monitoringStaysOffDuringPrint();
    void closeAfterPrintRemovesGivenPattern();
    void patternWithoutEnabledLayers();
    void everyItemKindEndToEnd();
    void nonConvexFillTravelsDry_data();
    void nonConvexFillTravelsDry();
    void invalidTargetsFailThePrint_data();
    void invalidTargetsFailThePrint();
    void cancelInEveryPhase_data();
    void cancelInEveryPhase();
    void stalledAxisFailsThePrint_data();
    void stalledAxisFailsThePrint();
    void stallOnTheWayHomeStopsThere();
    void pathOutsideThePlatenIsRefused_data();
    void pathOutsideThePlatenIsRefused();
    void pauseDuringTheFinalEmptyFinishes();
    void dispensingWithoutTheBoardIsRefused_data();
    void dispensingWithoutTheBoardIsRefused();
};

void TestPrintLoop::twoLayersTwoSolutions()
{
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    Solution *s1 = fx.addSolution("S1", WellS1, quickSolution());
    Solution *s2 = fx.addSolution("S2", WellS2, quickSolution());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *l1 = PrintFixture::addLayer(pattern.get(), "L1", s1->property("id").toInt());
    PatternItem *point = PrintFixture::addPoint(l1, Coordinate(0, 0), 100);
    PatternItem *line = PrintFixture::addLine(l1, Coordinate(1000, 0), Coordinate(2000, 0));
    SolutionLayer *l2 = PrintFixture::addLayer(pattern.get(), "L2", s2->property("id").toInt());
    PatternItem *second = PrintFixture::addPoint(l2, Coordinate(500, 500), 100);

    const Coordinate home = fx.robot()->readPosition();
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QVERIFY(printer.resumeState().isEmpty());

    QCOMPARE(printer.itemCount(), 3);
    // The items and the two solution changes share the bar (a change weighs one item here):
    // it moves on through each change and never goes back.
    const QList<int> bar = progressValues(progress, 5);
    QVERIFY(!bar.isEmpty());
    QVERIFY(std::is_sorted(bar.begin(), bar.end()));
    QVERIFY(bar.contains(1) && bar.contains(2) && bar.contains(3));
    QCOMPARE(bar.last(), 4);
    for (PatternItem *item : {point, line, second})
        QVERIFY(item->flags() & ItemFlag::Done);

    const QStringList log = LogCapture::messages();
    QCOMPARE(countStarting(log, "CHANGE SOLUTION"), 2);
    const int load1 = indexOf(log, "LOADING SOLUTION: S1");
    const int empty1 = indexOf(log, "EMPTY SOLUTION: S1");
    const int load2 = indexOf(log, "LOADING SOLUTION: S2");
    const int empty2 = indexOf(log, "EMPTY SOLUTION: S2");
    QVERIFY(load1 >= 0 && load1 < indexOf(log, "PRINT(DISPENSE): point"));
    QVERIFY(empty1 > load1 && empty1 < load2 && load2 < empty2); // S2 emptied on finish
    QVERIFY(indexOf(log, "BEGIN LAYER(DISPENSE): L2") > load2);
    QVERIFY(indexOf(log, "Elapsed time: ") > indexOf(log, "PRINT FINISH: mode=MANUAL moving=false pos="));

    // The line is drawn with the waveform on; travels are dry.
    const Coordinate origin = printer.reference();
    bool drewLine = false;
    for (const auto &m : fx.robot()->moves) {
        if (m.mask == AxisX && qFuzzyCompare(m.target.x, origin.x + 2000))
            drewLine = m.waveform;
        if (m.mask & AxisZ)
            QVERIFY2(!m.waveform, qPrintable(m.target.toString()));
    }
    QVERIFY(drewLine);
    QVERIFY(!fx.board()->relayWaveform());

    // After the empty on finish the head rises at the waste well, then crosses to home at
    // the safe height: no diagonal descent from the well.
    const double safe = fx.robot()->safePickupHeight();
    int lastWell = -1;
    for (int i = 0; i < fx.robot()->moves.size(); ++i) {
        if (Coordinate::isNearXY(fx.robot()->moves[i].target, WellS2, 1))
            lastWell = i;
    }
    QVERIFY(lastWell >= 0);
    for (int i = lastWell + 1; i < fx.robot()->moves.size(); ++i)
        QCOMPARE(fx.robot()->moves[i].target.z, safe);
    QCOMPARE(fx.robot()->readPosition(), Coordinate(home.x, home.y, safe));
    QVERIFY(fx.hardware()->electronics()->dispenser()->isMonitoring());
}

void TestPrintLoop::sameSolutionChangesOnce()
{
    PrintFixture fx;
    Solution *s1 = fx.addSolution("S1", WellS1, quickSolution());
    const int id = s1->property("id").toInt();
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "A", id), Coordinate(0, 0));
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "B", id), Coordinate(100, 0));
    PrintFixture::setOption("print/emptyOnFinish", false);
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    const QStringList log = LogCapture::messages();
    QCOMPARE(countStarting(log, "CHANGE SOLUTION"), 1);
    QCOMPARE(countStarting(log, "EMPTY SOLUTION: "), 0);
    // The layer index lifts the second layer by the layer thickness (default 5 um).
    QVERIFY(LogCapture::contains(
        QStringLiteral("\tMOVE: %1")
            .arg(Coordinate(printer.reference().x + 100, printer.reference().y, printer.reference().z + 5)
                     .toString())));
}

void TestPrintLoop::curingPerItemOrder()
{
    PrintFixture fx;
    PrintFixture::setOption("print/curingMode", 1);
    PrintFixture::setOption("print/curingDuration", 200);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PatternItem *a = PrintFixture::addPoint(layer, Coordinate(0, 0), 100);
    PrintFixture::addPoint(layer, Coordinate(1000, 0), 100);
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QCOMPARE(printer.itemCount(), 4);
    QCOMPARE(progressValues(progress, 4), QList<int>({0, 1, 2, 3}));
    QStringList prints = LogCapture::messages().filter("PRINT(");
    QCOMPARE(prints, QStringList({"PRINT(DISPENSE): point", "PRINT(CURE): point", "PRINT(DISPENSE): point",
                                  "PRINT(CURE): point"}));
    QCOMPARE(a->flags() & (ItemFlag::Printing | ItemFlag::Curing | ItemFlag::Done),
             ItemFlag::Printing | ItemFlag::Curing | ItemFlag::Done);
    // Each cure switched the lamp on and off again.
    QCOMPARE(fx.relay()->switchCount(), 4);
    QVERIFY(!fx.relay()->isOn());
}

void TestPrintLoop::curingPerPatternMakesNoSolutionChangeInCurePass()
{
    PrintFixture fx;
    PrintFixture::setOption("print/curingMode", 3);
    PrintFixture::setOption("print/emptyOnFinish", false);
    Solution *s1 = fx.addSolution("S1", WellS1, quickSolution());
    Solution *s2 = fx.addSolution("S2", WellS2, quickSolution());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addLine(PrintFixture::addLayer(pattern.get(), "L1", s1->property("id").toInt()),
                          Coordinate(0, 0), Coordinate(1000, 0));
    PrintFixture::addLine(PrintFixture::addLayer(pattern.get(), "L2", s2->property("id").toInt()),
                          Coordinate(0, 500), Coordinate(1000, 500));
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(!printer.failed());
    const QStringList log = LogCapture::messages();
    QCOMPARE(countStarting(log, "CHANGE SOLUTION"), 2);
    QVERIFY(indexOf(log, "BEGIN LAYER(CURE): L1") > indexOf(log, "BEGIN LAYER(DISPENSE): L2"));
    QCOMPARE(indexOf(log, "CHANGE SOLUTION", indexOf(log, "BEGIN LAYER(CURE): L1")), -1);
    // The cure strokes run under the lamp, 1000 um higher (curing offset).
    const Coordinate origin = printer.reference();
    bool curedUnderLamp = false;
    for (const auto &m : fx.robot()->moves) {
        if (m.mask == AxisX && qFuzzyCompare(m.target.z, origin.z + 1000))
            curedUnderLamp = m.lamp;
    }
    QVERIFY(curedUnderLamp);
}

void TestPrintLoop::pauseAndResumeInSecondLayer()
{
    PrintFixture fx;
    Solution *s1 = fx.addSolution("S1", WellS1, quickSolution());
    Solution *s2 = fx.addSolution("S2", WellS2, quickSolution());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *l1 = PrintFixture::addLayer(pattern.get(), "L1", s1->property("id").toInt());
    PrintFixture::addPoint(l1, Coordinate(0, 0));
    PrintFixture::addPoint(l1, Coordinate(100, 0));
    SolutionLayer *l2 = PrintFixture::addLayer(pattern.get(), "L2", s2->property("id").toInt());
    PatternItem *third = PrintFixture::addPoint(l2, Coordinate(200, 0));
    PatternItem *fourth = PrintFixture::addPoint(l2, Coordinate(300, 0));

    ResumeState record;
    QByteArray fingerprint;
    {
        Printer printer(pattern.get());
        ScriptedProgress progress;
        // The third item, after the second solution change: 2 items + 2 changes on the bar.
        progress.pauseAtProgress(4);
        printer.print(&progress);
        QVERIFY(!printer.failed());
        record = printer.resumeState();
        fingerprint = printer.operationFingerprint();
        QCOMPARE(record.lastPrintedIndex, 2);
        QCOMPARE(record.solutionId, s2->property("id").toInt());
        QVERIFY(record.reference.isSet());
        QVERIFY(third->flags() & ItemFlag::Done);
        QVERIFY(!(fourth->flags() & ItemFlag::Done));
        QVERIFY(logged("RETRACT AT STOP: "));
        // A pause ends without the finishing block: nothing emptied.
        QCOMPARE(countStarting(LogCapture::messages(), "EMPTY SOLUTION: S2"), 0);
        QCOMPARE(fx.robot()->readPosition(),
                 Coordinate(record.lastPosition.x, record.lastPosition.y, record.lastPosition.z + 300));
    }

    LogCapture::clear();
    fx.robot()->moves.clear();
    Printer resumed(pattern.get());
    QCOMPARE(resumed.operationFingerprint(), fingerprint);
    resumed.setResumeState(record);
    ScriptedProgress progress;
    resumed.print(&progress);
    QVERIFY(!resumed.failed());
    // Four items and two solution changes on the bar; the resume makes no change.
    QCOMPARE(progressValues(progress, 6), QList<int>({0, 1, 2, 3}));
    const QStringList log = LogCapture::messages();
    QVERIFY(logged("RESUME START: "));
    QCOMPARE(log.filter("PRINT(").size(), 1);
    QVERIFY(fourth->flags() & ItemFlag::Done);
    // S2 is still in the dispenser: no change before the last item, and S1's well is never
    // visited (only the final empty of S2).
    QCOMPARE(indexOf(log, "CHANGE SOLUTION"), -1);
    QVERIFY(!visits(fx.robot(), WellS1));
    QVERIFY(indexOf(log, "EMPTY SOLUTION: S2") > indexOf(log, "PRINT(DISPENSE): point"));
}

void TestPrintLoop::cancelStopsSwitchesOffAndLifts()
{
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    PrintFixture::setOption("print/emptyOnFinish", false);
    PrintFixture::setOption("print/returnToStart", false);
    PrintFixture::setOption("print/safeHeight", false);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PrintFixture::addLine(layer, Coordinate(0, 0), Coordinate(3000, 0));
    PrintFixture::addLine(layer, Coordinate(3000, 0), Coordinate(3000, 3000));
    Printer printer(pattern.get());
    ScriptedProgress progress;
    progress.cancelAtProgress(1);
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QVERIFY(logged("PRINT CANCELLED: pos="));
    QVERIFY(!fx.board()->relayWaveform());
    QVERIFY(!printer.isDrawing());
    const Coordinate end = printer.reference() + Coordinate(3000, 0, 0);
    QCOMPARE(fx.robot()->readPosition(), Coordinate(end.x, end.y, fx.robot()->safePickupHeight()));
    QCOMPARE(LogCapture::messages().filter("PRINT(").size(), 1);
}

void TestPrintLoop::failures_data()
{
    QTest::addColumn<int>("surface");
    QTest::newRow("surface not found") << int(ProbedRobot::NoSurface);
    QTest::newRow("Z step outside the platen") << int(ProbedRobot::ThrowOutsidePlaten);
}

// A failed surface search fails the item and the print: the item is not marked printed, the
// last printed index does not pass it, nothing later is printed and the dispenser is off.
void TestPrintLoop::failures()
{
    QFETCH(int, surface);
    PrintFixture fx;
    PrintFixture::setOption("print/findSurfacePerItem", true);
    PrintFixture::setOption("print/dispenseMode", 1);
    fx.robot()->surface = ProbedRobot::Surface(surface);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PatternItem *first = PrintFixture::addLine(layer, Coordinate(0, 0), Coordinate(1000, 0));
    PrintFixture::addLine(layer, Coordinate(0, 500), Coordinate(1000, 500));
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(printer.failed());
    QVERIFY(printer.isStopped());
    QCOMPARE(printer.lastPrintedIndex(), -1);
    QVERIFY(!(first->flags() & ItemFlag::Done));
    QVERIFY(LogCapture::contains("ERROR: ABORT"));
    QCOMPARE(fx.robot()->surfaceSearches, 1);
    QVERIFY(!fx.board()->relayWaveform());
    QVERIFY(fx.hardware()->electronics()->dispenser()->isMonitoring());
    QCOMPARE(progressValues(progress, 2), QList<int>({0}));
}

// Paused while the item that fails runs: no retract at its end and no finishing block, but the
// head must not stay where the search left it.
void TestPrintLoop::failureWhilePausedLifts()
{
    PrintFixture fx;
    PrintFixture::setOption("print/findSurfacePerItem", true);
    fx.robot()->surface = ProbedRobot::NoSurface;
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addLine(PrintFixture::addLayer(pattern.get(), "L", 0), Coordinate(5000, 0),
                          Coordinate(6000, 0));
    Printer printer(pattern.get());
    ScriptedProgress progress;
    progress.pauseAtProgress(0);
    fx.robot()->moves.clear();
    printer.print(&progress);
    QVERIFY(printer.failed());
    const auto &moves = fx.robot()->moves;
    QVERIFY(moves.size() >= 2);
    const Coordinate before = moves[moves.size() - 2].target;
    QCOMPARE(moves.last().target, Coordinate(before.x, before.y, before.z + 300));
    QCOMPARE(moves.last().mask, int(AxisZ));
}

void TestPrintLoop::failedEmptyStopsBeforeNextLoad()
{
    PrintFixture fx;
    Solution *s1 = fx.addSolution("S1", WellS1, quickSolution());
    Solution *s2 = fx.addSolution("S2", WellS2, quickSolution());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L1", s1->property("id").toInt()),
                           Coordinate(0, 0));
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L2", s2->property("id").toInt()),
                           Coordinate(9, 0));
    fx.board()->setSilent(true); // the spray that empties S1 fails
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(printer.failed());
    QVERIFY(!logged("LOADING SOLUTION: S2"));
    QVERIFY(!visits(fx.robot(), WellS2));
    // Two items and two changes on the bar: the first item (after the first change) shows 1,
    // the second (after the second change) would show 3 and never starts.
    const QList<int> bar = progressValues(progress, 4);
    QVERIFY(bar.contains(1));
    QVERIFY(!bar.contains(3));
}

// A layer whose solution has no well and no coordinate: the plan marks its GO row as an error,
// and the print stops before it, without spraying or dwelling where the head stands.
void TestPrintLoop::solutionWithoutTargetStopsThePrint()
{
    PrintFixture fx;
    Solution *s1 = fx.addSolution("S1", WellS1, quickSolution());
    Solution *lost = fx.addSolution("Lost", Coordinate(), quickSolution());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L1", s1->property("id").toInt()),
                           Coordinate(0, 0));
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L2", lost->property("id").toInt()),
                           Coordinate(9, 0));
    PrintOptions options;
    options.pattern = pattern.get();
    const QVector<CheckListStep> rows = options.plan();
    QStringList errors;
    for (const CheckListStep &row : rows) {
        if (row.state == CheckListStep::Error)
            errors << (row.solution ? row.solution->property("name").toString() : QString());
    }
    QCOMPARE(errors, QStringList({"Lost"}));
    PrintCheckList::instance()->setSteps(rows);
    const QStringList text = PrintCheckList::instance()->toText().split('\n');
    QVERIFY(text.contains(
        QStringLiteral("GO\tSolution: Lost [%1] - error=SOLUTION HAS NO TARGET").arg(lost->targetText())));

    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(printer.failed());
    QVERIFY(logged("SOLUTION HAS NO TARGET: Lost"));
    QVERIFY(!logged("LOADING SOLUTION: Lost"));
    QCOMPARE(countStarting(LogCapture::messages(), "PRINT(DISPENSE): "), 1);
    // The head went down only into S1's well, as often as the plan says: to load it, and to
    // empty and rinse it when the print ends (S1 is what the dispenser still holds).
    QStringList planned, visited;
    for (const CheckListStep &row : rows) {
        if (row.kind == CheckGo && row.solution && row.state != CheckListStep::Error)
            planned << row.solution->property("name").toString();
    }
    for (const auto &m : fx.robot()->moves) {
        if (m.target == WellS1)
            visited << "S1";
    }
    QCOMPARE(planned, QStringList({"S1", "S1", "S1", "S1"}));
    QCOMPARE(visited, planned);
    QCOMPARE(fx.robot()->moves.last().target.z, fx.robot()->safePickupHeight());
}

void TestPrintLoop::zeroTimesDoNotWait()
{
    PrintFixture fx;
    PrintFixture::setOption("print/curingMode", 1);
    PrintFixture::setOption("print/curingDuration", 0);
    Solution *s1 = fx.addSolution(
        "S1", WellS1, {{"reload_time", 0.0}, {"empty_time", 0.0}, {"rinse_cycles", 2}, {"mix_time", 0.0}});
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L", s1->property("id").toInt()),
                           Coordinate(0, 0), 100);
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QVERIFY(!progress.cancelled());
    // Two passes of the item after one (instant) solution change.
    const QList<int> bar = progressValues(progress, 3);
    QVERIFY(bar.size() >= 2);
    QCOMPARE(bar.mid(bar.size() - 2), QList<int>({1, 2}));
}

void TestPrintLoop::monitoringStaysOffDuringPrint()
{
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 2);
    PrintFixture::setOption("print/findSurfacePerItem", true);
    // The sprays that empty and rinse the solution at the end must not switch it on either.
    Solution *s1 = fx.addSolution("S1", WellS1, quickSolution());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", s1->property("id").toInt());
    PrintFixture::addPoint(layer, Coordinate(0, 0), 100);
    PrintFixture::addPoint(layer, Coordinate(1000, 0), 100);
    Printer printer(pattern.get());
    ScriptedProgress progress;
    fx.robot()->moves.clear();
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QCOMPARE(fx.robot()->surfaceSearches, 2);
    QVERIFY(logged("EMPTY: ") && logged("RINSE: "));
    QVERIFY(fx.board()->commandCount('F') > 0);
    const auto &moves = fx.robot()->moves;
    QVERIFY(!moves.isEmpty());
    for (const auto &m : moves)
        QVERIFY2(!m.monitoring, qPrintable(m.target.toString()));
    QVERIFY(fx.hardware()->electronics()->dispenser()->isMonitoring());
}

void TestPrintLoop::closeAfterPrintRemovesGivenPattern()
{
    PrintFixture fx;
    PrintFixture::setOption("pattern/closeAfterPrint", true);
    Pattern *pattern = PrintFixture::pattern();
    pattern->setMultiplier(Coordinate(2, 2, 1));
    PrintFixture::addPoint(PrintFixture::addLayer(pattern, "L", 0), Coordinate(0, 0));
    fx.project()->addPattern(pattern);
    QPointer<Pattern> watch(pattern);
    Printer printer(pattern);
    QVERIFY(printer.workingPattern() != pattern);
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(!fx.project()->patterns().contains(watch.data()));
}

void TestPrintLoop::patternWithoutEnabledLayers()
{
    PrintFixture fx;
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PrintFixture::addPoint(layer, Coordinate(0, 0));
    layer->setEnabled(false);
    Printer printer(pattern.get());
    QCOMPARE(printer.itemCount(), 0);
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QVERIFY(progress.progressCalls().isEmpty());
    QCOMPARE(countStarting(LogCapture::messages(), "CHANGE SOLUTION"), 0);
    QVERIFY(logged("PRINT FINISH: mode=MANUAL moving=false pos="));
}

// One print of every item kind: the ordered robot targets of the first strokes, the board's
// commands around each stroke, the delegate's points, the progress, the flags, where the head
// ends and the (empty) resume record.
void TestPrintLoop::everyItemKindEndToEnd()
{
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern(200));
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PrintFixture::addPoint(layer, Coordinate(0, 0), 100);
    PrintFixture::addLine(layer, Coordinate(1000, 0), Coordinate(2000, 0));
    auto *outline = new PolygonItem;
    outline->setVertices({{3000, 0}, {4000, 0}, {4000, 1000}});
    outline->setProperty("filled", false);
    outline->setProperty("closed", false);
    layer->addItem(outline);
    auto *square = new PolygonItem;
    square->setVertices({{5000, 0}, {6000, 0}, {6000, 1000}, {5000, 1000}});
    square->setProperty("filled", true);
    layer->addItem(square);
    auto *fill = new FillItem;
    fill->setPosition(Coordinate(7000, 0, 0));
    fill->setSize(Coordinate(1000, 600, 0));
    layer->addItem(fill);
    auto *arc = new ArcItem;
    arc->setCenter(Coordinate(10000, 0, 0));
    arc->setRadius(1000);
    arc->setStartAngle(0);
    arc->setEndAngle(90);
    layer->addItem(arc);
    layer->addItem(new PauseItem);

    struct Recorder : Printer::Delegate
    {
        QList<Coordinate> points;
        int starts = 0;
        void moveTo(const Coordinate &p) override
        {
            points << p;
            ++starts;
        }
        void lineTo(const Coordinate &p) override { points << p; }
    } delegate;

    const Coordinate home = fx.robot()->readPosition();
    Printer printer(pattern.get());
    printer.setDelegate(&delegate);
    ScriptedProgress progress;
    fx.board()->clearTraffic();
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QVERIFY(printer.resumeState().isEmpty());
    QCOMPARE(printer.lastPrintedIndex(), 6);
    QCOMPARE(progressValues(progress, 7), QList<int>({0, 1, 2, 3, 4, 5, 6}));
    for (PatternItem *item : layer->items())
        QCOMPARE(item->flags() & (ItemFlag::Printing | ItemFlag::Done), ItemFlag::Printing | ItemFlag::Done);

    // Only the paths handed to printPath reach the delegate: the filled square's spiral, the
    // fill's serpentine and the arc, in pattern space.
    QList<Coordinate> expected = QList<Coordinate>::fromVector(ItemPrinting::spiralFillPath(
        ItemPrinting::removeCollinearVertices({{5000, 0}, {6000, 0}, {6000, 1000}, {5000, 1000}}), 200));
    QCOMPARE(expected.size(), 22);
    expected << fill->points(200) << arc->points(200);
    QCOMPARE(delegate.starts, 3);
    QCOMPARE(delegate.points, expected);

    // The point dispenses where the head stands; the line and the outline each lift by the
    // retraction, travel, lower and draw with the waveform on, and only then.
    const Coordinate r = printer.reference();
    const auto at = [&](double x, double y, double z) { return r + Coordinate(x, y, z); };
    const QVector<QPair<Coordinate, bool>> strokes{{at(0, 0, 300), false},    {at(1000, 0, 300), false},
                                                   {at(1000, 0, 0), false},   {at(2000, 0, 0), true},
                                                   {at(2000, 0, 300), false}, {at(3000, 0, 300), false},
                                                   {at(3000, 0, 0), false},   {at(4000, 0, 0), true},
                                                   {at(4000, 1000, 0), true}, {at(4000, 1000, 300), false}};
    const auto &moves = fx.robot()->moves;
    QVERIFY(moves.size() > strokes.size());
    for (int i = 0; i < strokes.size(); ++i) {
        QCOMPARE(moves[i].target, strokes[i].first);
        QCOMPARE(moves[i].waveform, strokes[i].second);
    }
    // Every Z move (lift or lowering) is dry; every stroke of the spiral is wet.
    int wet = 0;
    for (const auto &m : moves) {
        QVERIFY2(!(m.waveform && (m.mask & AxisZ)), qPrintable(m.target.toString()));
        wet += m.waveform ? 1 : 0;
    }
    QVERIFY(wet >= 3 + 21);

    // The board: the point's burst and each path switch the waveform relay on (g), set the
    // amplitude (w) and the frequency (F), and end with the amplitude at 0 and the relay back
    // on the electronics (i). One burst and five paths: the line, the outline, the spiral, the
    // serpentine and the arc.
    QByteArray commands;
    for (const QByteArray &write : fx.board()->writes()) {
        if (!write.isEmpty() && QByteArray("giwF").contains(write.at(0)))
            commands += write.at(0);
    }
    QCOMPARE(commands, QByteArray("gwFwi").repeated(6));
    QVERIFY(!fx.board()->relayWaveform());
    QCOMPARE(fx.relay()->switchCount(), 0);

    // Home at the safe height, and the dispenser monitored again.
    QCOMPARE(fx.robot()->readPosition(), Coordinate(home.x, home.y, fx.robot()->safePickupHeight()));
    QVERIFY(fx.hardware()->electronics()->dispenser()->isMonitoring());
}

void TestPrintLoop::nonConvexFillTravelsDry_data()
{
    QTest::addColumn<QList<Coordinate>>("vertices");
    QTest::addColumn<int>("minimumParts");
    QTest::newRow("L") << QList<Coordinate>{{0, 0},       {3000, 0},    {3000, 1000},
                                            {1000, 1000}, {1000, 3000}, {0, 3000}}
                       << 2;
    // Five teeth of 500 on a base 500 high: one part per tooth at least.
    QList<Coordinate> comb{{0, 0}, {9000, 0}};
    for (int t = 4; t >= 0; --t)
        comb << Coordinate(t * 2000 + 1000, 2500) << Coordinate(t * 2000, 2500) << Coordinate(t * 2000, 500);
    comb.removeLast();
    QTest::newRow("comb") << comb << 5;
}

// A filled polygon that is not convex prints part by part: between two parts the head lifts,
// travels and lowers with the waveform off, and it is on for every stroke of every spiral.
void TestPrintLoop::nonConvexFillTravelsDry()
{
    QFETCH(QList<Coordinate>, vertices);
    QFETCH(int, minimumParts);
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    PrintFixture::setOption("print/emptyOnFinish", false);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern(200));
    auto *polygon = new PolygonItem;
    polygon->setVertices(vertices);
    PrintFixture::addLayer(pattern.get(), "L", 0)->addItem(polygon);
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(!printer.failed());

    // A printed stroke runs in X and Y at the surface; everything else (a lift, a travel at
    // the lifted height, a lowering, the way home) is a move without the waveform.
    const double surface = printer.reference().z;
    int strokes = 0, lifts = 0;
    for (const auto &m : fx.robot()->moves) {
        const bool stroke = !(m.mask & AxisZ) && m.target.z == surface;
        if (stroke) {
            QVERIFY2(m.waveform, qPrintable("dry stroke to " + m.target.toString()));
            ++strokes;
        } else {
            QVERIFY2(!m.waveform, qPrintable("wet move to " + m.target.toString()));
            if (m.mask == AxisZ && m.target.z > surface)
                ++lifts;
        }
    }
    // A lift between every two parts (the first starts where the head stands), and one at the
    // end.
    QVERIFY2(lifts >= minimumParts, qPrintable(QString::number(lifts)));
    QVERIFY(strokes > 10 * minimumParts);
}

void TestPrintLoop::invalidTargetsFailThePrint_data()
{
    QTest::addColumn<bool>("unknownPosition");
    QTest::newRow("robot position unknown") << true;
    QTest::newRow("point that is not a number") << false;
}

// A target derived from an unknown position or a broken point never reaches the stage: the
// print fails, the dispenser is off and nothing moves towards the stage's zero (a broken point
// is refused with the path check, before the first move).
void TestPrintLoop::invalidTargetsFailThePrint()
{
    QFETCH(bool, unknownPosition);
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PrintFixture::addLine(layer, Coordinate(0, 0), Coordinate(1000, 0));
    PatternItem *broken = PrintFixture::addLine(layer, Coordinate(2000, 0), Coordinate(std::nan(""), 0));
    PrintFixture::addLine(layer, Coordinate(3000, 0), Coordinate(4000, 0));
    if (unknownPosition)
        fx.robot()->place(Coordinate());
    Printer printer(pattern.get());
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(printer.failed());
    for (const auto &m : fx.robot()->moves) {
        QVERIFY2(m.target.isSet() && std::isfinite(m.target.x) && std::isfinite(m.target.z),
                 qPrintable(m.target.toString()));
        QVERIFY2(m.target.z >= 5000, qPrintable(m.target.toString()));
    }
    QVERIFY(!fx.board()->relayWaveform());
    QVERIFY(fx.hardware()->electronics()->dispenser()->isMonitoring());
    if (unknownPosition) {
        QVERIFY(LogCapture::contains("Cannot print: the robot position is unknown."));
        QVERIFY(fx.robot()->moves.isEmpty());
        QVERIFY(progress.progressCalls().isEmpty());
    } else {
        QVERIFY(LogCapture::contains("Print refused: the path has a point that is not a number."));
        QVERIFY(!(broken->flags() & ItemFlag::Done));
        QCOMPARE(printer.lastPrintedIndex(), -1);
        QVERIFY(fx.robot()->moves.isEmpty());
        QCOMPARE(LogCapture::messages().filter("PRINT(").size(), 0);
    }
}

namespace {
// The last line of the log that says which phase the print is in.
QString phaseAtNow()
{
    const QStringList log = LogCapture::messages();
    for (int i = log.size() - 1; i >= 0; --i) {
        for (const char *marker : {"RELOAD: ", "PRINT(", "EMPTY SOLUTION: ", "BEGIN LAYER"}) {
            if (log.at(i).startsWith(QLatin1String(marker)))
                return log.at(i);
        }
    }
    return QString();
}
} // namespace

void TestPrintLoop::cancelInEveryPhase_data()
{
    // Virtual milliseconds from the start of the print, and the phase the print must be in
    // then. Loading S1 dwells 4 s; each point dispenses 2 s and cures 3 s; the change to S2
    // empties S1 for 4 s and loads S2 for 4 s; the finish empties S2 for 4 s.
    // A safe height of 1000 lies below everything the head reaches (the wells at 2000, the
    // substrate at 5000): the cancel must then leave it where it is, never take it down.
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<double>("safeHeight"); // 0: the model's (30000)
    const struct
    {
        const char *name;
        int at;
        const char *phase;
    } phases[] = {{"loading", 2000, "RELOAD: S1"},
                  {"printing", 5000, "PRINT(DISPENSE): point"},
                  {"curing", 7500, "PRINT(CURE): point"},
                  {"solution change", 11000, "EMPTY SOLUTION: S1"},
                  {"finishing block", 24000, "EMPTY SOLUTION: S2"}};
    for (const auto &p : phases) {
        QTest::newRow(p.name) << p.at << p.phase << 0.0;
        QTest::addRow("%s, head above the safe height", p.name) << p.at << p.phase << 1000.0;
    }
}

// Cancel, wherever the print is, ends it the same way: the motors stopped, the waveform, the
// board and the lamp off, the head straight up to the safe height, "PRINT CANCELLED", and
// nothing moved after that.
void TestPrintLoop::cancelInEveryPhase()
{
    QFETCH(int, at);
    QFETCH(QString, phase);
    QFETCH(double, safeHeight);
    PrintFixture fx;
    if (safeHeight > 0)
        fx.robot()->setProperty("safePickupHeight", safeHeight);
    PrintFixture::setOption("print/dispenseMode", 1);
    PrintFixture::setOption("print/dispenseTime", 2000);
    PrintFixture::setOption("print/curingMode", 1);
    PrintFixture::setOption("print/curingDuration", 3000);
    const QVariantMap times{
        {"reload_time", 4.0}, {"empty_time", 4.0}, {"rinse_cycles", 0}, {"mix_time", 0.0}};
    Solution *s1 = fx.addSolution("S1", WellS1, times);
    Solution *s2 = fx.addSolution("S2", WellS2, times);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L1", s1->property("id").toInt()),
                           Coordinate(0, 0));
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L2", s2->property("id").toInt()),
                           Coordinate(1000, 0));

    Printer printer(pattern.get());
    RunningProgress progress;
    progress.watch(fx.hardware());
    QString phaseAtCancel;
    int movesAtCancel = -1;
    int logAtCancel = -1;
    Coordinate atCancel;
    progress.at(at, [&] {
        phaseAtCancel = phaseAtNow();
        movesAtCancel = fx.robot()->moves.size();
        atCancel = fx.robot()->readPosition();
        logAtCancel = LogCapture::messages().size();
        progress.cancel();
    });
    printer.print(&progress);

    QVERIFY2(phaseAtCancel.startsWith(phase), qPrintable(phaseAtCancel));
    QVERIFY(!printer.failed());
    QCOMPARE(LogCapture::messages().filter(QRegularExpression("^PRINT CANCELLED: pos=")).size(), 1);
    QVERIFY(fx.robot()->stops > 0);
    QVERIFY(!printer.isDrawing());
    QVERIFY(!fx.board()->relayWaveform());
    QVERIFY(!fx.relay()->isOn());
    // Straight up to the safe height where the head stood, one move; none when it already
    // stood higher.
    const auto &moves = fx.robot()->moves;
    const double safe = fx.robot()->safePickupHeight();
    QVERIFY2(atCancel.z > 0, qPrintable(atCancel.toString()));
    QVERIFY((safeHeight > 0) == (atCancel.z > safe));
    QCOMPARE(moves.size(), movesAtCancel + (atCancel.z < safe ? 1 : 0));
    for (int i = movesAtCancel; i < moves.size(); ++i) {
        QCOMPARE(moves[i].mask, int(AxisZ));
        QVERIFY2(moves[i].target.z >= atCancel.z, qPrintable(moves[i].target.toString()));
    }
    QCOMPARE(fx.robot()->readPosition(), Coordinate(atCancel.x, atCancel.y, std::max(atCancel.z, safe)));
    // No routine starts after the cancel (not even the next layer's solution change).
    for (const char *routine : {"CHANGE SOLUTION", "EMPTY", "GOING TO SOLUTION", "RELOAD", "RINSE", "PRINT("})
        QCOMPARE(indexOf(LogCapture::messages(), routine, logAtCancel), -1);
    QVERIFY(fx.hardware()->electronics()->dispenser()->isMonitoring());
}

void TestPrintLoop::stalledAxisFailsThePrint_data()
{
    QTest::addColumn<int>("stalled");
    QTest::addColumn<Coordinate>("start");
    QTest::addColumn<int>("cancelAt");
    // The line starts where the head stands: its first move along X is the drawn stroke.
    QTest::newRow("X stalls while drawing") << int(AxisX) << Coordinate(0, 0) << -1;
    // The line starts elsewhere: the first move is the lift of the travel.
    QTest::newRow("Z stalls on the travel lift") << int(AxisZ) << Coordinate(5000, 0) << -1;
    QTest::newRow("cancelled during the stall") << int(AxisX) << Coordinate(0, 0) << 1000;
}

// An axis that never arrives cannot hang the print: the wait ends by a deadline from the
// distance and the velocity, the motors are stopped, the late axis is named and the print
// fails with nothing else drawn. Cancel ends such a wait at once.
void TestPrintLoop::stalledAxisFailsThePrint()
{
    QFETCH(int, stalled);
    QFETCH(Coordinate, start);
    QFETCH(int, cancelAt);
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    PrintFixture::setOption("print/emptyOnFinish", false);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PatternItem *first = PrintFixture::addLine(layer, start, start + Coordinate(3000, 0));
    PrintFixture::addLine(layer, Coordinate(0, 2000), Coordinate(3000, 2000));
    fx.robot()->stalledAxes = stalled;

    Printer printer(pattern.get());
    RunningProgress progress;
    progress.watch(fx.hardware());
    if (cancelAt >= 0)
        progress.cancelAfter(cancelAt);
    printer.print(&progress);
    fx.robot()->stalledAxes = 0;

    QVERIFY(fx.robot()->stops > 0);
    QVERIFY(!fx.board()->relayWaveform());
    QCOMPARE(LogCapture::messages().filter("PRINT(").size(), 1);
    if (cancelAt >= 0) {
        QVERIFY(!printer.failed());
        QVERIFY(logged("PRINT CANCELLED: pos="));
        QVERIFY(!LogCapture::containsMatch(QRegularExpression("^MOTION TIME-OUT")));
        QVERIFY2(progress.elapsed() < 2000, qPrintable(QString::number(progress.elapsed())));
        return;
    }
    QVERIFY(printer.failed());
    QVERIFY(!(first->flags() & ItemFlag::Done));
    // Stuck low, the head is never driven across.
    if (stalled == AxisZ) {
        for (const auto &m : fx.robot()->moves)
            QCOMPARE(m.mask & AxisXY, 0);
    }
    QVERIFY(LogCapture::contains(QStringLiteral("PRINT FAILED: an axis did not finish its move")));
    QVERIFY(LogCapture::containsMatch(
        QRegularExpression(QStringLiteral("^MOTION TIME-OUT: the %1 axis did not finish within ")
                               .arg(stalled == AxisX ? "X" : "Z"))));
    // A 3 mm stroke at 10 mm/s, or a 300 um lift at the manual 10 mm/s: well under a second
    // of travel, so the deadline is its margin of about 5 s; the lift afterwards may take as
    // long again when Z is the stalled axis.
    QVERIFY2(progress.elapsed() >= 5000 && progress.elapsed() < 12500,
             qPrintable(QString::number(progress.elapsed())));
}

// Z stalls while the finishing block lifts the head to cross home: nothing travels across
// below the lift, and the print fails.
void TestPrintLoop::stallOnTheWayHomeStopsThere()
{
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    PrintFixture::setOption("print/dispenseTime", 2000);
    PrintFixture::setOption("print/emptyOnFinish", false);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L", 0), Coordinate(5000, 0));
    const Coordinate home = fx.robot()->readPosition();
    Printer printer(pattern.get());
    RunningProgress progress;
    progress.watch(fx.hardware());
    int movesAtStall = -1;
    // During the point's 2 s dispense.
    progress.at(1000, [&] {
        fx.robot()->stalledAxes = AxisZ;
        movesAtStall = fx.robot()->moves.size();
    });
    printer.print(&progress);
    QVERIFY(movesAtStall > 0);
    QVERIFY(printer.failed());
    QVERIFY(LogCapture::containsMatch(QRegularExpression("^MOTION TIME-OUT: the Z axis did not finish")));
    const auto &moves = fx.robot()->moves;
    QVERIFY(moves.size() > movesAtStall);
    for (int i = movesAtStall; i < moves.size(); ++i)
        QCOMPARE(moves[i].mask & AxisXY, 0);
    QVERIFY(!Coordinate::isNearXY(fx.robot()->readPosition(), home, 1));
}

void TestPrintLoop::pathOutsideThePlatenIsRefused_data()
{
    // Virtual's platen is (0,0,0)..(300000,300000,40000); the print retracts 300 um.
    QTest::addColumn<Coordinate>("robot");
    QTest::addColumn<Coordinate>("from");
    QTest::addColumn<Coordinate>("to");
    QTest::addColumn<QString>("refusal");
    // Before homing the head stands near the stage's zero: the pattern reaches past it.
    QTest::newRow("below zero in X and Y")
        << Coordinate(1000, 1000, 5000) << Coordinate(-4500, -2250) << Coordinate(2000, 0)
        << "Print refused: the path leaves the platen box: X from -3500 to 3000 µm (platen 0 to "
           "300000 µm); Y from -1250 to 1000 µm (platen 0 to 300000 µm).";
    QTest::newRow("past the far X edge")
        << Coordinate(295000, 1000, 5000) << Coordinate(0, 0) << Coordinate(8000, 0)
        << "Print refused: the path leaves the platen box: X from 295000 to 303000 µm (platen 0 to "
           "300000 µm).";
    // The travel lift between the two strokes rises 300 um above the top of the box.
    QTest::newRow("lift above the top")
        << Coordinate(1000, 1000, 39900) << Coordinate(500, 0) << Coordinate(900, 0)
        << "Print refused: the path leaves the platen box: Z from 39900 to 40200 µm (platen 0 to "
           "40000 µm).";
}

// A path that leaves the platen is refused before anything moves, with the axes and extents
// named; the check list shows the same refusal (tst_printchecklist).
void TestPrintLoop::pathOutsideThePlatenIsRefused()
{
    QFETCH(Coordinate, robot);
    QFETCH(Coordinate, from);
    QFETCH(Coordinate, to);
    QFETCH(QString, refusal);
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    fx.robot()->place(robot);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addLine(PrintFixture::addLayer(pattern.get(), "L", 0), from, to);
    Printer printer(pattern.get());
    RunningProgress progress;
    progress.watch(fx.hardware());
    printer.print(&progress);
    QVERIFY(printer.failed());
    QCOMPARE(printer.refusal(), refusal);
    QVERIFY(LogCapture::contains(refusal));
    QVERIFY(fx.robot()->moves.isEmpty());
    QVERIFY(progress.progressCalls().isEmpty());
    QVERIFY(!fx.board()->relayWaveform());
    QVERIFY(fx.hardware()->electronics()->dispenser()->isMonitoring());
    QCOMPARE(fx.robot()->motionMode(), int(Robot::ManualMode));
}

// Pause pressed while the dispenser is emptied after the last item: there is nothing left to
// pause before. The print runs its finishing steps to the end and reports itself finished,
// with no resume record (a resume would print every item again).
void TestPrintLoop::pauseDuringTheFinalEmptyFinishes()
{
    PrintFixture fx;
    Solution *s1 = fx.addSolution(
        "S1", WellS1, {{"reload_time", 1.0}, {"empty_time", 10.0}, {"rinse_cycles", 1}, {"mix_time", 0.0}});
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", s1->property("id").toInt());
    for (int i = 0; i < 3; ++i)
        PrintFixture::addPoint(layer, Coordinate(1000 * i, 0));
    const Coordinate home = fx.robot()->readPosition();
    Printer printer(pattern.get());
    RunningProgress progress;
    progress.watch(fx.hardware());
    QString phaseAtPause;
    // Loading dwells 1 s, the points take no time, then the first empty sprays 10 s.
    progress.at(4000, [&] {
        phaseAtPause = phaseAtNow();
        progress.pause();
    });
    printer.print(&progress);
    QCOMPARE(phaseAtPause, QStringLiteral("EMPTY SOLUTION: S1"));
    QVERIFY(progress.paused());
    QVERIFY(!printer.failed());
    QVERIFY(!printer.isStopped());
    QVERIFY(!printer.stoppedForPause());
    QVERIFY(printer.resumeState().isEmpty());
    for (PatternItem *item : layer->items())
        QVERIFY(item->flags() & ItemFlag::Done);
    // Every finishing step ran: the rinse after the empty, and the way home at the safe height.
    QVERIFY(logged("RINSE: S1"));
    QVERIFY(!logged("RETRACT AT STOP: "));
    QVERIFY(logged("PRINT FINISH: "));
    QCOMPARE(fx.robot()->readPosition(), Coordinate(home.x, home.y, fx.robot()->safePickupHeight()));
}

void TestPrintLoop::dispensingWithoutTheBoardIsRefused_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("Dispense")
        << 1
        << "Print refused: Dispense Mode \"Dispense\" needs the electronics board, which "
           "was not found; nothing would be dispensed (Dispense Mode \"None\" prints "
           "without dispensing).";
    QTest::newRow("Spray") << 2
                           << "Print refused: Dispense Mode \"Spray\" needs the electronics board, which was "
                              "not found; nothing would be dispensed (Dispense Mode \"None\" prints without "
                              "dispensing).";
    // Without dispensing the print is a dry run, as asked.
    QTest::newRow("None") << 0 << QString();
}

// With no electronics board ("ELECTRONICS NOT FOUND") a Dispense or Spray print would go
// through every move, dispense nothing and report every item printed. It is refused before the
// first move, and the check list opens with the same refusal.
void TestPrintLoop::dispensingWithoutTheBoardIsRefused()
{
    QFETCH(int, mode);
    QFETCH(QString, refusal);
    PrintFixture::Options withoutBoard;
    withoutBoard.electronics = false;
    PrintFixture fx(withoutBoard);
    QVERIFY(fx.hardware()->electronics());
    QVERIFY(!fx.hardware()->electronics()->dispenser());
    PrintFixture::setOption("print/dispenseMode", mode);
    PrintFixture::setOption("print/dispenseTime", 2000);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PrintFixture::addPoint(layer, Coordinate(0, 0));
    PrintFixture::addLine(layer, Coordinate(1000, 0), Coordinate(2000, 0));
    layer->addItem(new PauseItem);

    PrintOptions options;
    options.pattern = pattern.get();
    options.dispenseMode = mode;
    const QVector<CheckListStep> rows = options.plan();
    QVERIFY(!rows.isEmpty());

    Printer printer(pattern.get());
    RunningProgress progress;
    progress.watch(fx.hardware());
    printer.print(&progress);
    if (refusal.isEmpty()) {
        QVERIFY(!printer.failed());
        QVERIFY(rows.first().state != CheckListStep::Error);
        QVERIFY(!fx.robot()->moves.isEmpty());
        return;
    }
    QCOMPARE(rows.first().kind, int(CheckNone));
    QCOMPARE(rows.first().state, CheckListStep::Error);
    QCOMPARE(rows.first().text, refusal);
    QVERIFY(printer.failed());
    QCOMPARE(printer.refusal(), refusal);
    QVERIFY(LogCapture::contains(refusal));
    QVERIFY(fx.robot()->moves.isEmpty());
    QVERIFY(progress.progressCalls().isEmpty());
    QVERIFY(!logged("ACTIVATE("));
    for (PatternItem *item : layer->items())
        QVERIFY(!(item->flags() & ItemFlag::Done));
    QCOMPARE(fx.robot()->motionMode(), int(Robot::ManualMode));
}

VELLACOR_TEST_MAIN(TestPrintLoop)
#include "itst_printloop.moc"
