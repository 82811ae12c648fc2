// The robot's moves: the safe-move queue and its command-log lines, the poll's signal order,
// the Z steps, the blocking waits and the clamps, driven by calling the poll directly.

#include "clock.h"
#include "commandlog.h"
#include "config.h"
#include "recordingrobot.h"
#include "scriptedprogress.h"
#include "testenvironment.h"

#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace {
// A stage whose moves take time: moveTo only starts the motors; the test ends the move.
class SlowRobot : public VirtualRobot
{
public:
    // Mask of the axes still under way, with bit 0 for X, bit 1 for Y and bit 2 for Z.
    int moving = 0;
    // Where the started move will end; finish() makes it the current position.
    Coordinate pending;
    int stops = 0;
    // Motor counts are ten per micrometre and the Y axis runs against the world's.
    double worldToMotor(double value, int axis) const override
    {
        // For example, 1000 on X becomes 10000, while 2000 on Y becomes -20000, so the lower world
        // limit of Y is the upper motor limit.
        return axis == 1 ? -10 * value : 10 * value;
    }

    void moveTo(const Coordinate &target, int mask) override
    {
        // Announces the start at once, so startedMoving arrives during goTo and not with the next
        // poll.
        beginMoving();
        // Starts from the current position so that axes outside the mask stay where they are.
        pending = readPosition();
        for (int a = 0; a < 3; ++a)
            if (mask & (1 << a))
                pending[a] = target[a];
        // Adds to the mask, so axes started by an earlier move remain under way until finish().
        moving |= mask;
    }
    int movingAxes(int mask, bool) override { return moving & mask; }
    // Only counts the call and leaves the moving mask alone, so a test still has to call finish()
    // to end a move.
    void stopMotors() override { ++stops; }
    void place(const Coordinate &p) { setSimulatedPosition(p); }
    // Changes the position but neither the moving mask nor the pending target, so the move goes on
    // from there.
    void stepHalfway(const Coordinate &p) { setSimulatedPosition(p); }
    void finish()
    {
        setSimulatedPosition(pending);
        moving = 0;
    }
};

// Gives the target followed by the axis mask, for example "(0,0,8000) 4" for Z alone; a mask of 1
// is X, 2 is Y and 3 is both.
QString entryText(const Robot::MoveQueueEntry &e)
{
    return QStringLiteral("%1 %2").arg(Coordinate::toString(e.target)).arg(e.mask);
}

QStringList queueText(const Robot &robot)
{
    QStringList list;
    for (const Robot::MoveQueueEntry &e : robot.moveQueue())
        list << entryText(e);
    return list;
}

// The safe height and the platen top are separate arguments because the top can cap the height at
// which a safe move travels.
void configure(Robot *robot, double safeHeight, double platenTop)
{
    robot->setProperty(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
    robot->setProperty(QStringLiteral("platenMax"), Coordinate(300000, 300000, platenTop).toVariant());
    robot->setProperty(QStringLiteral("safePickupHeight"), safeHeight);
}
} // namespace

// The tests take the place of the poll timer by calling onTimeout themselves, so each step happens
// at a known point. A RecordingRobot arrives as soon as a segment starts, which suits checks of
// planning and order; a SlowRobot stays under way until finish(), which suits stops, waits and
// signals.
class TestRobotMotion : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void safeMoveQueue_data();
    void safeMoveQueue();
    void zOnlyAndDirectMoves();
    void commandLogLines();
    void secondSafeMovePlansFromQueueEnd();
    void zOnlyMoveBehindQueueWaits();
    void directMoveClearsQueue();
    void goToSafeHeight();
    void pollSignalOrder();
    void queuedSegmentsOnePerPoll();
    void cancelMoves();
    void steps_data();
    void steps();
    void waitForAxes();
    void waitsServeTheQueue();
    void waitCancelled();
    void emptyPlatenRefusesMoves();
    void clamps();
    void refusesUnsetTarget();

private:
    std::unique_ptr<CommandLog> m_log;
    QString readCommandLog();
};

void TestRobotMotion::initTestCase()
{
    LogCapture::install();
}

