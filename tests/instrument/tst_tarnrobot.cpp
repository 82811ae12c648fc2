// The Tarn-family drivers against emulated controllers: the connect check with stage types and
// microstepping, tuning, velocity and ramp values, moves that end where the target says, the
// broadcast start, limit recovery, stop, position reads, and the stage-type queries.

#include "clock.h"
#include "config.h"
#include "dispensertesterfile.h"
#include "dropwrightbutte.h"
#include "dropwrighttarn.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "tarnemulator.h"
#include "testenvironment.h"
#include "vudadadedaruzod.h"

#include <QFile>

#include <cmath>
#include <memory>

// Drives the Tarn-family robots against an emulated set of three motor controllers, checking both
// the frames sent and where the emulated axes end up. A test plugs the emulator in, bends its axes
// as needed, then creates and connects a robot; connected() does all of this for tests that start
// from a robot standing at home. The frame log is cleared at the end of connected(), so such tests
// see just their own traffic. A frame starts with the controller number, 1 to 3 for X, Y and Z, or
// with * for a start sent to all. The emulator and the robot are shared members, dropped and
// rebuilt around each test.
class TestTarnRobot : public QObject
{
    Q_OBJECT

private:
    // Not owned: the unique_ptr is handed to the bus in plugIn(). Null stands for "no adapter
    // plugged in", and connected() relies on that, so it has to be nulled wherever the bus is
    // cleared.
    TarnEmulator *m_emulator = nullptr;
    // Owned here and replaced by each reset(); cleanup() releases it before the bus it talks over
    // is cleared.
    std::unique_ptr<Robot> m_robot;

    // Called directly by tests that need an absent axis, another stage type or a silent board,
    // because those must be in place before the connect check reads them.
    TarnEmulator *plugIn()
    {
        m_emulator = EmulatedBus::instance()->add(std::make_unique<TarnEmulator>());
        return m_emulator;
    }
    // The cast is unchecked, so use it only after a "Dropwright Tarn" was created; it gives access
    // to micronsPerStep() and updateTuning().
    DropwrightTarn *tarn() const { return static_cast<DropwrightTarn *>(m_robot.get()); }
    // A connected robot standing at home (5000, 5000, 40000) inside its platen.
    Robot *connected(const QString &model = QStringLiteral("Dropwright Tarn"))
    {
        // An emulator the test has already plugged in and changed is kept.
        if (!m_emulator)
            plugIn();
        m_robot.reset(Robot::create(model));
        if (!m_robot || !m_robot->connectHardware())
            return nullptr;
        // Placement has to follow the connect, since the conversion needs the step sizes found
        // there. The switch-related position (20000) and the counter are set separately. With
        // HIWIN stages and no offset, home gives counters of 5000 / 0.78125 = 6400 for X, -6400
        // for Y and 320000 - 40000 / 0.15625 = 64000 for Z.
        const Coordinate home = m_robot->homePosition();
        for (int axis = 0; axis < 3; ++axis)
            m_emulator->place(axis, 20000, std::round(m_robot->worldToMotor(home[axis], axis)));
        m_emulator->clearFrames();
        return m_robot.get();
    }
    // Needed before checking end positions: moveTo() returns while the axes are still running.
    bool settle() { return m_robot->waitForAxes(AxisAll, false, 120, nullptr); }
    // The commands of the frames since the last clear, without the status and position queries.
    QStringList moves() const
    {
        // Queries are recognised by their ending because the controller number stands in front, as
        // in "1$" or "3ZC".
        QStringList list;
        for (const QString &f : m_emulator->frames())
            if (!f.endsWith(QLatin1Char('$')) && !f.endsWith(QLatin1String("ZC")))
                list << f;
        return list;
    }

private slots:
    void initTestCase()
    {
        LogCapture::install();
        EmulatedBus::install();
    }

    void init()
    {
        TestEnvironment::instance()->resetConfig();
        // The dispenser tester's settings file is installed by hand where a tester is used.
        DispenserTesterFile::install();
        EmulatedBus::instance()->clear();
        // The bus has just dropped its devices, so a pointer kept here would dangle and stop
        // connected() from plugging in a new one.
        m_emulator = nullptr;
        LogCapture::clear();
    }

    void cleanup()
    {
        m_robot.reset();
        DispenserTesterFile::remove();
        EmulatedBus::instance()->clear();
        m_emulator = nullptr;
    }

