// Printer set-up, options, transform and primitives on the recording robot.
#include "axiscalibration.h"
#include "electronicsemulator.h"
#include "fillitem.h"
#include "pattern.h"
#include "patternitem.h"
#include "printer.h"
#include "printfixture.h"
#include "project.h"
#include "robot.h"
#include "scriptedprogress.h"
#include "solution.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QPointer>
#include <QtTest>

#include <memory>

// Tests Printer against a robot that records its calls, from the set-up in the constructor through
// the coordinate transform to single moves and whole prints. Stored options are set before the
// printer under test is built. Tests of single moves get a ready printer from primed(), call one
// primitive and read the robot's calls. Others run print() with a scripted progress and look at
// flags, moves or messages afterwards. The captured log is shared and is cleared before each test,
// so a message found there comes from the running test.
class TestPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    // QtTest calls this before each test function and before each data row, so messages from an
    // earlier row cannot satisfy a contains() or count().
    void init() { LogCapture::clear(); }
    void workingPatternIsGivenWithoutScaleOrOptimise();
    void scaledOptimisedCopyIsOwnedAndFlagsReachGivenItems();
    void itemCountAndPasses();
    void absentOptionsReadAsDialogDefaults();
    void transformExamples();
    void surfaceCalibrationTransform_data();
    void surfaceCalibrationTransform();
    void axisCantAboutTheCantOrigins();
    void goModes();
    void moveToTravelsAboveHigherEnd_data();
    void moveToTravelsAboveHigherEnd();
    void lineToVelocityScaling();
    void cureSegmentRunsAtCuringSpeedOnEveryAxis();
    void drawDistanceReloadStopsDrawing_data();
    void drawDistanceReloadStopsDrawing();
    void unsetVelocitySendsNothing();
    void activateTimes();
    void lineToSamePointDoesNothing();
    void retractAtStopWhenAlreadyLifted();
};

namespace {

// A printer with its placement set and a progress, ready for primitives.
struct Primed
{
    // Members are destroyed in reverse order: the printer goes first, then the pattern and the
    // progress it holds pointers to. Keep this order when adding members.
    ScriptedProgress progress;
    std::unique_ptr<Pattern> pattern;
    std::unique_ptr<Printer> printer;
};

// Builds a printer that can take single moves without print() having run. Pattern point (0, 0, 0)
// lies on the reference, and robot, printer and resume state agree that the head stands there. The
// result is on the heap, so the address of its progress stays the same when ownership passes to
// the caller.
std::unique_ptr<Primed> primed(PrintFixture &fx, const Coordinate &reference)
{
    auto p = std::make_unique<Primed>();
    p->pattern.reset(PrintFixture::pattern());
    PrintFixture::addLayer(p->pattern.get(), "L", 0);
    p->printer = std::make_unique<Printer>(p->pattern.get());
    p->printer->setPlacement(Coordinate(0, 0, 0), reference, Coordinate(0, 0, 0));
    p->printer->setProgress(&p->progress);
    // Puts the robot where the printer believes it to be. With a different position the first move
    // would include a travel that the tests do not expect.
    fx.robot()->place(reference);
    // As the print loop leaves them at its start.
    ResumeState start;
    start.robotPosition = reference;
    start.lastPosition = reference;
    p->printer->setResumeState(start);
    // Set once more after the resume state, so that the moves under test start from exactly this
    // placement.
    p->printer->setPlacement(Coordinate(0, 0, 0), reference, Coordinate(0, 0, 0));
    return p;
}

// Picks the log lines that begin with setAxis, whichever per-axis quantity they set. An empty
// result thus means that no axis setting was touched at all.
QStringList velocityCalls(const RecordingRobot *robot)
{
    QStringList calls;
    for (const QString &line : robot->log()) {
        if (line.startsWith("setAxis"))
            calls << line;
    }
    return calls;
}

} // namespace

// With a multiplier of one and no optimising the printer works on the caller's pattern itself and
// must not delete it.
void TestPrinter::workingPatternIsGivenWithoutScaleOrOptimise()
{
    PrintFixture fx;
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PrintFixture::addPoint(layer, Coordinate(1, 2));
    // A QPointer turns null when its object is deleted, so it can tell after the inner scope
    // whether the printer took the layer down with it.
    QPointer<SolutionLayer> watch(layer);
    {
        Printer printer(pattern.get());
        QCOMPARE(printer.workingPattern(), pattern.get());
    }
    QVERIFY(watch);
    QVERIFY(LogCapture::contains("Printing pattern: "));
    QVERIFY(LogCapture::contains("\tLayers: 1"));
}