void TestRobotMotion::init()
{
    TestEnvironment::instance()->resetConfig();
    // refusesUnsetTarget counts warnings, so those of earlier tests must not remain.
    LogCapture::clear();
    m_log = std::make_unique<CommandLog>();
    QVERIFY(m_log->open(TestEnvironment::instance()->filePath(QStringLiteral("commands.log"))));
}

void TestRobotMotion::cleanup()
{
    // Gives up the log before the next init opens the same file name again.
    m_log.reset();
}

QString TestRobotMotion::readCommandLog()
{
    // The file is read through a second handle, which would miss lines still buffered in the log.
    m_log->flush();
    QFile file(TestEnvironment::instance()->filePath(QStringLiteral("commands.log")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Drop the "dd.MM.yyyy hh:mm:ss.zzz: " stamps.
    QStringList lines;
    // The stamp takes 25 characters: 10 for the date, a space, 12 for the time, then a colon and a
    // space.
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts))
        lines << line.mid(25);
    return lines.join('\n');
}

void TestRobotMotion::safeMoveQueue_data()
{
    QTest::addColumn<Coordinate>("current");
    QTest::addColumn<double>("safeHeight");
    QTest::addColumn<double>("platenTop");
    QTest::addColumn<Coordinate>("target");
    QTest::addColumn<QStringList>("queue");
    // Y is the same at both ends, so the travel has mask 1. The lift stops at 8000 and the last
    // segment lowers to the target's 500.
    QTest::newRow("lift, travel, lower")
        << Coordinate(0, 0, 5000) << 8000.0 << 20000.0 << Coordinate(1000, 0, 500)
        << QStringList{"(0,0,8000) 4", "(1000,0,500) 1", "(1000,0,500) 4"};
    // The travel height stays 1000 below the platen top: 8500 gives 7500, which is less than the
    // configured 8000.
    QTest::newRow("low platen top caps the travel height")
        << Coordinate(0, 0, 5000) << 8000.0 << 8500.0 << Coordinate(1000, 0, 500)
        << QStringList{"(0,0,7500) 4", "(1000,0,500) 1", "(1000,0,500) 4"};
    // The head is at 12000, already above the safe height, so there is no lift and it is not
    // lowered before the travel either.
    QTest::newRow("head above the safe height travels there")
        << Coordinate(0, 0, 12000) << 8000.0 << 20000.0 << Coordinate(1000, 2000, 3000)
        << QStringList{"(1000,2000,3000) 3", "(1000,2000,3000) 4"};
    // The lift goes straight to the target's 9000 and not to 8000 first. The travel then ends at
    // the right height, so no lowering follows.
    QTest::newRow("target above the safe height")
        << Coordinate(0, 0, 1000) << 8000.0 << 20000.0 << Coordinate(1000, 2000, 9000)
        << QStringList{"(0,0,9000) 4", "(1000,2000,9000) 3"};
    QTest::newRow("target at the safe height")
        << Coordinate(0, 0, 1000) << 8000.0 << 20000.0 << Coordinate(1000, 0, 8000)
        << QStringList{"(0,0,8000) 4", "(1000,0,8000) 1"};
    // 0.4 on X is within the tolerance of 0.5, so only Y is in the mask, and the queued target
    // keeps the current X of 0 instead of 0.4.
    QTest::newRow("within tolerance in X") << Coordinate(0, 0, 8000) << 8000.0 << 20000.0
                                           << Coordinate(0.4, 1000, 8000) << QStringList{"(0,1000,8000) 2"};
}

void TestRobotMotion::safeMoveQueue()
{
    QFETCH(Coordinate, current);
    QFETCH(double, safeHeight);
    QFETCH(double, platenTop);
    QFETCH(Coordinate, target);
    QFETCH(QStringList, queue);
    RecordingRobot robot;
    configure(&robot, safeHeight, platenTop);
    robot.place(current);
    robot.goTo(target, false);
    QCOMPARE(queueText(robot), queue);
    // Nothing moves before the poll.
    QVERIFY(robot.calls(RecordingRobot::Call::MoveTo).isEmpty());
    QCOMPARE(robot.readPosition(), current);
}