    void factoryAndAvailability()
    {
        const QStringList models = Robot::models();
        for (const char *name : {"Dispenser Tester", "Dropwright Butte", "Dropwright Tarn"})
            QVERIFY2(models.contains(QLatin1String(name)), name);
        std::unique_ptr<Robot> butte(Robot::create(QStringLiteral("Dropwright Butte")));
        QVERIFY(qobject_cast<DropwrightButte *>(butte.get()));
        std::unique_ptr<Robot> tester(Robot::create(QStringLiteral("Dispenser Tester")));
        QVERIFY(qobject_cast<VudadadedAruzod *>(tester.get()));
        QCOMPARE(tester->axisMask(), int(AxisZ));
        QVERIFY(tester->isAvailable());
        // No emulator is plugged in during this test: being available says nothing about a
        // controller answering.
        QVERIFY(butte->isAvailable());
        // The tester's availability hangs on its settings file. The same object answers false
        // while the file is renamed and true once it is back, so the answer must not be cached.
        const QString file = DispenserTesterFile::path();
        const QString saved = file + QStringLiteral(".saved");
        QVERIFY(QFile::rename(file, saved));
        QVERIFY(!tester->isAvailable());
        QVERIFY(QFile::rename(saved, file));
        QVERIFY(tester->isAvailable());
    }

    // The step size is the lead divided by the microsteps per revolution, at 200 full steps: HIWIN
    // 1000 / (200 * 32) = 0.15625, IKO 4000 / (200 * 64) = 0.3125, and IKO with its own lead 2000
    // / 12800 = 0.15625.
    void connectCheck_data()
    {
        QTest::addColumn<int>("stageType");
        QTest::addColumn<Coordinate>("ikoMpr");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("micronsPerStep");
        // Left unset on purpose: connectCheck() then writes no ikoMpr and the default lead
        // applies.
        const Coordinate none;
        QTest::newRow("HIWIN") << 1 << none << "[HIWIN, 32 microsteps, 1000 microns-per-revolution]"
                               << 0.15625;
        QTest::newRow("IKO default lead")
            << 2 << none << "[IKO, 64 microsteps, 4000 microns-per-revolution]" << 0.3125;
        QTest::newRow("IKO own lead") << 2 << Coordinate(5000, 5000, 2000)
                                      << "[IKO, 64 microsteps, 2000 microns-per-revolution]" << 0.15625;
        // Both 0 and a number outside the known types fall back to HIWIN when connecting, rather
        // than failing the connect.
        QTest::newRow("unassigned as HIWIN")
            << 0 << none << "[HIWIN, 32 microsteps, 1000 microns-per-revolution]" << 0.15625;
        QTest::newRow("unknown number as HIWIN")
            << 7 << none << "[HIWIN, 32 microsteps, 1000 microns-per-revolution]" << 0.15625;
    }

    void connectCheck()
    {
        QFETCH(int, stageType);
        QFETCH(Coordinate, ikoMpr);
        QFETCH(QString, text);
        QFETCH(double, micronsPerStep);
        plugIn();
        // Only Z varies; X and Y keep the emulator's own type and serve as a constant, 5000 / (200
        // * 32) = 0.78125 um per step.
        m_emulator->axis(2).stageType = stageType;
        if (ikoMpr.isSet())
            Config::instance()->setValue(QStringLiteral("ikoMpr"), ikoMpr.toVariant());
        m_robot.reset(Robot::create(QStringLiteral("Dropwright Tarn")));
        QVERIFY(m_robot->connectHardware());
        QVERIFY(LogCapture::contains(QStringLiteral("Connected to serial port B @ 115200")));
        QVERIFY(LogCapture::contains(QStringLiteral("Checking motor X: [HIWIN, 32 microsteps, 5000 "
                                                    "microns-per-revolution] OK")));
        QVERIFY(LogCapture::contains(QStringLiteral("Checking motor Z: ") + text + QStringLiteral(" OK")));
        QCOMPARE(tarn()->micronsPerStep(), Coordinate(0.78125, 0.78125, micronsPerStep));
        // The resolution is that of Z, in steps per micrometre: 6.4 for a step of 0.15625 um, 3.2
        // for 0.3125 um.
        QCOMPARE(m_robot->resolution(), 1 / micronsPerStep);
        // X and Y get the same sequence except for d1 against d0, matching the opposite sign of
        // their motor counts in conversions_data().
        QCOMPARE(m_emulator->commands(0),
                 (QStringList{"p2", "Z2|", "g32", ":CL_enable1", "d1", "q0", "i50", "u400"}));
        QCOMPARE(m_emulator->commands(1),
                 (QStringList{"p2", "Z2|", "g32", ":CL_enable1", "d0", "q0", "i50", "u400"}));
        // Just type 2 is set to 64 microsteps; types 0, 1 and 7 end up with 32. A mismatch here
        // would scale every Z move by two.
        const QString microsteps = stageType == 2 ? QStringLiteral("g64") : QStringLiteral("g32");
        QCOMPARE(m_emulator->commands(2),
                 (QStringList{"p2", "Z2|", microsteps, ":CL_enable1", "d0", "u400"}));
        QVERIFY(m_robot->isPolling());
    }