// Scaling or optimising makes the printer work on a copy of its own, while views and callers keep
// looking at the given pattern. The test checks that flags and drawn points still reach the given
// one.
void TestPrinter::scaledOptimisedCopyIsOwnedAndFlagsReachGivenItems()
{
    PrintFixture fx;
    PrintFixture::setOption("print/optimize", true);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    pattern->setMultiplier(Coordinate(2, 2, 1));
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    // Added before the nearer point, so the given order is not the shortest one and optimising has
    // something to rearrange.
    PatternItem *far = PrintFixture::addPoint(layer, Coordinate(5000, 0));
    PatternItem *near = PrintFixture::addPoint(layer, Coordinate(0, 0));
    auto *fill = new FillItem;
    fill->setPosition(Coordinate(1000, 1000, 0));
    fill->setSize(Coordinate(1000, 1000, 0));
    layer->addItem(fill);
    // A mark left over from an earlier print. Constructing the printer has to clear it, even
    // though the printer works on a copy.
    far->setFlag(ItemFlag::Done, true);

    // Declared outside the inner scope so that it can show, after the printer is gone, that the
    // copy went with it.
    QPointer<Pattern> copy;
    {
        Printer printer(pattern.get());
        copy = printer.workingPattern();
        QVERIFY(copy != pattern.get());
        QCOMPARE(copy->layers().size(), 1);
        // Status flags were cleared on the items the views show.
        QVERIFY(!(far->flags() & ItemFlag::Done));

        // Stands in for a view and notes each point the printer reports while it moves and draws.
        struct Recorder : Printer::Delegate
        {
            QList<Coordinate> points;
            void moveTo(const Coordinate &p) override { points << p; }
            void lineTo(const Coordinate &p) override { points << p; }
        } delegate;
        printer.setDelegate(&delegate);
        ScriptedProgress progress;
        printer.print(&progress);
        QVERIFY(!printer.failed());
        // The print ran over the copy's items, so Done on these three shows that each copied item
        // finds its way back to its original, also after reordering.
        QVERIFY(far->flags() & ItemFlag::Done);
        QVERIFY(near->flags() & ItemFlag::Done);
        QVERIFY(fill->flags() & ItemFlag::Done);
        // The delegate draws over the given pattern: its points lie on the unscaled fill
        // (1000..2000), not on the copy's (2000..4000).
        QVERIFY(delegate.points.size() > 4);
        // The small margin allows for rounding when positions are scaled back. The two single
        // points have Y 0 and would fail here, so the check also shows that they are not reported
        // through these callbacks.
        for (const Coordinate &point : qAsConst(delegate.points)) {
            QVERIFY2(point.x >= 1000 - 1e-6 && point.x <= 2000 + 1e-6 && point.y >= 1000 - 1e-6 &&
                         point.y <= 2000 + 1e-6,
                     qPrintable(point.toString()));
        }
    }
    QVERIFY(!copy); // deleted with the printer
    // The given pattern outlives the printer with its three items in place.
    QCOMPARE(pattern->layers().first()->items().size(), 3);
}

