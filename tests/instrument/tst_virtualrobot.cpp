// The simulated robot "Virtual": instant moves with their signals, the saved position, the
// synthetic surface and its settings file, and targets limited to the platen box as on the
// instrument.

#include "config.h"
#include "robot.h"
#include "testenvironment.h"
#include "virtualrobot.h"

#include <QSettings>
#include <QSignalSpy>

#include <memory>

// Drives the simulated stage mostly through the general Robot interface and compares the
// positions, signals and log lines it produces. Qt Test runs initTestCase once, then init before
// each test function and each data row. A test usually gets a robot from connectedVirtual, moves
// it and reads it back, and the robot is destroyed when the test returns. The settings store and
// the captured log outlive a robot, so init has to reset both or one test's saved position and
// warnings would reach the next.
class TestVirtualRobot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void createdAndConnected();
    void positionSurvivesRestart();
    void savedPositionAsText();
    void instantMoveSignals();
    void moveAxis();
    void directMoveToCurrentEmitsNothing();
    void safeMoveTakesOnePollPerSegment();
    void homeAndSafeWait();
    // Qt Test pairs the two slots by name: the one ending in _data fills the table and the other
    // runs once per row. Rename both together.
    void targetsStayOnThePlaten_data();
    void targetsStayOnThePlaten();
    void syntheticSurface_data();
    void syntheticSurface();
    void surfaceWithoutPlaten();
    void stepsAndSurface();

private:
    // The caller owns the result, which is null when the robot could not be created or connected.
    std::unique_ptr<Robot> connectedVirtual();
};

void TestVirtualRobot::initTestCase()
{
    LogCapture::install();
}

void TestVirtualRobot::init()
{
    // Several tests count on a start at (0,0,0), which holds only while no position from an
    // earlier test is left in the store.
    TestEnvironment::instance()->resetConfig();
    LogCapture::clear();
}

std::unique_ptr<Robot> TestVirtualRobot::connectedVirtual()
{
    std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Virtual")));
    // A robot that fails to connect is dropped, so callers have one thing to check: a null
    // pointer.
    if (robot && !robot->connectHardware())
        robot.reset();
    return robot;
}

void TestVirtualRobot::createdAndConnected()
{
    auto robot = connectedVirtual();
    QVERIFY(robot);
    QCOMPARE(robot->objectName(), QStringLiteral("Virtual"));
    QVERIFY(qobject_cast<VirtualRobot *>(robot.get()));
    QVERIFY(robot->isPolling());
    QVERIFY(!robot->motorPort());
    QVERIFY(!robot->needsHoming());
    // The shipped settings file: a complete benchtop stage.
    QVERIFY(robot->hasPlatenBounds());
    const BoundingBox platen = robot->platenBounds();
    QCOMPARE(robot->travel(), platen.max);
    QCOMPARE(robot->defaultHomePosition(), platen.min);
    // With the fixture's platen top at 40000, the safe height has to stay below 39000.
    QVERIFY(robot->safePickupHeight() < platen.max.z - 1000);
    for (const char *key : {"manualVelocity", "printingVelocity", "surfaceFindingVelocity",
                            "manualAcceleration", "printingAcceleration", "surfaceFindingAcceleration",
                            "smallStepSize", "largeStepSize", "home", "plateOrigin"})
        QVERIFY2(Coordinate::fromVariant(robot->property(QLatin1String(key))).isSet(), key);
    QVERIFY(robot->property(QStringLiteral("plateSpacing")).isValid());
    // Both plates and the home position lie on the platen.
    for (int plate = 0; plate < robot->plateCount(); ++plate) {
        // A plate is a rectangle along the axes, so its two opposite corners on the platen put all
        // of it there.
        QVERIFY(platen.containsXY(robot->plateBounds(plate).min));
        QVERIFY(platen.containsXY(robot->plateBounds(plate).max));
    }
    QVERIFY(platen.containsXY(robot->homePosition()));
    // The comparison is strict: plates that overlap or merely touch in Y fail.
    QVERIFY(robot->plateBounds(0).max.y < robot->plateBounds(1).min.y);
    QCOMPARE(robot->fastApproachStep(), 10.0);
    QCOMPARE(robot->slowApproachStep(), 5.0);
    QCOMPARE(robot->retryLift(), 5.0);
}

void TestVirtualRobot::positionSurvivesRestart()
{
    {
        // The inner block destroys this robot before the store is read and before a second robot
        // loads from it.
        auto robot = connectedVirtual();
        QCOMPARE(robot->readPosition(), Coordinate(0, 0, 0));
        robot->goTo(Coordinate(1000, 2000, 3000), true);
    }
    QCOMPARE(Coordinate::fromVariant(
                 TestEnvironment::instance()->settings()->value(QStringLiteral("virtual/position"))),
             Coordinate(1000, 2000, 3000));
    auto again = connectedVirtual();
    QCOMPARE(again->readPosition(), Coordinate(1000, 2000, 3000));
}