void TestRobotMotion::zOnlyAndDirectMoves()
{
    RecordingRobot robot;
    configure(&robot, 8000, 20000);
    robot.place(Coordinate(1000, 2000, 3000));
    // Only Z differs: sent at once, outside the queue.
    robot.goTo(Coordinate(1000.3, 2000, 5000), false);
    QVERIFY(robot.moveQueue().isEmpty());
    // The 0.3 on X is within tolerance, so the mask is Z alone, although the target is passed on
    // as requested with 1000.3 in it.
    QCOMPARE(robot.log(), QStringList{QStringLiteral("moveTo (1000.3,2000,5000) 4")});
    robot.clear();
    // A direct move sends X and Z together in one call with mask 5, with no lift first; Y is
    // already at 2000 and is left out.
    robot.goTo(Coordinate(4000, 2000, 1000), true);
    QCOMPARE(robot.log(), QStringList{QStringLiteral("moveTo (4000,2000,1000) 5")});
    // Within 0.5 um on every axis: nothing.
    robot.clear();
    QSignalSpy position(&robot, &Robot::positionChanged);
    // A difference of exactly 0.5, as on X and Y here, still counts as being there.
    robot.goTo(Coordinate(4000.5, 1999.5, 1000.2), true);
    QVERIFY(robot.log().isEmpty());
    QCOMPARE(position.count(), 0);
}

void TestRobotMotion::commandLogLines()
{
    RecordingRobot robot;
    configure(&robot, 8000, 20000);
    robot.place(Coordinate(0, 0, 5000));
    robot.goTo(Coordinate(0, 0, 6000), false);
    robot.goTo(Coordinate(1000, 0, 6000), false);
    // Each poll starts one queued segment, and its "go to" line is written at that point and not
    // when the move is requested. The Z move before it was sent at once, which the log marks with
    // "GOTO".
    robot.onTimeout();
    robot.onTimeout();
    robot.onTimeout();
    // The head has already arrived, so the request is logged with a delta of zero and no command
    // line follows.
    robot.goTo(Coordinate(1000, 0, 6000), true);
    QCOMPARE(readCommandLog(), QStringLiteral("# go to (0,0,6000) delta=(0,0,1000) [safely]\n"
                                              "GOTO (0,0,6000) [Z]\n"
                                              "# go to (1000,0,6000) delta=(1000,0) [safely]\n"
                                              "go to (0,0,8000) [Z]\n"
                                              "go to (1000,0,6000) [X]\n"
                                              "go to (1000,0,6000) [Z]\n"
                                              "# go to (1000,0,6000) delta=(0,0) [direct]"));
}

void TestRobotMotion::secondSafeMovePlansFromQueueEnd()
{
    // Two clicks in the robot view: the second safe move is requested while the first one,
    // which ends low in a well, is still queued. Its travel must start from the well, lifting
    // first, never travelling in XY at the well's depth.
    RecordingRobot robot;
    configure(&robot, 8000, 20000);
    robot.place(Coordinate(0, 0, 8000));
    robot.goTo(Coordinate(10000, 0, 500), false);
    robot.goTo(Coordinate(20000, 5000, 500), false);
    // The second plan starts from the first one's end at (10000,0,500), hence the lift to 8000 at
    // X 10000, although the head is still at X 0.
    QCOMPARE(queueText(robot), QStringList({"(10000,0,500) 1", "(10000,0,500) 4", "(10000,0,8000) 4",
                                            "(20000,5000,500) 3", "(20000,5000,500) 4"}));
    QCOMPARE(robot.queueEndPosition(), Coordinate(20000, 5000, 500));

    // Run it: every XY travel happens at the safe height.
    while (!robot.moveQueue().isEmpty())
        robot.onTimeout();
    // Replays the recorded calls. While a call is being checked, at still holds the position
    // before it, so at.z is the height at which that XY travel takes place.
    Coordinate at(0, 0, 8000);
    for (const RecordingRobot::Call &call : robot.calls(RecordingRobot::Call::MoveTo)) {
        if (call.mask & AxisXY)
            QCOMPARE(at.z, 8000.0);
        for (int a = 0; a < 3; ++a)
            if (call.mask & (1 << a))
                at[a] = call.target[a];
    }
    QCOMPARE(robot.readPosition(), Coordinate(20000, 5000, 500));

    // A request that the queue already ends at adds nothing.
    robot.goTo(Coordinate(30000, 0, 500), false);
    // Compared with a count taken here because the point is that the identical second request
    // leaves the queue as it was, not how long the first one made it.
    const int queued = robot.moveQueue().size();
    robot.goTo(Coordinate(30000, 0, 500), false);
    QCOMPARE(robot.moveQueue().size(), queued);
}