    void missingMotorFailsTheConnect()
    {
        plugIn();
        // Y is the middle axis, so the test also shows that the check goes on after a failure
        // instead of stopping at the first one.
        m_emulator->axis(1).present = false;
        m_robot.reset(Robot::create(QStringLiteral("Dropwright Tarn")));
        QVERIFY(!m_robot->connectHardware());
        QVERIFY(LogCapture::contains(QStringLiteral("Checking motor Y: NO RESPONSE")));
        QVERIFY(LogCapture::contains(QStringLiteral("MOTOR(s) NOT FOUND")));
        // A failed check publishes no step sizes at all, not even for the motors that answered.
        QVERIFY(!tarn()->micronsPerStep().isSet());
        // Z was still checked.
        QVERIFY(m_emulator->commands(2).contains(QStringLiteral("u400")));
    }

    // The silent flag means nothing without an adapter, hence three rows and not four.
    void hardwareHoldsOnlyAConnectedRobot_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::addColumn<bool>("silent");
        QTest::newRow("controllers answer") << true << false;
        QTest::newRow("no adapter") << false << false;
        QTest::newRow("silent controllers") << true << true;
    }

    void hardwareHoldsOnlyAConnectedRobot()
    {
        QFETCH(bool, adapter);
        QFETCH(bool, silent);
        if (adapter)
            plugIn()->setSilent(silent);
        Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Dropwright Butte"));
        Hardware hardware;
        // The limit of 31000 ms leaves a little over 10 s for each of three controllers, so a
        // second attempt at a silent one would break it.
        const qint64 start = Clock::now();
        // initialize() must report failure and robot() must stay null whether the adapter is
        // absent or present but mute; callers can rely on a non-null robot having connected.
        const bool robot = adapter && !silent;
        QCOMPARE(hardware.initialize(1), robot);
        QCOMPARE(hardware.robot() != nullptr, robot);
        // One read time-out per controller at most.
        QVERIFY(Clock::now() - start <= 31000);
        if (robot)
            QCOMPARE(hardware.robot()->objectName(), QStringLiteral("Dropwright Butte"));
        if (silent)
            QVERIFY(LogCapture::contains(QStringLiteral("MOTOR(s) NOT FOUND")));
    }

    void dispenserTesterNeedsOnlyZ_data()
    {
        QTest::addColumn<bool>("zPresent");
        QTest::newRow("Z present") << true;
        QTest::newRow("Z absent") << false;
    }

    void dispenserTesterNeedsOnlyZ()
    {
        QFETCH(bool, zPresent);
        plugIn();
        m_emulator->axis(0).present = false;
        m_emulator->axis(1).present = false;
        m_emulator->axis(2).present = zPresent;
        m_robot.reset(Robot::create(QStringLiteral("Dispenser Tester")));
        QCOMPARE(m_robot->connectHardware(), zPresent);
        // Also holds for the failing row: with Z absent the tester does not go looking for it on
        // another controller.
        for (const QString &f : m_emulator->frames())
            QVERIFY2(f.startsWith(QLatin1Char('3')), qPrintable(f));
    }

    // Inputs are in micrometres. 10000 um/s / 0.78125 = 12800 steps/s. The ramp is derived from a
    // distance: 78.125 um is 100 steps and 781.25 um is 1000 steps, where the value has reached
    // its floor of 200.
    void velocityAndRamp_data()
    {
        QTest::addColumn<bool>("velocity");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("sent");
        QTest::newRow("10 mm/s on HIWIN X") << true << 10000.0 << "1o12800";
        QTest::newRow("ramp for 100 steps") << false << 78.125 << "1b721";
        QTest::newRow("ramp for 1000 steps floors") << false << 781.25 << "1b200";
    }

    void velocityAndRamp()
    {
        QFETCH(bool, velocity);
        QFETCH(double, value);
        QFETCH(QString, sent);
        QVERIFY(connected());
        if (velocity)
            m_robot->setAxisVelocity(value, 0);
        else
            m_robot->setAxisAcceleration(value, 0);
        // Compares the whole log, so a second frame, or one to another axis, fails too.
        QCOMPARE(m_emulator->frames(), QStringList{sent});
    }

    void dispenserTesterSendsNothingToAbsentAxes()
    {
        plugIn();
        m_emulator->axis(0).present = false;
        m_emulator->axis(1).present = false;
        QVERIFY(connected(QStringLiteral("Dispenser Tester")));
        // The time limit catches a wait for an absent axis even if the frame check below were to
        // miss it: one read time-out is far longer than a second.
        const qint64 start = Clock::now();
        m_robot->setMotionMode(Robot::PrintingMode);
        QVERIFY(Clock::now() - start < 1000);
        for (const QString &f : m_emulator->frames())
            QVERIFY2(f.startsWith(QLatin1Char('3')), qPrintable(f));
        // At a Z step of 0.15625 um, 25600 steps/s is 4 mm/s.
        QVERIFY(m_emulator->frames().contains(QStringLiteral("3o25600")));
    }

    void tuningTranscript()
    {
        QVERIFY(connected());
        // The half in X's gain shows the rounding: 5.5 goes out as 6 in ":CL_KI_s_Z6".
        m_robot->setProperty(QStringLiteral("positionModeIntegralGain"), Coordinate(5.5, 5, 10).toVariant());
        tarn()->updateTuning();
        // Each axis gets 18 commands: indexes 0 to 5 are its own gains, 6 to 17 the fixed ones.
        // Index 3 differs between X (0) and Y (200), which shows that gains are taken per axis.
        const QStringList x = m_emulator->commands(0);
        QCOMPARE(x.size(), 18);
        QCOMPARE(x.mid(0, 6), (QStringList{":CL_KP_s_Z300", ":CL_KI_s_Z6", ":CL_KD_s_Z300", ":CL_KP_css_Z0",
                                           ":CL_KI_css_Z0", ":CL_KD_css_Z0"}));
        QCOMPARE(x.at(6), QStringLiteral(":CL_KP_v_Z0"));
        QCOMPARE(x.at(17), QStringLiteral(":CL_KD_csv_N0"));
        QCOMPARE(m_emulator->commands(1).at(3), QStringLiteral(":CL_KP_css_Z200"));
        QCOMPARE(m_emulator->commands(2).at(0), QStringLiteral(":CL_KP_s_Z80"));
        // Gains for every axis first, then the fixed commands for every axis.
        QCOMPARE(m_emulator->frames().at(6), QStringLiteral("2:CL_KP_s_Z400"));
    }

    // The offset is added to the world value before scaling. X: (1000 + 1000) / 0.78125 = 2560. Y
    // is negated: -(500 + 2000) / 0.78125 = -3200. Z counts down from the top of its travel:
    // 320000 - (1000 + 3000) / 0.15625 = 294400.
    void conversions_data()
    {
        QTest::addColumn<Coordinate>("offset");
        QTest::addColumn<int>("axis");
        QTest::addColumn<double>("world");
        QTest::addColumn<double>("motor");
        const Coordinate none(0, 0, 0);
        const Coordinate offset(1000, 2000, 3000);
        // HIWIN X and Y 0.78125 um per step, HIWIN Z 0.15625 (travel 320000 steps).
        QTest::newRow("x") << none << 0 << 1000.0 << 1280.0;
        QTest::newRow("y against") << none << 1 << 1000.0 << -1280.0;
        QTest::newRow("z from the top") << none << 2 << 1000.0 << 313600.0;
        QTest::newRow("x offset") << offset << 0 << 1000.0 << 2560.0;
        QTest::newRow("y offset") << offset << 1 << 500.0 << -3200.0;
        QTest::newRow("z offset") << offset << 2 << 1000.0 << 294400.0;
    }

    void conversions()
    {
        QFETCH(Coordinate, offset);
        QFETCH(int, axis);
        QFETCH(double, world);
        QFETCH(double, motor);
        QVERIFY(connected());
        // Set after the connect, so the conversions must pick up a changed offset without
        // reconnecting.
        m_robot->setProperty(QStringLiteral("homePositionOffset"), offset.toVariant());
        // In steps: 384000 * 0.78125 um is 300 mm for X and Y, 320000 * 0.15625 um is 50 mm for Z.
        QCOMPARE(m_robot->travel(), Coordinate(384000, 384000, 320000));
        QCOMPARE(m_robot->worldToMotor(world, axis), motor);
        // The way back must undo both the sign and the offset, otherwise position reads would
        // disagree with the moves sent.
        QCOMPARE(m_robot->motorToWorld(motor, axis), world);
    }

    // Mask bits are 1 for X, 2 for Y and 4 for Z, so 5 is X and Z. A mask covering all axes is
    // started by one broadcast, a partial one by a start per axis. The fraction in 120000.4
    // exercises the rounding: 120000.4 / 0.78125 = 153600.512, sent as 153601.
    void moveEndsAtTheTarget_data()
    {
        QTest::addColumn<Coordinate>("target");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<Coordinate>("offset");
        const Coordinate none(0, 0, 0);
        QTest::newRow("all axes: one start for all")
            << Coordinate(120000.4, 80000, 12000) << 255 << QStringList{"*A"} << none;
        QTest::newRow("x only") << Coordinate(120000, 5000, 40000) << 1 << QStringList{"1A"} << none;
        QTest::newRow("x and z") << Coordinate(120000, 5000, 10000) << 5 << QStringList{"1A", "3A"} << none;
        QTest::newRow("with offset") << Coordinate(120000, 80000, 12000) << 255 << QStringList{"*A"}
                                     << Coordinate(1500, -2500, 3000);
    }

    void moveEndsAtTheTarget()
    {
        QFETCH(Coordinate, target);
        QFETCH(int, mask);
        QFETCH(QStringList, starts);
        QFETCH(Coordinate, offset);
        // Must be stored before connected(), which places the emulated counters through the same
        // conversion and would otherwise leave the robot away from home.
        Config::instance()->setValue(QStringLiteral("homePositionOffset"), offset.toVariant());
        QVERIFY(connected());
        m_robot->moveTo(target, mask);
        QVERIFY(m_robot->isMoving());
        // Every reply read: nothing is left to be taken for the answer to the next command.
        QCOMPARE(m_emulator->pendingBytes(), 0);
        // Uses the robot's own conversion; the numbers themselves are pinned down in
        // conversions(). What counts here is rounding, clamping and order.
        const Coordinate motor = m_robot->clampToPlaten(m_robot->toMotor(target));
        QStringList expected;
        for (int axis = 0; axis < 3; ++axis)
            if (mask & (1 << axis))
                expected << QStringLiteral("%1s%2").arg(axis + 1).arg(std::llround(motor[axis]));
        // Every target is loaded before the first start, so the axes set off together and none
        // starts towards an old target.
        expected << starts;
        QCOMPARE(moves(), expected);
        QVERIFY(settle());
        // Holds for axes outside the mask as well, because their target in the data rows equals
        // the home position they already stand at.
        for (int axis = 0; axis < 3; ++axis)
            QCOMPARE(m_emulator->axis(axis).counter(), double(std::llround(motor[axis])));
        // Rounding to whole steps costs at most half a step, about 0.39 um on X and Y, so 1 um is
        // enough tolerance.
        const Coordinate reached = m_robot->readPosition();
        for (int axis = 0; axis < 3; ++axis)
            QVERIFY2(std::abs(reached[axis] - target[axis]) <= 1, qPrintable(reached.toString()));
    }

    // The broadcast start answers once per controller of the model: the tester reads one line.
    void dispenserTesterBroadcastStart()
    {
        plugIn();
        m_emulator->axis(0).present = false;
        m_emulator->axis(1).present = false;
        QVERIFY(connected(QStringLiteral("Dispenser Tester")));
        const qint64 start = Clock::now();
        // Asks for all axes although only Z exists. Waiting for three answers to the broadcast
        // would run into a read time-out and break the limit of one second.
        m_robot->moveTo(Coordinate(0, 0, 20000), AxisAll);
        QVERIFY(Clock::now() - start < 1000);
        QCOMPARE(moves().last(), QStringLiteral("*A"));
        QCOMPARE(m_emulator->pendingBytes(), 0);
        QVERIFY(settle());
        // An exact comparison works because 20000 um is a whole number of Z steps, 128000 at
        // 0.15625 um.
        QCOMPARE(m_robot->readPosition().z, 20000.0);
    }

    void limitStopsEverythingAndResyncs()
    {
        QVERIFY(connected());
        // X's far switch lies inside the platen: the move runs into it.
        m_emulator->axis(0).length = 60000;
        // The target is 256000 steps while the counter starts at 6400, far more than the 40000
        // steps left between the placed 20000 and the switch at 60000.
        m_robot->goTo(Coordinate(200000, 5000, 40000), true);
        m_emulator->clearFrames();
        // onTimeout() is the poll, called by hand so that recovery happens at a known point. The
        // count bounds the wait to 2000 * 50 ms = 100 s if the limit is never noticed.
        for (int i = 0;
             i < 2000 && !LogCapture::contains(QStringLiteral("Hit limit on motor X. Attempting recovery."));
             ++i) {
            m_robot->onTimeout();
            Clock::sleep(50);
        }
        QVERIFY(LogCapture::contains(QStringLiteral("Hit limit on motor X. Attempting recovery.")));
        const QStringList frames = m_emulator->frames();
        const int stop = frames.indexOf(QStringLiteral("1S"));
        // Above zero, not just found: the poll's own queries come before the first stop.
        QVERIFY(stop > 0);
        // All three axes are stopped, not just the one at its limit, and only then is X's counter
        // read; read earlier, it could still be changing.
        QCOMPARE(frames.mid(stop, 4), (QStringList{"1S", "2S", "3S", "1ZC"}));
        // The count just read is written back unchanged, so recovery keeps the position and X does
        // not count as being at its missed target.
        const double counter = m_emulator->axis(0).counter();
        QCOMPARE(frames.at(stop + 4), QStringLiteral("1D%1").arg(counter));
        QCOMPARE(m_emulator->axis(0).physical, 60000.0);
        // The next poll sees the robot stopped.
        m_robot->onTimeout();
        QVERIFY(!m_robot->isMoving());
    }

    void stopSendsStopToEachAxis()
    {
        QVERIFY(connected());
        m_robot->goTo(Coordinate(200000, 200000, 10000), true);
        // Drops the frames of the move, leaving nothing but what stopMotors() sends: one stop per
        // axis and no broadcast.
        m_emulator->clearFrames();
        m_robot->stopMotors();
        QCOMPARE(m_emulator->frames(), (QStringList{"1S", "2S", "3S"}));
        for (int axis = 0; axis < 3; ++axis)
            QVERIFY(!m_emulator->axis(axis).isMoving());
    }

    void needsHoming_data()
    {
        QTest::addColumn<int>("unreferenced");
        // -1 matches no axis index, so every axis is marked as referenced.
        QTest::newRow("all referenced") << -1;
        QTest::newRow("y not") << 1;
        QTest::newRow("z not") << 2;
    }

    void needsHoming()
    {
        QFETCH(int, unreferenced);
        QVERIFY(connected());
        for (int axis = 0; axis < 3; ++axis)
            m_emulator->axis(axis).referenced = axis != unreferenced;
        // One unreferenced axis is enough to require homing.
        QCOMPARE(m_robot->needsHoming(), unreferenced >= 0);
        // A reply naming another controller does not count.
        m_emulator->axis(0).garbled.insert(QStringLiteral(":is_referenced"), "2:is_referenced+1");
        // Matters most for the row with all axes referenced: the answer flips to true, because X's
        // reply carries the prefix of controller 2 and is not accepted as a yes.
        QVERIFY(m_robot->needsHoming());
    }

    // A position reply that is missing or not a number never reads as 0.
    void deadPositionReplyKeepsTheLastPosition()
    {
        QVERIFY(connected());
        const Coordinate before = m_robot->readPosition();
        // Guards the comparison below: had the first read been 0 already, an unchanged value would
        // prove nothing.
        QVERIFY(std::abs(before.x - 5000) < 1);
        m_emulator->axis(0).garbled.insert(QStringLiteral("ZC"), "1ZC?");
        LogCapture::clear();
        const Coordinate after = m_robot->readPosition();
        QCOMPARE(after.x, before.x);
        QVERIFY(LogCapture::contains(QStringLiteral("No valid position from motor X (reply \"1ZC?\")")));
    }

    // Types 0 and 5 are reported as unknown here, although connecting quietly treats an unassigned
    // or unlisted type as HIWIN. The tester has no Y, so a Y type of 0 must not be reported for
    // it.
    void unknownStageTypes_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("yType");
        QTest::addColumn<bool>("unknown");
        QTest::newRow("all known") << "Dropwright Tarn" << 2 << false;
        QTest::newRow("y unassigned") << "Dropwright Tarn" << 0 << true;
        QTest::newRow("y beyond the table") << "Dropwright Tarn" << 5 << true;
        QTest::newRow("tester ignores x and y") << "Dispenser Tester" << 0 << false;
    }

    void unknownStageTypes()
    {
        QFETCH(QString, model);
        QFETCH(int, yType);
        QFETCH(bool, unknown);
        plugIn();
        m_emulator->axis(1).stageType = yType;
        if (model == QLatin1String("Dispenser Tester")) {
            m_emulator->axis(0).present = false;
            m_emulator->axis(1).present = false;
        }
        // Asked of a robot that is not connected.
        std::unique_ptr<Robot> robot(Robot::create(model));
        const qint64 start = Clock::now();
        QCOMPARE(robot->hasUnknownStageType(), unknown);
        QVERIFY(Clock::now() - start < 1000);
        QCOMPARE(LogCapture::contains(QStringLiteral("Y motor has unknown stage type")), unknown);
        // The query opens the port by itself and has to close it again, or a later connect would
        // find it in use.
        QVERIFY(!m_emulator->isOpen());
        // The tester sends exactly one stage-type query, to Z.
        if (model == QLatin1String("Dispenser Tester"))
            QCOMPARE(m_emulator->frames(), QStringList{QStringLiteral("3Z2|")});
    }

    // Having no adapter to ask counts as "nothing unknown", so false here does not prove that the
    // types are known.
    void hasUnknownStageTypeWithoutAdapter()
    {
        std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Dropwright Tarn")));
        QVERIFY(!robot->hasUnknownStageType());
    }

    void assignStageType()
    {
        plugIn();
        m_emulator->axis(1).stageType = 0;
        std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Dropwright Tarn")));
        // The axis index is zero-based while controllers count from one, so axis 1 is addressed as
        // 2.
        robot->assignStageType(1, 2);
        QCOMPARE(m_emulator->axis(1).stageType, 2);
        // The last frame is the stage-type query used in the connect check: the type is read back
        // after storing, and the failure test below depends on that.
        QCOMPARE(m_emulator->frames(), (QStringList{"2P2", "2>2", "2Z2|"}));
        QVERIFY(LogCapture::contains(QStringLiteral("Assigning stage type 'IKO' to Y motor.")));
        QVERIFY(!m_emulator->isOpen());
    }

    void assignStageTypeFailures_data()
    {
        QTest::addColumn<bool>("adapter");
        QTest::addColumn<QString>("error");
        QTest::newRow("no adapter") << false << "Could not connect to controller.";
        QTest::newRow("type not stored") << true << "Motor did not correctly set address.";
    }

    void assignStageTypeFailures()
    {
        QFETCH(bool, adapter);
        QFETCH(QString, error);
        // With the storing command muted, the read-back still gives the old type, and that
        // mismatch raises the error.
        if (adapter)
            plugIn()->axis(0).muted.insert(QStringLiteral(">2"));
        std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Dropwright Tarn")));
        QString thrown;
        // Failures arrive as a thrown QString, not as a return value. If nothing is thrown the
        // text stays empty and the comparison fails.
        try {
            robot->assignStageType(0, 2);
        } catch (const QString &text) {
            thrown = text;
        }
        QCOMPARE(thrown, error);
        // The port must be closed on the error path as well.
        if (adapter)
            QVERIFY(!m_emulator->isOpen());
    }

    void migrateAddsTheGainKeys()
    {
        Config *root = Config::instance();
        // The per-axis keys in the root configuration are gathered into one coordinate on the
        // robot. Z has no key here and becomes 0, not an unset value.
        root->setValue(QStringLiteral("cascadingPositionModeProportionalGainForX"), 1);
        root->setValue(QStringLiteral("cascadingPositionModeProportionalGainForY"), 2);
        std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Dropwright Tarn")));
        robot->migrateSettings();
        QCOMPARE(
            Coordinate::fromVariant(robot->property(QStringLiteral("cascadingPositionModeProportionalGain"))),
            Coordinate(1, 2, 0));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after it
// for the test to link.
VELLACOR_TEST_MAIN(TestTarnRobot)
#include "tst_tarnrobot.moc"