void TestVirtualRobot::savedPositionAsText()
{
    TestEnvironment::instance()->settings()->setValue(QStringLiteral("virtual/position"),
                                                      QStringLiteral("(7,8,9)"));
    // The temporary robot is gone at the end of this statement, so nothing it might still save can
    // overwrite the text stored next.
    QCOMPARE(connectedVirtual()->readPosition(), Coordinate(7, 8, 9));
    TestEnvironment::instance()->settings()->setValue(QStringLiteral("virtual/position"),
                                                      QStringLiteral("rubbish"));
    // A text that is no Coordinate is refused with a warning: the stage starts where an empty
    // store starts it.
    QCOMPARE(connectedVirtual()->readPosition(), Coordinate(0, 0, 0));
    QVERIFY(LogCapture::containsMatch(QRegularExpression("^Setting \"virtual/position\" holds \"rubbish\"")));
}

void TestVirtualRobot::instantMoveSignals()
{
    auto robot = connectedVirtual();
    QStringList events;
    connect(robot.get(), &Robot::startedMoving, [&] { events << QStringLiteral("started"); });
    connect(robot.get(), &Robot::stoppedMoving, [&] { events << QStringLiteral("stopped"); });
    connect(robot.get(), &Robot::positionChanged,
            [&](const Coordinate &c) { events << Coordinate::toString(c); });
    // Only the axes in the mask move: Y stays at 0 although the target says 20, which gives
    // (10,0,30).
    robot->moveTo(Coordinate(10, 20, 30), AxisX | AxisZ);
    // The order is part of the contract: one move reports its final position twice, between the
    // started and stopped signals.
    QCOMPARE(events, QStringList({"started", "(10,0,30)", "(10,0,30)", "stopped"}));
    QCOMPARE(robot->lastPosition(), Coordinate(10, 0, 30));
    QVERIFY(!robot->isMoving());
    events.clear();
    // X and Z already stand at 10 and 30, and Y is outside the mask, so its 99 does not make this
    // a move.
    robot->moveTo(Coordinate(10, 99, 30), AxisX | AxisZ);
    QVERIFY(events.isEmpty());
}

void TestVirtualRobot::moveAxis()
{
    auto robot = connectedVirtual();
    robot->moveAxis(0, 5);
    robot->moveAxis(1, 6);
    // An index past the last axis acts on Z: the 8 shows up as the third coordinate.
    robot->moveAxis(7, 8);
    QCOMPARE(robot->readPosition(), Coordinate(5, 6, 8));
    QSignalSpy spy(robot.get(), &Robot::positionChanged);
    robot->moveAxis(2, 8);
    QCOMPARE(spy.count(), 0);
}

void TestVirtualRobot::directMoveToCurrentEmitsNothing()
{
    auto robot = connectedVirtual();
    robot->goTo(Coordinate(100, 100, 100), true);
    QSignalSpy position(robot.get(), &Robot::positionChanged);
    QSignalSpy started(robot.get(), &Robot::startedMoving);
    // The target is off by 0.4, 0.4 and 0.5, and a difference of up to 0.5 still counts as being
    // there.
    robot->goTo(Coordinate(100.4, 99.6, 100.5), true);
    QCOMPARE(position.count(), 0);
    QCOMPARE(started.count(), 0);
}

void TestVirtualRobot::safeMoveTakesOnePollPerSegment()
{
    auto robot = connectedVirtual();
    robot->goTo(Coordinate(1000, 1000, 5000), true);
    QSignalSpy stopped(robot.get(), &Robot::stoppedMoving);
    // With false the move is split into segments that wait in the queue; none has started when
    // goTo returns, hence the size of 3.
    robot->goTo(Coordinate(20000, 30000, 4000), false);
    QCOMPARE(robot->moveQueue().size(), 3);
    for (int poll = 1; poll <= 3; ++poll) {
        // Called by hand in place of the polling timer, so the queue shrinks in step with the
        // loop: 2, 1, 0.
        robot->onTimeout();
        QCOMPARE(robot->moveQueue().size(), 3 - poll);
        QVERIFY(stopped.count() >= poll);
    }
    QCOMPARE(robot->readPosition(), Coordinate(20000, 30000, 4000));
}

void TestVirtualRobot::homeAndSafeWait()
{
    auto robot = connectedVirtual();
    robot->goTo(Coordinate(100000, 100000, 1000), true);
    robot->home(nullptr);
    // The position is compared only after this wait, so the test does not rely on home having
    // finished when it returns.
    robot->waitForAxesStopped(255, nullptr);
    QCOMPARE(robot->readPosition(), robot->homePosition());
}

