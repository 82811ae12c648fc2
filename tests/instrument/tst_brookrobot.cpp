// The Brook-family drivers against emulated controllers: connect transcript with the baud switch
// and mode checks, scaling, conversions, moves that end where the target says, limit recovery,
// stop, homing, and the failures of missing or dead controllers.

#include "brookemulator.h"
#include "clock.h"
#include "config.h"
#include "dropwrightbrook.h"
#include "dropwrightcreek.h"
#include "dropwrightfjord.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "pollingprogress.h"
#include "scriptedprogress.h"
#include "testenvironment.h"

#include <QTimer>

#include <cmath>
#include <memory>

namespace {
// A Brook-family robot with the Z axis alone, for the single-axis paths.
class ZOnlyCreek : public DropwrightCreek
{
public:
    // The base class consults this mask to decide which controllers to address; with Z alone, a
    // stop must not go out as a broadcast.
    int axisMask() const override { return AxisZ; }
};
} // namespace

// Each test plugs a BrookEmulator into the bus, builds a robot of the wanted model and connects
// it, mostly through connected(). It then compares the frames the emulator logged, written as
// "X:PT=100" or "ALL:S", and the state of its axes with what the driver should have done. Times
// are in virtual milliseconds, so waits of many seconds can be checked against limits.
class TestBrookRobot : public QObject
{
    Q_OBJECT

private:
    // Owned by the bus and valid only until the bus is cleared. A test that plugs nothing in must
    // not touch it, since it may still point to the emulator of an earlier test.
    BrookEmulator *m_emulator = nullptr;
    std::unique_ptr<Robot> m_robot;

    BrookEmulator *plugIn(BrookEmulator::Flavour flavour)
    {
        m_emulator = EmulatedBus::instance()->add(std::make_unique<BrookEmulator>(flavour));
        return m_emulator;
    }
    // Any model other than the Brook gets the Creek flavour, the Fjord included.
    static BrookEmulator::Flavour flavourOf(const QString &model)
    {
        return model == QLatin1String("Dropwright Brook") ? BrookEmulator::Flavour::Brook
                                                          : BrookEmulator::Flavour::Creek;
    }
    // The Brook model is never created by the factory; tests build it directly.
    static Robot *make(const QString &model)
    {
        if (model == QLatin1String("Dropwright Brook")) {
            // Built past the factory, so the object name has to be set here as the factory does
            // for its own robots.
            auto *robot = new DropwrightBrook;
            robot->setObjectName(model);
            return robot;
        }
        return Robot::create(model);
    }
    // Returns null when the robot cannot be made or connected, so callers wrap it in QVERIFY. The
    // connect frames are dropped at the end, and a test sees only what its own calls send.
    Robot *connected(const QString &model)
    {
        plugIn(flavourOf(model));
        m_robot.reset(make(model));
        if (!m_robot || !m_robot->connectHardware())
            return nullptr;
        // The stage stands at home, inside the platen.
        const Coordinate home(5000, 5000, 80000);
        // Counts and target are set to the same whole number, so the axis stands still rather than
        // heading for an old target. This comes after the connect because the conversion uses the
        // robot's settings, such as the home position offset.
        for (int axis = 0; axis < 3; ++axis)
            m_emulator->axis(axis).counts = m_emulator->axis(axis).target =
                std::round(m_robot->worldToMotor(home[axis], axis));
        m_emulator->clearFrames();
        return m_robot.get();
    }
    // Waits for the stage as a caller of the robot does.
    bool settle(int mask = AxisAll) { return m_robot->waitForAxes(mask, false, 120, nullptr); }

private slots:
    void initTestCase()
    {
        LogCapture::install();
        EmulatedBus::install();
    }

    void init()
    {
        // Tests write the product, the platen and the home offset into the shared settings;
        // without the reset these would carry over into the next test.
        TestEnvironment::instance()->resetConfig();
        EmulatedBus::instance()->clear();
        LogCapture::clear();
    }

    void cleanup()
    {
        // The robot goes first, while the emulator it talks to still exists. Doing it here also
        // covers tests that return early from a failed check.
        m_robot.reset();
        EmulatedBus::instance()->clear();
    }