// Counts operations, not items: an item that is printed and later cured counts twice, and disabled
// items and layers count for nothing.
void TestPrinter::itemCountAndPasses()
{
    PrintFixture fx;
    PrintFixture::setOption("print/curingMode", 2);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    for (int i = 0; i < 4; ++i)
        PrintFixture::addPoint(layer, Coordinate(i * 100, 0));
    // Leaves three of the layer's four points enabled.
    layer->items().at(2)->setProperty("enabled", false);
    SolutionLayer *disabled = PrintFixture::addLayer(pattern.get(), "off", 0);
    PrintFixture::addPoint(disabled, Coordinate(1, 1));
    disabled->setEnabled(false);

    Printer printer(pattern.get());
    // Three enabled points times two passes, one to dispense and one to cure. The point in the
    // disabled layer adds nothing.
    QCOMPARE(printer.itemCount(), 6);
    // Curing per layer repeats the layer, so the second pass shows up here, while the pattern and
    // the single item are each gone through once.
    QCOMPARE(printer.layerPasses(), 2);
    QCOMPARE(printer.patternPasses(), 1);
    QCOMPARE(printer.itemPasses(), 1);
    QCOMPARE(printer.phase(), int(Printer::PhaseDispense));
    QCOMPARE(Printer::phaseName(Printer::PhaseCure), QStringLiteral("CURE"));

    // The fingerprint follows what the printer will do, not only how many operations.
    const QByteArray perLayer = printer.operationFingerprint();
    PrintFixture::setOption("print/curingMode", 3);
    Printer perPattern(pattern.get());
    // Both modes come to six operations, so a count alone could not tell them apart. The
    // fingerprints have to differ because the cures come at other places.
    QCOMPARE(perPattern.itemCount(), printer.itemCount());
    QVERIFY(perPattern.operationFingerprint() != perLayer);
    PrintFixture::setOption("print/curingMode", 2);
    // A new printer with the same settings gives the same fingerprint, so the value can be
    // compared between separate printer objects.
    QCOMPARE(Printer(pattern.get()).operationFingerprint(), perLayer);
}

// Covers options that were never stored. The printer has to fall back on usable values rather than
// on zeros, which would mean no retraction and no curing speed.
void TestPrinter::absentOptionsReadAsDialogDefaults()
{
    PrintFixture fx;
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    Printer printer(pattern.get());
    QCOMPARE(printer.retractionHeight(), 300.0);
    QCOMPARE(printer.dropletTime(), 1.0);
    QCOMPARE(printer.curingDuration(), 1.0);
    QCOMPARE(printer.curingSpeed(), Coordinate(1000, 1000, 1000));
    QCOMPARE(printer.curingOffset(), Coordinate(0, 0, 1000));

    PrintFixture::setOption("print/retractionHeight", 50);
    PrintFixture::setOption("print/usePatternDropletTime", true);
    // Built after the two options were stored; the first printer keeps the job of showing the
    // defaults.
    Printer other(pattern.get());
    QCOMPARE(other.retractionHeight(), 50.0);
    // A negative time means that no fixed droplet time applies and each item's own time is used.
    QCOMPARE(other.dropletTime(), -1.0);
}

// Works the mapping through with small numbers: subtract the pattern origin, add the reference,
// then add what layer, phase and offset contribute.
void TestPrinter::transformExamples()
{
    PrintFixture fx;
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    Printer printer(pattern.get());
    printer.setPlacement(Coordinate(10, 20, 0), Coordinate(1000, 2000, 500), Coordinate(0, 0, 0));
    // The third layer lies higher than the first. At index 2 this adds 10 to Z, which turns the
    // reference's 500 into the expected 510.
    printer.setLayerIndex(2);
    QCOMPARE(printer.transform(Coordinate(15, 25, 0)), Coordinate(1005, 2005, 510));
    // In the cure phase the default curing offset of (0, 0, 1000) is added on top, so Z goes from
    // 510 to 1510 while X and Y stay.
    printer.setPhase(Printer::PhaseCure);
    QCOMPARE(printer.transform(Coordinate(15, 25, 0)), Coordinate(1005, 2005, 1510));
    printer.setPhase(Printer::PhaseDispense);
    // The last argument is a further shift: 1005 + 7, 2005 - 3 and 510 + 1 give the expected
    // (1012, 2002, 511).
    printer.setPlacement(Coordinate(10, 20, 0), Coordinate(1000, 2000, 500), Coordinate(7, -3, 1));
    QCOMPARE(printer.baseTransform(Coordinate(15, 25, 0)), Coordinate(1012, 2002, 511));
}