void TestRobotMotion::zOnlyMoveBehindQueueWaits()
{
    RecordingRobot robot;
    configure(&robot, 8000, 20000);
    robot.place(Coordinate(0, 0, 8000));
    robot.goTo(Coordinate(10000, 0, 8000), false);
    // Differs from the queue's end in Z only: must not lower the head before the travel.
    robot.goTo(Coordinate(10000, 0, 500), false);
    // With an empty queue such a move is sent at once (see zOnlyAndDirectMoves); here it has to
    // line up behind the travel.
    QVERIFY(robot.calls(RecordingRobot::Call::MoveTo).isEmpty());
    QCOMPARE(queueText(robot), QStringList({"(10000,0,8000) 1", "(10000,0,500) 4"}));
}

void TestRobotMotion::directMoveClearsQueue()
{
    SlowRobot robot;
    configure(&robot, 8000, 20000);
    robot.goTo(Coordinate(10000, 0, 500), false);
    QCOMPARE(robot.moveQueue().size(), 3);
    // The target differs from the head's position in Z only, but direct mode does not wait behind
    // the three queued segments: they are dropped.
    robot.goTo(Coordinate(0, 0, 9000), true);
    QVERIFY(robot.moveQueue().isEmpty());
    // The motors are told to stop even though no queued segment had been started yet.
    QCOMPARE(robot.stops, 1);
    QCOMPARE(robot.pending, Coordinate(0, 0, 9000));
}

void TestRobotMotion::goToSafeHeight()
{
    RecordingRobot robot;
    configure(&robot, 8000, 8500);
    robot.place(Coordinate(10, 20, 1000));
    robot.goToSafeHeight();
    // The height is capped as in a safe move: 8500 less 1000 is 7500, below the configured 8000.
    // The move is sent at once, without a poll.
    QCOMPARE(robot.readPosition(), Coordinate(10, 20, 7500));
    robot.place(Coordinate(10, 20, 9000));
    robot.clear();
    // The head at 9000 is above that height and is left there, not lowered to it.
    robot.goToSafeHeight();
    QVERIFY(robot.log().isEmpty());
}

void TestRobotMotion::pollSignalOrder()
{
    SlowRobot robot;
    configure(&robot, 8000, 20000);
    QStringList events;
    connect(&robot, &Robot::startedMoving, [&] { events << QStringLiteral("started"); });
    connect(&robot, &Robot::stoppedMoving, [&] { events << QStringLiteral("stopped"); });
    connect(&robot, &Robot::positionChanged,
            [&](const Coordinate &c) { events << QStringLiteral("position ") + Coordinate::toString(c); });

    // Only "started" arrives here, from moveTo's beginMoving. The positions and the stop are left
    // to the poll.
    robot.goTo(Coordinate(1000, 0, 0), true);
    QCOMPARE(events, QStringList{"started"});
    QVERIFY(robot.isMoving());
    robot.stepHalfway(Coordinate(500, 0, 0));
    robot.onTimeout();
    robot.onTimeout(); // no change in position: no signal
    robot.finish();
    robot.onTimeout();
    robot.onTimeout(); // idle and reported: nothing more
    // The final position comes before the stop, so a receiver of stoppedMoving already has it. The
    // Z of 0 does not appear in the text.
    QCOMPARE(events, QStringList({"started", "position (500,0)", "position (1000,0)", "stopped"}));
    QVERIFY(!robot.isMoving());
    QCOMPARE(robot.lastPosition(), Coordinate(1000, 0, 0));

    // Motion seen by the poll alone (no beginMoving by the driver) starts it too.
    events.clear();
    // Sets the axis in motion without going through moveTo, so nothing has announced the start
    // yet.
    robot.moving = AxisX;
    robot.onTimeout();
    QCOMPARE(events.first(), QStringLiteral("started"));
}