    void factoryListsTheEnabledModels()
    {
        const QStringList models = Robot::models();
        QVERIFY(models.contains(QStringLiteral("Dropwright Creek")));
        QVERIFY(models.contains(QStringLiteral("Dropwright Fjord")));
        QVERIFY(!models.contains(QStringLiteral("Dropwright Brook")));
        // The factory refuses the Brook by returning null, not merely by leaving it out of the
        // list.
        QVERIFY(!Robot::create(QStringLiteral("Dropwright Brook")));
        std::unique_ptr<Robot> fjord(Robot::create(QStringLiteral("Dropwright Fjord")));
        QVERIFY(qobject_cast<DropwrightFjord *>(fjord.get()));
        QCOMPARE(fjord->objectName(), QStringLiteral("Dropwright Fjord"));
    }

    void connectSwitchesBaudRate_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("alreadyFast");
        QTest::newRow("creek after power-on") << "Dropwright Creek" << false;
        QTest::newRow("fjord after power-on") << "Dropwright Fjord" << false;
        QTest::newRow("brook after power-on") << "Dropwright Brook" << false;
        QTest::newRow("creek already at 38400") << "Dropwright Creek" << true;
    }

    void connectSwitchesBaudRate()
    {
        QFETCH(QString, model);
        QFETCH(bool, alreadyFast);
        plugIn(flavourOf(model));
        // Has to happen before the connect: the emulator then stands for controllers that kept the
        // fast rate from an earlier session.
        if (alreadyFast)
            m_emulator->setBaudRate(38400);
        m_robot.reset(make(model));
        QVERIFY(m_robot->connectHardware());
        QVERIFY(m_robot->motorPort());
        QCOMPARE(m_emulator->baudRate(), 38400);
        QCOMPARE(m_emulator->lineSettings().baudRate, 38400);
        QStringList expected;
        // After power-on X alone is probed, and the switch to 38400 then goes to all controllers
        // at once. When they are already fast, neither frame appears in the log and the mode
        // queries come first.
        if (!alreadyFast)
            expected << "X:Rh"
                     << "ALL:BAUD38400";
        // One mode query for each axis, in the order X, Y, Z, at the new rate.
        expected << "X:RMODE"
                 << "Y:RMODE"
                 << "Z:RMODE";
        QCOMPARE(m_emulator->frames(), expected);
        QVERIFY(LogCapture::contains(QStringLiteral("Connected to serial port B @ 38400")));
        QVERIFY(m_robot->isPolling());
        if (model != QLatin1String("Dropwright Brook")) // the model file was merged
            QCOMPARE(m_robot->safePickupHeight(), 80000.0);
    }

    // The reply to "RMODE" starts with the echoed frame (address byte and blank included); the
    // mode character follows it.
    void contouringModeIsLeft()
    {
        plugIn(BrookEmulator::Flavour::Creek);
        // Only Y is put in the other mode, so the test also shows that the cure is sent to that
        // axis alone: Y gets MP and ends in mode P, X gets no MP.
        m_emulator->axis(1).mode = '7';
        m_robot.reset(make(QStringLiteral("Dropwright Creek")));
        QVERIFY(m_robot->connectHardware());
        QVERIFY(LogCapture::contains(QStringLiteral("Stuck in contouring mode in Y")));
        QVERIFY(m_emulator->commands(1).contains(QStringLiteral("MP")));
        QVERIFY(!m_emulator->commands(0).contains(QStringLiteral("MP")));
        QCOMPARE(m_emulator->axis(1).mode, 'P');
    }

    void missingControllerFailsTheConnect_data()
    {
        QTest::addColumn<int>("missing");
        QTest::newRow("no adapter") << -1;
        QTest::newRow("no Z controller") << 2;
        QTest::newRow("no X controller") << 0;
    }

    void missingControllerFailsTheConnect()
    {
        QFETCH(int, missing);
        // -1 stands for an empty bus. No emulator is plugged in for that row, so every use of
        // m_emulator below is guarded by the same condition.
        if (missing >= 0) {
            plugIn(BrookEmulator::Flavour::Creek);
            m_emulator->axis(missing).present = false;
        }
        const qint64 start = Clock::now();
        m_robot.reset(make(QStringLiteral("Dropwright Creek")));
        QVERIFY(!m_robot->connectHardware());
        // A failed connect must leave no port behind, even when some of the controllers did
        // answer.
        QVERIFY(!m_robot->motorPort());
        if (missing >= 0)
            QVERIFY(LogCapture::contains(QStringLiteral("Motor(s) not found")));
        // One read time-out per silent controller at most (without X the probe fails, the
        // others are never switched to 38400 and none of them answers).
        QVERIFY(Clock::now() - start < 31000);
        // The settings file is read regardless.
        QCOMPARE(m_robot->safePickupHeight(), 80000.0);
        if (missing >= 0) // the channel was given back
            QVERIFY(!m_emulator->isOpen());
    }

    void hardwareHoldsNoRobotWhenControllersAreMissing()
    {
        plugIn(BrookEmulator::Flavour::Creek);
        m_emulator->axis(2).present = false;
        // The aggregate takes the robot model from this setting, so it must be in place before
        // initialize.
        Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Dropwright Creek"));
        Hardware hardware;
        // Robots are all or nothing: with Z missing, initialize reports failure and the aggregate
        // keeps no half-connected robot, although X and Y are present.
        QVERIFY(!hardware.initialize(1));
        QVERIFY(!hardware.robot());
        QVERIFY(LogCapture::contains(QStringLiteral("Motor(s) not found")));
    }

    void velocityAndAccelerationAreScaled_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("velocity");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("sent");
        // In proportion to the 10 mm/s row, 10 um/s would be 10 * 3.2768, about 33 on the Creek
        // and 66 on the Fjord. Both lie below the floor, so 100 and 200 are sent.
        QTest::newRow("creek slow floors at 100") << "Dropwright Creek" << true << 10.0 << "VT=100";
        QTest::newRow("fjord slow floors at 200") << "Dropwright Fjord" << true << 10.0 << "VT=200";
        QTest::newRow("creek 10 mm/s") << "Dropwright Creek" << true << 10000.0 << "VT=32768";
        // The Fjord has twice the counts per um of the Creek, so the same speed needs twice the
        // value: 65536 against 32768.
        QTest::newRow("fjord doubles") << "Dropwright Fjord" << true << 10000.0 << "VT=65536";
        QTest::newRow("brook velocity") << "Dropwright Brook" << true << 1000.0 << "V=3221";
        QTest::newRow("brook acceleration") << "Dropwright Brook" << false << 100000.0 << "A=79";
        QTest::newRow("creek acceleration") << "Dropwright Creek" << false << 100000.0 << "AT=41";
        QTest::newRow("fjord acceleration") << "Dropwright Fjord" << false << 100000.0 << "AT=82";
        // A tenth of the 100000 rows would be about 4 on the Creek and 8 on the Fjord; the floors
        // of 10 and 20 apply instead.
        QTest::newRow("creek acceleration floor") << "Dropwright Creek" << false << 10000.0 << "AT=10";
        QTest::newRow("fjord acceleration floor") << "Dropwright Fjord" << false << 10000.0 << "AT=20";
    }

    void velocityAndAccelerationAreScaled()
    {
        QFETCH(QString, model);
        QFETCH(bool, velocity);
        QFETCH(double, value);
        QFETCH(QString, sent);
        QVERIFY(connected(model));
        if (velocity)
            m_robot->setAxisVelocity(value, 1);
        else
            m_robot->setAxisAcceleration(value, 1);
        // Compares the whole log: one setting for axis 1 is one frame to Y, with nothing sent to
        // the other axes.
        QCOMPARE(m_emulator->frames(), QStringList{QStringLiteral("Y:") + sent});
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<Coordinate>("offset");
        QTest::addColumn<int>("axis");
        QTest::addColumn<double>("world");
        QTest::addColumn<double>("motor");
        const Coordinate none(0, 0, 0);
        const Coordinate offset(1000, 2000, 3000);
        // The Brook's motor Z falls as the world Z rises, by 0.2 counts per um. The offset row
        // below agrees: 2000 + 3000 is 4000 um more than here, and 20600 - 800 is 19800.
        QTest::newRow("brook z flipped") << "Dropwright Brook" << none << 2 << 1000.0 << 20600.0;
        QTest::newRow("creek z offset") << "Dropwright Creek" << none << 2 << 1000.0 << -43300.0;
        // One um is less than half a count here, so 1001 lands on the same count as 1000.
        QTest::newRow("creek z rounded") << "Dropwright Creek" << none << 2 << 1001.0 << -43300.0;
        QTest::newRow("creek y against") << "Dropwright Creek" << none << 1 << 1000.0 << -400.0;
        QTest::newRow("fjord z flipped") << "Dropwright Fjord" << none << 2 << 1000.0 << 89200.0;
        // The offset is added before scaling: (1500 + 1000) * 0.8 is 2000.
        QTest::newRow("fjord x offset") << "Dropwright Fjord" << offset << 0 << 1500.0 << 2000.0;
        // Y runs against the world axis on the Creek: -(500 + 2000) * 0.4 is -1000.
        QTest::newRow("creek y offset") << "Dropwright Creek" << offset << 1 << 500.0 << -1000.0;
        QTest::newRow("brook z offset") << "Dropwright Brook" << offset << 2 << 2000.0 << 19800.0;
        // An axis number outside X, Y and Z passes through as it is, without scale or offset.
        QTest::newRow("other axis unchanged") << "Dropwright Creek" << offset << 5 << 12.5 << 12.5;
    }

    void conversions()
    {
        QFETCH(QString, model);
        QFETCH(Coordinate, offset);
        QFETCH(int, axis);
        QFETCH(double, world);
        QFETCH(double, motor);
        std::unique_ptr<Robot> robot(make(model));
        // The robot is never connected here, so the offset goes straight into its properties; the
        // conversions need no controller.
        robot->setProperty(QStringLiteral("homePositionOffset"), offset.toVariant());
        QCOMPARE(robot->worldToMotor(world, axis), motor);
        // The rounded row cannot be reversed: 1000 and 1001 share a count, so the way back cannot
        // return 1001.
        if (QByteArray(QTest::currentDataTag()) != "creek z rounded")
            QCOMPARE(robot->motorToWorld(motor, axis), world);
    }

    void moveEndsAtTheTarget_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("targetName");
        QTest::addColumn<Coordinate>("offset");
        const Coordinate none(0, 0, 0);
        QTest::newRow("creek") << "Dropwright Creek" << "PT" << none;
        QTest::newRow("fjord") << "Dropwright Fjord" << "PT" << none;
        QTest::newRow("brook") << "Dropwright Brook" << "P" << none;
        QTest::newRow("creek with offset") << "Dropwright Creek" << "PT" << Coordinate(1000, -2000, 3000);
        QTest::newRow("fjord with offset") << "Dropwright Fjord" << "PT" << Coordinate(-1000, 2000, -3000);
    }

    void moveEndsAtTheTarget()
    {
        QFETCH(QString, model);
        QFETCH(QString, targetName);
        QFETCH(Coordinate, offset);
        // Set before connected(), which already converts the home position to counts when it
        // places the axes.
        Config::instance()->setValue(QStringLiteral("homePositionOffset"), offset.toVariant());
        if (model == QLatin1String("Dropwright Brook")) {
            // The Brook has no shipped settings file: give it a platen.
            Config::instance()->setValue(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
            Config::instance()->setValue(QStringLiteral("platenMax"),
                                         Coordinate(300000, 300000, 100000).toVariant());
        }
        QVERIFY(connected(model));
        // Y 3086.75 um is -1234.7 counts on the Creek: sent as -1234 (integer part of -1234.2).
        const Coordinate target(12345, 3086.75, 50000);
        m_robot->goTo(target, true);
        // Taken from the robot itself, so the expected counts include the model's scale, direction
        // and offset.
        const Coordinate motor = m_robot->toMotor(target);
        QStringList frames; // the commands, without the position and status queries
        // Character 2 is the first of the command, after an address such as "X:". The position and
        // status queries begin with R, and their number depends on timing, so they are left out of
        // the comparison.
        for (const QString &f : m_emulator->frames())
            if (f.at(2) != QLatin1Char('R'))
                frames << f;
        QCOMPARE(frames.size(), 6);
        // Targets go out as Z, Y, X and only then the three start commands in the same order. With
        // all targets loaded before the first G, no axis sets off while another still holds its
        // old target.
        for (int i = 0; i < 3; ++i) {
            const int axis = 2 - i;
            const QString prefix = QStringList{"X:", "Y:", "Z:"}.at(axis);
            QCOMPARE(frames.at(i),
                     QStringLiteral("%1%2=%3").arg(prefix, targetName).arg(std::trunc(motor[axis] + 0.5)));
            QCOMPARE(frames.at(3 + i), prefix + QStringLiteral("G"));
        }
        if (QByteArray(QTest::currentDataTag()) == "creek")
            QCOMPARE(frames.at(1), QStringLiteral("Y:PT=-1234"));
        // The move was only started: goTo returns while the axes are still under way, so a caller
        // who needs the position has to wait.
        QVERIFY(m_robot->isMoving());
        QVERIFY(settle());
        for (int axis = 0; axis < 3; ++axis)
            QCOMPARE(m_emulator->axis(axis).counts, std::trunc(motor[axis] + 0.5));
        // Within the sent rounding: up to one count and a half off on a negative motor axis.
        const Coordinate reached = m_robot->readPosition();
        for (int axis = 0; axis < 3; ++axis)
            QVERIFY2(std::abs(reached[axis] - target[axis]) <= 1.5 * m_robot->resolution(),
                     qPrintable(reached.toString()));
    }

    void targetsAreClampedToThePlaten()
    {
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        // Each coordinate lies outside the platen, X below its minimum and Y and Z above their
        // maxima, so the move should end at (0, 300000, 100000).
        m_robot->goTo(Coordinate(-5000, 400000, 200000), true);
        QVERIFY(settle());
        // Platen (0,0,0)..(350000,300000,100000).
        QCOMPARE(m_emulator->axis(0).counts, 0.0);
        // -120000 + 0.5, truncated towards zero.
        QCOMPARE(m_emulator->axis(1).counts, -119999.0);
        QCOMPARE(m_emulator->axis(2).counts, std::trunc(m_robot->worldToMotor(100000, 2) + 0.5));
    }

    void limitRecovery_data()
    {
        QTest::addColumn<bool>("persistent");
        QTest::newRow("cleared by ZS") << false;
        QTest::newRow("persists") << true;
    }

    void limitRecovery()
    {
        QFETCH(bool, persistent);
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        m_robot->goTo(Coordinate(100000, 100000, 50000), true);
        m_emulator->clearFrames();
        // The latch remembers that the limit was hit, and ZS can clear it. While the switch itself
        // stays pressed, the limit is reported again after the reset.
        m_emulator->axis(0).limitLatched = true;
        m_emulator->axis(0).limitPressed = persistent;
        // Runs one poll by hand, so the first frames in the log are those of the recovery.
        m_robot->onTimeout();
        QVERIFY(LogCapture::contains(QStringLiteral("Hit limit on motor X. Attempting recovery.")));
        const QStringList frames = m_emulator->frames();
        // Read the status, reset it, read it again: the second reading decides whether the move
        // may go on or everything has to stop.
        QCOMPARE(frames.mid(0, 3), (QStringList{"X:RW", "X:ZS", "X:RW"}));
        if (persistent) {
            // Every controller stopped, and each told to stay where it stopped.
            QCOMPARE(frames.at(3), QStringLiteral("ALL:S"));
            // (A negative count is re-sent one count up: the targets' integer part of value + 0.5.)
            for (int axis = 0; axis < 3; ++axis)
                QVERIFY(std::abs(m_emulator->axis(axis).target - m_emulator->axis(axis).counts) <= 1);
            QVERIFY(frames.contains(QStringLiteral("Z:ZS")));
        } else {
            // A limit that clears must not cost the move: no stop is sent, and X still arrives at
            // its target.
            QVERIFY(!frames.contains(QStringLiteral("ALL:S")));
            QVERIFY(settle());
            QCOMPARE(m_emulator->axis(0).counts, m_robot->worldToMotor(100000, 0));
        }
    }

    void stopHoldsEachAxisWhereItStands()
    {
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        // Far enough from home that the axes are still moving when the stop comes.
        m_robot->goTo(Coordinate(300000, 250000, 20000), true);
        m_emulator->clearFrames();
        m_robot->stopMotors();
        const QStringList frames = m_emulator->frames();
        // The stop goes out before any position is asked for, so no axis runs on during the
        // queries. The held targets follow, and the status resets come last.
        QCOMPARE(frames.first(), QStringLiteral("ALL:S"));
        QCOMPARE(frames.last(), QStringLiteral("Z:ZS"));
        QVERIFY(m_emulator->axis(0).counts > 0);
        // Exact for X because its count is positive: n + 0.5 cut to an integer is n again. On a
        // negative axis -5 + 0.5 is cut to -4, so the loop below allows one count of difference.
        QVERIFY(frames.contains(QStringLiteral("X:PT=%1").arg(m_emulator->axis(0).counts)));
        for (int axis = 0; axis < 3; ++axis)
            QVERIFY(std::abs(m_emulator->axis(axis).target - m_emulator->axis(axis).counts) <= 1);
    }

    // A position that cannot be read never becomes a target: that axis is left alone.
    void stopWithADeadPositionReply_data()
    {
        QTest::addColumn<bool>("garbled");
        QTest::newRow("no reply") << false;
        QTest::newRow("not a number") << true;
    }

    void stopWithADeadPositionReply()
    {
        QFETCH(bool, garbled);
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        m_robot->goTo(Coordinate(100000, 100000, 50000), true);
        QVERIFY(settle());
        // Gives the robot a good last position to fall back on before the replies go bad.
        m_robot->readPosition();
        const double xCounts = m_emulator->axis(0).counts;
        // Only the position query of X is spoilt, either by a reply that is no number or by
        // silence. The stop itself and the other axes work as usual.
        if (garbled)
            m_emulator->axis(0).garbled.insert(QStringLiteral("RPA"), "?E");
        else
            m_emulator->axis(0).muted.insert(QStringLiteral("RPA"));
        m_emulator->clearFrames();
        LogCapture::clear();
        m_robot->stopMotors();
        const QStringList frames = m_emulator->frames();
        // If a failed read counted as 0, X would be given a target at zero and drive off from
        // where it had just been stopped.
        for (const QString &f : frames)
            QVERIFY2(!f.startsWith(QLatin1String("X:PT=")), qPrintable(f));
        // The dead reply of X must not keep the axes that do answer from getting their hold
        // target.
        QVERIFY(frames.contains(QStringLiteral("Y:PT=%1").arg(m_emulator->axis(1).counts)));
        QCOMPARE(m_emulator->axis(0).counts, xCounts);
        QCOMPARE(m_emulator->axis(0).target, xCounts);
        QVERIFY(LogCapture::contains(
            QStringLiteral("Stop: motor X left where it stopped (no position to set as its "
                           "target)")));
        // The position keeps the last value read rather than 0.
        QCOMPARE(m_robot->readPosition().x, 100000.0);
    }

    void stopOnZOnlySendsToZAlone()
    {
        plugIn(BrookEmulator::Flavour::Creek);
        auto *robot = new ZOnlyCreek;
        robot->setObjectName(QStringLiteral("Dropwright Creek"));
        m_robot.reset(robot);
        QVERIFY(m_robot->connectHardware());
        // The probe still goes to X and the baud switch to all controllers, even for a robot that
        // uses Z alone; only the mode queries follow the axis mask.
        QCOMPARE(m_emulator->frames(), (QStringList{"X:Rh", "ALL:BAUD38400", "Z:RMODE"}));
        m_emulator->clearFrames();
        m_robot->stopMotors();
        // Addressed to Z rather than broadcast, so controllers the robot does not use are left
        // undisturbed.
        QCOMPARE(m_emulator->frames().first(), QStringLiteral("Z:S"));
        for (const QString &f : m_emulator->frames())
            QVERIFY2(f.startsWith(QLatin1String("Z:")), qPrintable(f));
        // The homed flag is asked of Z when Z is the only axis.
        m_emulator->clearFrames();
        QVERIFY(m_robot->needsHoming());
        QCOMPARE(m_emulator->frames(), QStringList{QStringLiteral("Z:Rh")});
    }

    void homingRunsTheProgramsAndTunes()
    {
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        QVERIFY(m_robot->needsHoming());
        // Puts each axis at a different place away from zero, so that counts of 0 afterwards can
        // only come from homing.
        for (int axis = 0; axis < 3; ++axis)
            m_emulator->axis(axis).counts = 20000 + 1000 * axis;
        ScriptedProgress progress;
        m_robot->home(&progress);
        QCOMPARE(progress.texts(), (QStringList{"Resetting Z Axis...", "Resetting X Axis...",
                                                "Resetting Y Axis...", "Updating tuning parameters..."}));
        // Three steps for the axes, and a last call at 3 of 3 as the tuning begins.
        QCOMPARE(progress.progressCalls(), (QVector<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
        for (int axis = 0; axis < 3; ++axis) {
            QVERIFY(m_emulator->axis(axis).homed);
            QCOMPARE(m_emulator->axis(axis).counts, 0.0);
        }
        QVERIFY(!m_robot->needsHoming());

        // Z first, alone; then X and Y together.
        const QStringList frames = m_emulator->frames();
        // indexOf gives the first match, or -1 when there is none; the chained comparison below
        // therefore also fails if one of the programs was never started.
        const int z = frames.indexOf(QStringLiteral("Z:RUN"));
        const int x = frames.indexOf(QStringLiteral("X:RUN"));
        const int y = frames.indexOf(QStringLiteral("Y:RUN"));
        QVERIFY(z >= 0 && z < x && x < y);
        // A status query of Z before X starts shows that Z is waited for. No such query of X comes
        // before Y starts, so these two run side by side.
        QVERIFY(frames.mid(z, x - z).contains(QStringLiteral("Z:RW")));
        QVERIFY(!frames.mid(x, y - x).contains(QStringLiteral("X:RW")));

        // Tuning: gains (default values), the filter applied, the integral limit in three steps.
        const QStringList expectedX = {"ZS", "KP=16000", "KI=2000", "KD=15000", "KV=30000", "KA=0",
                                       "F",  "KL=50",    "KL=200",  "KL=5000",  "MDS"};
        QStringList tuningX = m_emulator->commands(0);
        // The tuning of X begins with its first ZS. Status queries may fall in between, so they
        // are taken out before the order is compared.
        tuningX = tuningX.mid(tuningX.indexOf(QStringLiteral("ZS")));
        tuningX.removeAll(QStringLiteral("RW"));
        QCOMPARE(tuningX.mid(0, expectedX.size()), expectedX);
        // Z ends at a higher integral limit than X, 10000 against 5000.
        QCOMPARE(m_emulator->axis(2).registers.value(QStringLiteral("KL")), QStringLiteral("10000"));
        QCOMPARE(m_emulator->axis(1).registers.value(QStringLiteral("KD")), QStringLiteral("15000"));
        // Homing leaves the robot ready for use by hand: manual mode, its velocities sent, and the
        // poll running.
        QCOMPARE(m_robot->motionMode(), int(Robot::ManualMode));
        QVERIFY(m_robot->isPolling());
        // Manual velocity of the Creek's file: (40000, 40000, 10000) um/s.
        QCOMPARE(m_emulator->axis(0).registers.value(QStringLiteral("VT")), QStringLiteral("131072"));
    }

    void tuningComesFromTheSettings()
    {
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        // Gains are sent as whole numbers, with halves rounded away from zero: 100.5 becomes 101
        // and -2.5 becomes -3, while 200.4 drops to 200.
        m_robot->setProperty(QStringLiteral("proportionalGain"), Coordinate(100.5, 200.4, -2.5).toVariant());
        // updateTuning is reached through DropwrightBrook, so the cast relies on the Creek being
        // derived from it.
        static_cast<DropwrightBrook *>(m_robot.get())->updateTuning();
        QCOMPARE(m_emulator->axis(0).registers.value(QStringLiteral("KP")), QStringLiteral("101"));
        QCOMPARE(m_emulator->axis(1).registers.value(QStringLiteral("KP")), QStringLiteral("200"));
        QCOMPARE(m_emulator->axis(2).registers.value(QStringLiteral("KP")), QStringLiteral("-3"));
    }

    // The homing switch reads as a limit; a poll during homing would take it for one, stop all
    // controllers and abort the run. No poll runs while homing.
    void pollDoesNotRunDuringHoming()
    {
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        // Polling has to be on beforehand; otherwise a count of zero polls would say nothing about
        // homing.
        QVERIFY(m_robot->isPolling());
        PollingProgress progress(m_robot.get());
        m_robot->home(&progress);
        QCOMPARE(progress.polls, 0);
        QVERIFY(!LogCapture::contains(QStringLiteral("Hit limit on motor Z. Attempting recovery.")));
        QVERIFY(!m_emulator->frames().contains(QStringLiteral("ALL:S")));
        for (int axis = 0; axis < 3; ++axis)
            QVERIFY(m_emulator->axis(axis).homed);
        // Homing has to put the poll back, or limits would go unnoticed from here on.
        QVERIFY(m_robot->isPolling());
    }

    void homingIsBounded()
    {
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        // Z is homed first and alone, so a Z that never finishes must also keep X and Y from
        // starting.
        m_emulator->axis(2).homingStuck = true;
        ScriptedProgress progress;
        const qint64 start = Clock::now();
        m_robot->home(&progress);
        // Z: 100 mm of platen at 10 mm/s, twice, plus 10 s.
        QVERIFY(Clock::now() - start <= 31000 + 1000);
        QVERIFY(Clock::now() - start >= 30000);
        QVERIFY(LogCapture::contains(
            QStringLiteral("Homing failed: the Z axis did not finish within 30 s; motors "
                           "stopped.")));
        // The stop is the last frame: nothing is sent after it that could set an axis moving
        // again.
        QCOMPARE(m_emulator->frames().last(), QStringLiteral("ALL:S"));
        QVERIFY(!m_emulator->frames().contains(QStringLiteral("X:RUN")));
        QVERIFY(!m_emulator->axis(2).moving);
        // A run that timed out does not count as homed, so the next caller is still asked to home.
        QVERIFY(m_robot->needsHoming());
        // The poll goes on as before.
        QVERIFY(m_robot->isPolling());
    }

    void stalledAxisEndsTheWait_data()
    {
        QTest::addColumn<int>("stalled");
        // The column is a mask with one bit for each axis, 0 meaning that none stalls; the test
        // picks the axes out with 1 << axis.
        QTest::newRow("all axes run") << 0;
        QTest::newRow("X stalls") << int(AxisX);
        QTest::newRow("Z stalls") << int(AxisZ);
    }

    // A wait for a move without a Progress ends by its deadline when an axis never arrives:
    // the motors are stopped and the late axis is named. A move that runs at its velocity is
    // not cut short.
    void stalledAxisEndsTheWait()
    {
        QFETCH(int, stalled);
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        // Set before the move, since the times worked out below depend on the manual velocities.
        m_robot->setMotionMode(Robot::ManualMode);
        for (int axis = 0; axis < 3; ++axis)
            if (stalled & (1 << axis))
                m_emulator->axis(axis).countsPerSecond = 0;
        // From (5000, 5000, 80000): X 100 mm at the manual 40 mm/s with 200 mm/s^2 ramps is
        // 2.5 s + 0.2 s; Z 40 mm at 10 mm/s with 100 mm/s^2 is 4 s + 0.1 s.
        const Coordinate target(105000, 5000, 40000);
        m_robot->goTo(target, true);
        const qint64 start = Clock::now();
        const bool stopped = m_robot->waitForAxesStopped(AxisAll, nullptr);
        const qint64 elapsed = Clock::now() - start;
        if (!stalled) {
            QVERIFY(stopped);
            // The axes run together, so the whole move takes as long as the slowest one, Z with
            // 4.1 s, and not the sum.
            QVERIFY(elapsed <= 4100 + 200);
            QVERIFY(!LogCapture::containsMatch(QRegularExpression("^MOTION TIME-OUT")));
            return;
        }
        QVERIFY(!stopped);
        // The deadline: the longest axis time (Z's 4.1 s) with half again and 5 s on top.
        const double limit = 4.1 * 1.5 + 5;
        QVERIFY2(elapsed >= limit * 1000 && elapsed < limit * 1000 + 500,
                 qPrintable(QString::number(elapsed)));
        QVERIFY(m_emulator->frames().contains(QStringLiteral("ALL:S")));
        QVERIFY(LogCapture::containsMatch(QRegularExpression(
            QStringLiteral("^MOTION TIME-OUT: the %1 axis did not finish within 11\\.\\d s; "
                           "motors stopped\\.$")
                .arg(stalled == AxisX ? "X" : "Z"))));
    }

    void homingCanBeCancelled()
    {
        QVERIFY(connected(QStringLiteral("Dropwright Creek")));
        ScriptedProgress progress;
        // Three polls are too few for homing to get as far as starting Y, so the missing Y:RUN
        // shows that the run was cut short.
        progress.cancelAfterPolls(3);
        m_robot->home(&progress);
        QVERIFY(LogCapture::contains(QStringLiteral("Homing cancelled; motors stopped.")));
        QCOMPARE(m_emulator->frames().last(), QStringLiteral("ALL:S"));
        QVERIFY(!m_emulator->frames().contains(QStringLiteral("Y:RUN")));
        // A cancelled run leaves the robot unhomed, just as a timed-out one does.
        QVERIFY(m_robot->needsHoming());
    }

    void migrateAddsTheTuningKeys()
    {
        Config *root = Config::instance();
        // The old form keeps one number for each axis in the root settings; migration gathers the
        // three into a single coordinate on the robot.
        root->setValue(QStringLiteral("integralGainForX"), 10);
        root->setValue(QStringLiteral("integralGainForY"), 20);
        root->setValue(QStringLiteral("integralGainForZ"), 30);
        std::unique_ptr<Robot> robot(make(QStringLiteral("Dropwright Creek")));
        robot->migrateSettings();
        QCOMPARE(Coordinate::fromVariant(robot->property(QStringLiteral("integralGain"))),
                 Coordinate(10, 20, 30));
        // Without old keys a gain stays unset, rather than turning into a real gain of (0, 0, 0).
        QVERIFY(!Coordinate::fromVariant(robot->property(QStringLiteral("derivativeGain"))).isSet());
    }
};

VELLACOR_TEST_MAIN(TestBrookRobot)
#include "tst_brookrobot.moc"