// Varies the option, the calibration type and when the type is set. The surface correction applies
// when the option is on and the type is 1 at the time of the transform.
void TestPrinter::surfaceCalibrationTransform_data()
{
    QTest::addColumn<bool>("use");
    QTest::addColumn<int>("storedType");
    QTest::addColumn<int>("typeSetLater"); // -1: not set after construction
    QTest::addColumn<QVariantMap>("properties");
    QTest::addColumn<Coordinate>("point");
    QTest::addColumn<Coordinate>("expected");

    // Pattern origin (0, 0, 0) lies on the reference (10000, 20000, 5000).
    const QVariantMap turned{{"ul", Coordinate(10000, 20000).toVariant()},
                             {"ur", Coordinate(10000, 21000).toVariant()},
                             {"slope", Coordinate(0.01, 0, 0).toVariant()}};
    const Coordinate p(1000, 0, 0);
    // The point with no correction at all: reference plus pattern position. The rows in which the
    // calibration must stay out of the way expect this.
    const Coordinate plain(11000, 20000, 5000);
    QTest::newRow("option off") << false << 1 << -1 << turned << p << plain;
    QTest::newRow("type 0 is off") << true << 0 << -1 << turned << p << plain;
    // The type is stored as 1 but set to 0 on the living calibration, and the later value wins.
    // The row "switched on after start" checks the other direction.
    QTest::newRow("switched off after start") << true << 1 << 0 << turned << p << plain;
    // A quarter turn about ul: 1000 along X becomes 1000 along Y; then the slope along X of
    // the turned point, which lies at the reference's X (no correction).
    QTest::newRow("type 1 turned") << true << 1 << -1 << turned << p << Coordinate(10000, 21000, 5000);
    QTest::newRow("switched on after start")
        << true << 0 << 1 << turned << p << Coordinate(10000, 21000, 5000);
    // 1000 along X at 0.01 and 500 along Y at 0.002: 11 um up.
    QTest::newRow("type 1 slope") << true << 1 << -1
                                  << QVariantMap{{"slope", Coordinate(0.01, 0.002, 0).toVariant()}}
                                  << Coordinate(1000, 500, 0) << Coordinate(11000, 20500, 5011);
    // The four samples are all at Z 4000, so the surface is level at that height. The result takes
    // its Z from the surface and not from the reference's 5000.
    QTest::newRow("type 1 flat samples")
        << true << 1 << -1
        << QVariantMap{{"sample0", Coordinate(0, 0, 4000).toVariant()},
                       {"sample1", Coordinate(100000, 0, 4000).toVariant()},
                       {"sample2", Coordinate(100000, 100000, 4000).toVariant()},
                       {"sample3", Coordinate(0, 100000, 4000).toVariant()}}
        << p << Coordinate(11000, 20000, 4000);
}

void TestPrinter::surfaceCalibrationTransform()
{
    QFETCH(bool, use);
    QFETCH(int, storedType);
    QFETCH(int, typeSetLater);
    QFETCH(QVariantMap, properties);
    QFETCH(Coordinate, point);
    QFETCH(Coordinate, expected);
    PrintFixture fx;
    PrintFixture::setOption("print/useSurfaceCalibration", use);
    // Has to be stored before the calibration is constructed; the comparison below confirms that
    // it was picked up from there.
    PrintFixture::setOption("surface/type", storedType);
    SurfaceCalibration calibration;
    QCOMPARE(calibration.type(), storedType);
    // A QVariantMap is walked in key order, so the properties are set alphabetically and not in
    // the order the data row lists them.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        calibration.setProperty(it.key(), it.value());
    if (typeSetLater >= 0)
        calibration.setProperty("type", typeSetLater);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    Printer printer(pattern.get());
    printer.setPlacement(Coordinate(0, 0, 0), Coordinate(10000, 20000, 5000), Coordinate(0, 0, 0));
    const Coordinate mapped = printer.transform(point);
    // X and Y come from a rotation and have to match to 1e-6. Z gets a wider margin of 1e-3, and
    // the failure message shows the point that was computed.
    QVERIFY2(Coordinate::isNearXY(mapped, expected, 1e-6) && std::fabs(mapped.z - expected.z) < 1e-3,
             qPrintable(mapped.toString()));
}