void TestRobotMotion::queuedSegmentsOnePerPoll()
{
    RecordingRobot robot;
    configure(&robot, 8000, 20000);
    robot.place(Coordinate(0, 0, 5000));
    QSignalSpy stopped(&robot, &Robot::stoppedMoving);
    robot.goTo(Coordinate(1000, 0, 500), false);
    QCOMPARE(robot.moveQueue().size(), 3);
    // Although this robot arrives at once, a single poll must not run through the queue: after the
    // first poll there is one moveTo, after the second there are two.
    for (int segment = 1; segment <= 3; ++segment) {
        robot.onTimeout();
        QCOMPARE(robot.calls(RecordingRobot::Call::MoveTo).size(), segment);
        // A segment may bring more than one stop signal, so only a lower bound is checked.
        QVERIFY(stopped.count() >= segment);
    }
    QCOMPARE(robot.readPosition(), Coordinate(1000, 0, 500));
    // One more poll after the last segment, to let the robot report itself idle at the final
    // position.
    robot.onTimeout();
    QVERIFY(!robot.isMoving());
    QCOMPARE(robot.lastPosition(), Coordinate(1000, 0, 500));
}

void TestRobotMotion::cancelMoves()
{
    SlowRobot robot;
    configure(&robot, 8000, 20000);
    robot.goTo(Coordinate(10000, 0, 500), false);
    // Starts the first of the three segments, so that cancelling has both a running move to stop
    // and waiting ones to drop.
    robot.onTimeout();
    robot.cancelMoves();
    QVERIFY(robot.moveQueue().isEmpty());
    QCOMPARE(robot.stops, 1);
}

void TestRobotMotion::steps_data()
{
    QTest::addColumn<Coordinate>("start");
    QTest::addColumn<double>("up");
    QTest::addColumn<bool>("throws");
    QTest::newRow("up inside") << Coordinate(100, 100, 1000) << 200.0 << false;
    // The limits belong to the box: 19800 plus 200 is exactly 20000 and is allowed, while 19900
    // plus 200 gives 20100 and throws.
    QTest::newRow("up to the top") << Coordinate(100, 100, 19800) << 200.0 << false;
    QTest::newRow("up beyond the top") << Coordinate(100, 100, 19900) << 200.0 << true;
    // A negative value is a step down by its magnitude: from 10 the head reaches 0, while from 5
    // it would end at -5, which throws.
    QTest::newRow("down to the bottom") << Coordinate(100, 100, 10) << -10.0 << false;
    QTest::newRow("down below the bottom") << Coordinate(100, 100, 5) << -10.0 << true;
    // The height after the step would be fine, but X is at -1, outside the box, so all three axes
    // are checked and not just Z.
    QTest::newRow("outside in X") << Coordinate(-1, 100, 1000) << 10.0 << true;
}

void TestRobotMotion::steps()
{
    QFETCH(Coordinate, start);
    QFETCH(double, up);
    QFETCH(bool, throws);
    RecordingRobot robot;
    configure(&robot, 8000, 20000);
    robot.place(start);
    bool thrown = false;
    try {
        if (up >= 0)
            robot.stepUp(up);
        else
            robot.stepDown(-up);
    } catch (Robot::Exception e) {
        thrown = true;
        QCOMPARE(int(e), 1);
    }
    QCOMPARE(thrown, throws);
    // A step takes effect at once, without a poll, and a refused one leaves the head where it was.
    QCOMPARE(robot.readPosition(), throws ? start : Coordinate(start.x, start.y, start.z + up));
    QVERIFY(robot.moveQueue().isEmpty());
}