void TestVirtualRobot::targetsStayOnThePlaten_data()
{
    // The fixture's Virtual.xml: platen (0,0,0)..(300000,300000,40000).
    QTest::addColumn<Coordinate>("target");
    QTest::addColumn<Coordinate>("reached");
    QTest::newRow("inside") << Coordinate(1000, 2000, 3000) << Coordinate(1000, 2000, 3000);
    // Each axis is limited on its own: X drops from 400000 to 300000 and Z from 50000 to 40000,
    // while Y keeps its 1000.
    QTest::newRow("beyond the maximum") << Coordinate(400000, 1000, 50000) << Coordinate(300000, 1000, 40000);
    QTest::newRow("below the minimum") << Coordinate(-3500, -1250, -10) << Coordinate(0, 0, 0);
    // Finite, but far outside any integer type, so the limit must be applied before a conversion
    // to whole steps.
    QTest::newRow("huge") << Coordinate(1e308, 1e308, 1e308) << Coordinate(300000, 300000, 40000);
}

void TestVirtualRobot::targetsStayOnThePlaten()
{
    QFETCH(Coordinate, target);
    QFETCH(Coordinate, reached);
    auto robot = connectedVirtual();
    robot->goTo(Coordinate(500, 500, 500), true);
    robot->goTo(target, true);
    QCOMPARE(robot->readPosition(), reached);
    // Back to a neutral point, otherwise the moves axis by axis would start at the expected result
    // and prove nothing.
    robot->goTo(Coordinate(500, 500, 500), true);
    for (int axis = 0; axis < 3; ++axis)
        robot->moveAxis(axis, target[axis]);
    QCOMPARE(robot->readPosition(), reached);

    // A stored home out of reach is limited in the same way.
    robot->setProperty(QStringLiteral("home"), target.toVariant());
    robot->home(nullptr);
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), reached);
}

void TestVirtualRobot::syntheticSurface_data()
{
    QTest::addColumn<Coordinate>("start");
    QTest::addColumn<double>("surface");
    // On the box set in the test, 20000 high, the surface rises from 10000 at the minimum corner
    // to 18000 at the maximum; the centre lies halfway, at 14000. The starting heights lie both
    // below the surface (500, 12000) and above it (30000), so the search has to work in either
    // direction.
    QTest::newRow("far corner") << Coordinate(30000, 40000, 500) << 18000.0;
    QTest::newRow("near corner") << Coordinate(0, 0, 30000) << 10000.0;
    QTest::newRow("centre") << Coordinate(15000, 20000, 12000) << 14000.0;
}

void TestVirtualRobot::syntheticSurface()
{
    QFETCH(Coordinate, start);
    QFETCH(double, surface);
    auto robot = connectedVirtual();
    // The smaller box replaces the one from the settings file before the first move, because the
    // expected heights belong to this box.
    robot->setProperty(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
    robot->setProperty(QStringLiteral("platenMax"), Coordinate(30000, 40000, 20000).toVariant());
    robot->goTo(start, true);
    // The search may change the motion mode while it runs, but has to put back the one it found.
    const int mode = robot->motionMode();
    QVERIFY(robot->findSurface(nullptr, nullptr, nullptr));
    QCOMPARE(robot->readPosition(), Coordinate(start.x, start.y, surface));
    QCOMPARE(robot->motionMode(), mode);
}

void TestVirtualRobot::surfaceWithoutPlaten()
{
    std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Virtual")));
    // Not connected: no settings file, so no platen, and as on the instrument no move either.
    const Coordinate before = robot->readPosition();
    // Without a platen the target is not limited but ignored: the position stays as it was.
    robot->goTo(Coordinate(10, 10, 10), true);
    QCOMPARE(robot->readPosition(), before);
    QVERIFY(!robot->findSurface(nullptr, nullptr, nullptr));
    QCOMPARE(robot->readPosition(), before);
    QVERIFY(!LogCapture::warnings().isEmpty());
}

void TestVirtualRobot::stepsAndSurface()
{
    auto robot = connectedVirtual();
    robot->goTo(Coordinate(1000, 1000, 20000), true);
    robot->stepDown(10);
    // Z grows upwards: 20000 - 10 + 5 = 19995.
    robot->stepUp(5);
    QCOMPARE(robot->readPosition(), Coordinate(1000, 1000, 19995));
    bool thrown = false;
    try {
        // Unlike goTo, which limits its target, a step that would leave the platen throws: 19995 +
        // 1000000 is far above the top at 40000.
        robot->stepUp(1e6);
    } catch (Robot::Exception) {
        thrown = true;
    }
    QVERIFY(thrown);
}

// The include after this line brings in the moc output, needed here because the Q_OBJECT class is
// declared in a .cpp file.
VELLACOR_TEST_MAIN(TestVirtualRobot)
#include "tst_virtualrobot.moc"