// Cant slopes (0, 0) only translate the pattern cant origin onto the robot cant origin; other
// slopes shear about that pair of points.
void TestPrinter::axisCantAboutTheCantOrigins()
{
    PrintFixture fx;
    PrintFixture::setOption("print/useAxisCalibration", true);
    AxisCalibration calibration;
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    Printer printer(pattern.get());
    // A resume state pairs a pattern point with the robot position it was printed at.
    // updateCantOrigins() takes that pair as the fixed point of the shear, so printing goes on
    // where it left off.
    ResumeState state;
    state.lastTarget = Coordinate(100, 200, 0);
    state.lastPosition = Coordinate(5000, 7000, 300);
    printer.setResumeState(state);
    // The reference differs on purpose from the cant origin. Mapped from the reference, (100, 200)
    // would give (1100, 2200) and not the (5000, 7000) expected below.
    printer.setPlacement(Coordinate(0, 0, 0), Coordinate(1000, 2000, 300), Coordinate(0, 0, 0));
    printer.updateCantOrigins();
    QVERIFY(LogCapture::contains("AXIS CANT ORIGIN: pattern=(100,200) robot=(5000,7000,300) cant=(0,0)"));
    QCOMPARE(printer.transform(Coordinate(100, 200, 0)), Coordinate(5000, 7000, 300));
    // With slopes of zero the distance from the pattern's cant origin, (300, 400), is carried over
    // unchanged.
    QCOMPARE(printer.transform(Coordinate(400, 600, 0)), Coordinate(5300, 7400, 300));

    // The slopes change after the printer was built and its origins were set. The next transform
    // has to follow them without another call to updateCantOrigins().
    calibration.setProperty("x0", Coordinate(0, 0, 0).toVariant());
    calibration.setProperty("x1", Coordinate(1000, 10, 0).toVariant()); // cant x 0.01
    calibration.setProperty("y0", Coordinate(0, 0, 0).toVariant());
    calibration.setProperty("y1", Coordinate(-20, 1000, 0).toVariant()); // cant y -0.02
    // x = 300 + 400 * -0.02 + 5000, y = 400 + 300 * 0.01 + 7000
    const Coordinate sheared = printer.transform(Coordinate(400, 600, 0));
    QVERIFY(qFuzzyCompare(sheared.x, 5292.0));
    QVERIFY(qFuzzyCompare(sheared.y, 7403.0));
    QCOMPARE(sheared.z, 300.0);
}

// Covers the two ways to travel: just over the higher of both ends, or by way of the safe pickup
// height.
void TestPrinter::goModes()
{
    PrintFixture fx;
    auto p = primed(fx, Coordinate(1000, 1000, 100));
    ProbedRobot *robot = fx.robot();
    robot->clear();
    // From Z 100 to Z 400 the head first lifts in place and then goes across. The target is
    // already at travel height, so there is no third move down.
    QVERIFY(p->printer->go(Coordinate(1200, 1000, 400), Printer::GoViaHigherHeight));
    QStringList moves;
    for (const auto &call : robot->calls(RecordingRobot::Call::MoveTo))
        moves << call.target.toString();
    QCOMPARE(moves, QStringList({"(1000,1000,400)", "(1200,1000,400)"}));
    // A short travel stays in printing mode; every completed travel ends in it.
    QStringList modes = robot->log().filter("setMotionMode");
    QCOMPARE(modes.last(), QStringLiteral("setMotionMode 1"));
    // Mode 0 belongs to long travels. Going 200 does not switch to it, while the 8000 of the next
    // travel does.
    QVERIFY(!robot->log().contains("setMotionMode 0"));

    robot->clear();
    QVERIFY(p->printer->go(Coordinate(9000, 1000, 400), Printer::GoViaSafeHeight));
    QCOMPARE(robot->log().first(), QStringLiteral("setMotionMode 0"));
    // The first move must be the lift to the safe height, before anything goes sideways.
    QCOMPARE(robot->calls(RecordingRobot::Call::MoveTo).first().target.z, robot->safePickupHeight());
    QCOMPARE(robot->readPosition(), Coordinate(9000, 1000, 400));
    // The printer keeps its own record of the position. It has to match the robot after a travel,
    // since the next move is planned from it.
    QCOMPARE(p->printer->robotPosition(), Coordinate(9000, 1000, 400));
}

void TestPrinter::moveToTravelsAboveHigherEnd_data()
{
    // The head stands at the last point, (1000, 1000, from); the next path starts 5000 along X
    // at `to`. It lifts straight up by the retraction (300) above the higher of both, travels
    // across at that height and only then goes down.
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("travel");
    // The higher end is the target here: 2100 + 300 = 2400.
    QTest::newRow("higher start") << 100.0 << 2100.0 << 2400.0;
    QTest::newRow("equal start") << 100.0 << 100.0 << 400.0;
    // Above the lower start alone (600) the head would first go down 1400 at the last point,
    // into what it has just printed.
    QTest::newRow("lower start") << 2000.0 << 300.0 << 2300.0;
}