void TestRobotMotion::waitForAxes()
{
    SlowRobot robot;
    configure(&robot, 8000, 20000);
    robot.moving = AxisX;
    // An empty mask has nothing to wait for, so this returns true although X is moving.
    QVERIFY(robot.waitForAxes(0, false, 0, nullptr));
    // Only the axes of the mask count.
    QVERIFY(robot.waitForAxes(AxisY, false, 1, nullptr));

    // Axes that never stop: false after the time-out, on the (virtual) clock.
    const qint64 start = Clock::now();
    // The time-out is in seconds while the clock counts milliseconds, so 2 becomes at least 2000
    // below. The upper bound allows for the last polling step.
    QVERIFY(!robot.waitForAxes(AxisX, false, 2, nullptr));
    const qint64 elapsed = Clock::now() - start;
    QVERIFY2(elapsed >= 2000 && elapsed < 2100, qPrintable(QString::number(elapsed)));
}

void TestRobotMotion::waitsServeTheQueue()
{
    // A remote "go" with "wait": the wait must cover the queued segments, with no event loop.
    TestEnvironment::instance()->resetConfig();
    std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Virtual")));
    QVERIFY(robot);
    QVERIFY(robot->connectHardware());
    // Brings the robot to a known low position away from home, so that the safe move below really
    // has segments to queue.
    robot->goTo(Coordinate(50000, 60000, 2000), true);
    const Coordinate home = robot->homePosition();
    QCOMPARE(home, Coordinate(5000, 5000, 30000));
    robot->goTo(home, false);
    QVERIFY(!robot->moveQueue().isEmpty());
    QSignalSpy stopped(robot.get(), &Robot::stoppedMoving);
    // No onTimeout is called here and no event loop runs, so the wait itself has to start the
    // queued segments one after another.
    robot->waitForAxesStopped(255, nullptr);
    QCOMPARE(robot->readPosition(), home);
    QVERIFY(robot->moveQueue().isEmpty());
    // Reported as stopped, at home, as after the timer's last poll.
    QVERIFY(!robot->isMoving());
    QVERIFY(stopped.count() > 0);
    QCOMPARE(robot->lastPosition(), home);

    robot->goTo(Coordinate(1000, 2000, 3000), false);
    QVERIFY(robot->waitForAxes(255, false, 10, nullptr));
    QCOMPARE(robot->readPosition(), Coordinate(1000, 2000, 3000));

    // A real stage: each segment is waited for before the next starts.
    SlowRobot slow;
    configure(&slow, 8000, 20000);
    slow.place(Coordinate(0, 0, 8000));
    slow.goTo(Coordinate(1000, 0, 500), false);
    // This wait starts the travel along X and times out, because the slow stage does not finish by
    // itself; the lowering segment stays queued.
    QVERIFY(!slow.waitForAxes(255, false, 1, nullptr));
    QCOMPARE(slow.moveQueue().size(), 1);
    slow.finish();
    // With the travel finished, this wait starts the lowering, which empties the queue, and times
    // out again. Only the third wait finds nothing moving or queued and returns true.
    QVERIFY(!slow.waitForAxes(255, false, 1, nullptr));
    QVERIFY(slow.moveQueue().isEmpty());
    slow.finish();
    QVERIFY(slow.waitForAxes(255, false, 1, nullptr));
    QCOMPARE(slow.readPosition(), Coordinate(1000, 0, 500));
}

void TestRobotMotion::waitCancelled()
{
    SlowRobot robot;
    configure(&robot, 8000, 20000);
    robot.moving = AxisZ;
    ScriptedProgress progress;
    progress.cancelAfterPolls(3);
    // Here a time-out of 0 sets no limit: the wait goes on until the third poll of the progress
    // object cancels it, and a cancelled wait returns false.
    QVERIFY(!robot.waitForAxes(AxisZ, false, 0, &progress));
    QCOMPARE(progress.polls(), 3);
    // The stopped-wait returns too (no time-out of its own).
    robot.waitForAxesStopped(AxisZ, &progress);
    // The progress object is still cancelled, so a single further poll ends this wait.
    QCOMPARE(progress.polls(), 4);
}

void TestRobotMotion::emptyPlatenRefusesMoves()
{
    RecordingRobot robot;
    robot.place(Coordinate(0, 0, 0));
    QVERIFY(!robot.hasPlatenBounds());

    // No safe travel height can be derived: the safe move is refused, nothing is queued.
    robot.goTo(Coordinate(1000, 2000, 0), false);
    QVERIFY(robot.moveQueue().isEmpty());
    QVERIFY(LogCapture::containsMatch(
        QRegularExpression("^Safe move to \\(1000,2000\\) refused: the platen corners")));
    QVERIFY(robot.log().isEmpty());

    LogCapture::clear();
    robot.goToSafeHeight();
    QVERIFY(robot.log().isEmpty());
    QVERIFY(LogCapture::containsMatch(QRegularExpression("^Safe height refused")));

    // Every step throws.
    bool thrown = false;
    try {
        robot.stepUp(1);
    } catch (Robot::Exception) {
        thrown = true;
    }
    QVERIFY(thrown);

    // With a configured safe height a move that stays above it needs no box.
    robot.setProperty(QStringLiteral("safePickupHeight"), 8000.0);
    robot.goTo(Coordinate(1000, 2000, 8000), false);
    // The head starts at 0, so it is lifted to the configured 8000 and travels there. The target
    // is at that height, so no lowering follows.
    QCOMPARE(queueText(robot), QStringList({"(0,0,8000) 4", "(1000,2000,8000) 3"}));
    // One that would need the platen top is refused.
    robot.cancelMoves();
    // The queue was emptied first, so the check below sees only what this request adds. The
    // configured height is still 8000; the low target of 100 makes the difference.
    robot.goTo(Coordinate(1000, 2000, 100), false);
    QVERIFY(robot.moveQueue().isEmpty());
}

void TestRobotMotion::clamps()
{
    {
        SlowRobot robot;
        robot.setProperty(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
        robot.setProperty(QStringLiteral("platenMax"), Coordinate(1000, 2000, 300).toVariant());
        // Motor X 0..10000, Y -20000..0 (reversed), Z 0..3000.
        QCOMPARE(robot.clampToPlaten(Coordinate(20000, 5, -7)), Coordinate(10000, 0, 0));
        // Each axis is limited on its own: X rises from -5 to 0, the reversed Y goes from -30000
        // to -20000, and Z at 1500 is within range and stays.
        QCOMPARE(robot.clampToPlaten(Coordinate(-5, -30000, 1500)), Coordinate(0, -20000, 1500));
        // The input is in motor counts: -1 lies inside the reversed Y range of -20000 to 0.
        QCOMPARE(robot.clampAxisToPlaten(-1, 1), -1.0);
        // There is no axis 5, so the value comes back unchanged.
        QCOMPARE(robot.clampAxisToPlaten(99999, 5), 99999.0);
    }

    // No box: no valid target, and never a huge value that a driver would round to int.
    // (Robot settings are written through to the store, so start from a fresh one.)
    TestEnvironment::instance()->resetConfig();
    SlowRobot unconfigured;
    LogCapture::clear();
    QVERIFY(!unconfigured.clampToPlaten(Coordinate(1, 2, 3)).isSet());
    // A single axis has no unset coordinate to return, so not-a-number takes that role and callers
    // must check for it.
    QVERIFY(std::isnan(unconfigured.clampAxisToPlaten(1, 0)));
    QVERIFY(!LogCapture::warnings().isEmpty());
}

void TestRobotMotion::refusesUnsetTarget()
{
    RecordingRobot robot;
    configure(&robot, 8000, 20000);
    robot.place(Coordinate(0, 0, 8000));
    robot.goTo(Coordinate(), true);
    // One axis that is not a number is enough to refuse the request, even with valid Y and Z.
    robot.goTo(Coordinate(std::nan(""), 0, 0), false);
    QVERIFY(robot.log().isEmpty());
    QVERIFY(robot.moveQueue().isEmpty());
    // One warning for each refused request, the direct one and the safe one.
    QCOMPARE(LogCapture::warnings().size(), 2);
}

VELLACOR_TEST_MAIN(TestRobotMotion)
#include "tst_robotmotion.moc"