void TestPrinter::moveToTravelsAboveHigherEnd()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, travel);
    PrintFixture fx;
    auto p = primed(fx, Coordinate(1000, 1000, from));
    fx.robot()->clear();
    // The reference's Z is `from`, and the transform adds it, so passing the difference makes the
    // robot's target height come out as `to`.
    QVERIFY(p->printer->moveTo(Coordinate(5000, 0, to - from)));
    QList<Coordinate> moves;
    for (const auto &call : fx.robot()->calls(RecordingRobot::Call::MoveTo))
        moves << call.target;
    QCOMPARE(moves, QList<Coordinate>({Coordinate(1000, 1000, travel), Coordinate(6000, 1000, travel),
                                       Coordinate(6000, 1000, to)}));
    // The last position is the end of the descent, not the travel height. The next lift is
    // measured from here.
    QCOMPARE(p->printer->lastPosition(), Coordinate(6000, 1000, to));
}

// On a slanted line the axes must arrive together, so the slower axes get their share of the
// dominant axis's velocity and acceleration. The tests check the values and that the full ones are
// put back afterwards.
void TestPrinter::lineToVelocityScaling()
{
    PrintFixture fx;
    auto p = primed(fx, Coordinate(1000, 1000, 100));
    ProbedRobot *robot = fx.robot();
    robot->clear();
    QVERIFY(p->printer->lineTo(Coordinate(2000, 0, 0)));
    // One axis moves alone at the velocity it already has, so there is nothing to scale or to
    // restore.
    QVERIFY(velocityCalls(robot).isEmpty());

    robot->clear();
    QVERIFY(p->printer->lineTo(Coordinate(5000, 1000, 0))); // dx 3000, dy 1000
    const auto accelerations = robot->calls(RecordingRobot::Call::SetAxisAcceleration);
    const auto velocities = robot->calls(RecordingRobot::Call::SetAxisVelocity);
    // The first call scales Y for the segment and the second restores it. Y covers a third of X's
    // distance, so it gets a third of 50000, and likewise a third of the velocity of 10000 below.
    QCOMPARE(accelerations.size(), 2);
    QCOMPARE(accelerations[0].axis, 1);
    QVERIFY(qFuzzyCompare(accelerations[0].value, 50000.0 / 3));
    QCOMPARE(accelerations[1].value, 50000.0);
    QCOMPARE(velocities.size(), 2);
    QCOMPARE(velocities[0].axis, 1);
    QVERIFY(qFuzzyCompare(velocities[0].value, 10000.0 / 3));
    QCOMPARE(velocities[1].value, 10000.0);

    robot->clear();
    QVERIFY(p->printer->lineTo(Coordinate(6000, 4000, 500))); // dx 1000, dy 3000, dz 500: Y dominant
    QStringList axes;
    for (const auto &call : robot->calls(RecordingRobot::Call::SetAxisVelocity))
        axes << QString::number(call.axis);
    // X and Z are scaled and then restored, in that order, while the dominant Y is left alone.
    QCOMPARE(axes, QStringList({"0", "2", "0", "2"}));
    // Entry 1 is Z's scaled velocity: 500 of the dominant 3000, so a sixth of 10000.
    QVERIFY(
        qFuzzyCompare(robot->calls(RecordingRobot::Call::SetAxisVelocity)[1].value, 10000.0 * 500 / 3000));
    // The distance drawn has to grow with lineTo(), because reloading after a given distance
    // depends on it.
    QVERIFY(p->printer->drawnDistance() > 0);
}

// Curing has its own speed, so unlike when dispensing the dominant axis must be set as well;
// otherwise it would run at the printing velocity.
void TestPrinter::cureSegmentRunsAtCuringSpeedOnEveryAxis()
{
    PrintFixture fx;
    PrintFixture::setOption("print/curingSpeed", Coordinate(2000, 2000, 2000).toVariant());
    // Without an offset the cure segment starts right where the head stands, and Z takes no part
    // in the calls counted below.
    PrintFixture::setOption("print/curingOffset", Coordinate(0, 0, 0).toVariant());
    auto p = primed(fx, Coordinate(1000, 1000, 100));
    p->printer->setPhase(Printer::PhaseCure);
    ProbedRobot *robot = fx.robot();
    robot->clear();
    QVERIFY(p->printer->lineTo(Coordinate(2000, 1000, 0))); // X dominant, Y half
    const auto velocities = robot->calls(RecordingRobot::Call::SetAxisVelocity);
    // Two axes, each set for the segment and restored after it.
    QCOMPARE(velocities.size(), 4);
    QCOMPARE(velocities[0].axis, 0);
    QCOMPARE(velocities[0].value, 2000.0); // the dominant axis at the curing speed
    QCOMPARE(velocities[1].axis, 1);
    QCOMPARE(velocities[1].value, 1000.0); // its share
    // Back to the printing velocities for the next DISPENSE segment.
    QCOMPARE(velocities[2].value, 10000.0);
    QCOMPARE(velocities[3].value, 10000.0);

    // A pure X cure segment sets the curing speed too.
    robot->clear();
    QVERIFY(p->printer->lineTo(Coordinate(5000, 1000, 0)));
    // X is set and restored. A dispensing line along X makes no such call at all.
    QCOMPARE(robot->calls(RecordingRobot::Call::SetAxisVelocity).size(), 2);
    QCOMPARE(robot->calls(RecordingRobot::Call::SetAxisVelocity)[0].value, 2000.0);
}

void TestPrinter::drawDistanceReloadStopsDrawing_data()
{
    QTest::addColumn<double>("mixTime");
    QTest::newRow("no mix") << 0.0;
    // The mix's spray leaves the board's relay on the electronics: drawing must really start
    // again afterwards, not count as still on.
    QTest::newRow("mix") << 0.5;
}

// Prints two lines that need a reload on the way and checks that the waveform is off over the well
// and on again for the rest of the drawing.
void TestPrinter::drawDistanceReloadStopsDrawing()
{
    QFETCH(double, mixTime);
    PrintFixture fx;
    PrintFixture::setOption("print/dispenseMode", 1);
    // The lines are 4000 and 2000 long. Together they pass the 5000 that one load may draw, while
    // the first alone does not, so one reload is due.
    Solution *s = fx.addSolution("S", Coordinate(200000, 50000, 2000),
                                 {{"draw_distance", 5000.0}, {"reload_time", 1.0}, {"mix_time", mixTime}});
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", s->property("id").toInt());
    PrintFixture::addLine(layer, Coordinate(0, 0), Coordinate(4000, 0));
    PrintFixture::addLine(layer, Coordinate(4000, 0), Coordinate(6000, 0));
    // Keeps the emptying at the end out of the recorded moves. It has to be stored before the
    // printer is built in the next line.
    PrintFixture::setOption("print/emptyOnFinish", false);
    Printer printer(pattern.get());
    ScriptedProgress progress;
    fx.robot()->moves.clear();
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QCOMPARE(LogCapture::count("RELOAD: S (200000,50000,2000)"), 2); // the load and one reload

    // Every move of the reload runs with the waveform off; the second line is drawn with it on.
    const auto &moves = fx.robot()->moves;
    int wellVisits = 0;
    bool drewAfterReload = false;
    for (const auto &m : moves) {
        if (Coordinate::isNearXY(m.target, Coordinate(200000, 50000), 1)) {
            ++wellVisits;
            // Over the well the waveform must be off, whether the head is arriving, dipping or
            // leaving.
            QVERIFY(!m.waveform);
        }
        // Takes the reference off again, so that the limits below can be given in pattern
        // coordinates.
        const double x = m.target.x - printer.reference().x;
        // Looks for a move on the second line made with the waveform on. The lower limit leaves
        // out the end of the first line at 4000, and the upper one includes the end at 6000 with a
        // little room.
        if (wellVisits >= 2 && x > 4000 && x < 6001 && m.waveform)
            drewAfterReload = true;
    }
    // Guards the loop: without moves over the well its waveform check would have passed without
    // looking at anything.
    QVERIFY(wellVisits >= 2);
    QVERIFY(drewAfterReload);
}

void TestPrinter::unsetVelocitySendsNothing()
{
    PrintFixture fx;
    // An unset coordinate stands for "no velocity given". It is set before primed() so that the
    // printer never sees a usable value.
    fx.robot()->setProperty("printingVelocity", Coordinate().toVariant());
    auto p = primed(fx, Coordinate(1000, 1000, 100));
    fx.robot()->clear();
    // A slanted line, because that is the case in which the printer would work out per-axis
    // velocities from the missing one.
    QVERIFY(p->printer->lineTo(Coordinate(3000, 1000, 0)));
    // NaN fails this as well, since a comparison with NaN is false. The loop also holds when no
    // velocity was sent at all.
    for (const auto &call : fx.robot()->calls(RecordingRobot::Call::SetAxisVelocity))
        QVERIFY2(call.value > 0 && call.value < 1e9, qPrintable(call.text()));
    // The move itself still has to happen, at whatever velocity the robot has.
    QCOMPARE(fx.robot()->readPosition(), Coordinate(4000, 2000, 100));
}

// Checks where the activation time comes from: the argument when pattern times are in use,
// otherwise the stored dispense time.
void TestPrinter::activateTimes()
{
    PrintFixture fx;
    PrintFixture::setOption("print/usePatternDropletTime", true);
    auto p = primed(fx, Coordinate(1000, 1000, 100));
    // With pattern times the 0 passed here is the time, so nothing is activated and nothing is
    // logged.
    p->printer->activate(0);
    QVERIFY(!LogCapture::contains("ACTIVATE(DISPENSE): "));
    PrintFixture::setOption("print/usePatternDropletTime", false);
    PrintFixture::setOption("print/dispenseTime", 500);
    auto q = primed(fx, Coordinate(1000, 1000, 100));
    // The stored time of 500 ms wins over the argument, hence 0.5s in the log and not a value made
    // from the 3.
    q->printer->activate(3);
    QVERIFY(LogCapture::contains("ACTIVATE(DISPENSE): 0.5s"));
}

void TestPrinter::lineToSamePointDoesNothing()
{
    PrintFixture fx;
    auto p = primed(fx, Coordinate(1000, 1000, 100));
    fx.robot()->clear();
    LogCapture::clear();
    // This point maps onto the reference, where the head already stands. The call succeeds but
    // sends nothing to the robot and logs nothing.
    QVERIFY(p->printer->lineTo(Coordinate(0, 0, 0)));
    QVERIFY(fx.robot()->log().isEmpty());
    QVERIFY(LogCapture::messages().isEmpty());
    // Shorter than the tolerance on every axis: counted, not moved.
    QVERIFY(p->printer->lineTo(Coordinate(0.4, 0.4, 0.4)));
    QVERIFY(fx.robot()->calls(RecordingRobot::Call::MoveTo).isEmpty());
    // The length is the square root of 3 * 0.4 * 0.4, about 0.69. Tiny segments have to add up, or
    // a path made of many of them would never become due for a reload.
    QVERIFY(p->printer->drawnDistance() > 0.6);
}

// Checks that stopping lifts the head clear of the print once, and that a second stop does not
// lift it further.
void TestPrinter::retractAtStopWhenAlreadyLifted()
{
    PrintFixture fx;
    auto p = primed(fx, Coordinate(1000, 1000, 100));
    fx.robot()->clear();
    QVERIFY(p->printer->retractAtStop());
    QVERIFY(LogCapture::contains("RETRACT AT STOP: pos=(1000,1000,100) last_pos=(1000,1000,100) "
                                 "target=(1000,1000,400)"));
    // The default retraction of 300 above the last position at Z 100.
    QCOMPARE(fx.robot()->readPosition(), Coordinate(1000, 1000, 400));
    // Lifted by the retraction at the same XY already: nothing more.
    LogCapture::clear();
    fx.robot()->clear();
    // Still reports success: being lifted already is a normal state, not a failure.
    QVERIFY(p->printer->retractAtStop());
    QVERIFY(fx.robot()->calls(RecordingRobot::Call::MoveTo).isEmpty());
    QVERIFY(!LogCapture::contains("RETRACT AT STOP: "));
}

VELLACOR_TEST_MAIN(TestPrinter)
#include "tst_printer.moc"
