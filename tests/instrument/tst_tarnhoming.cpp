// Homing of the Tarn family on emulated controllers with reference and limit switches: the
// command order per axis, the reversal of an axis that runs away, the dispenser tester's Z-only
// run, and the bounds: a broken switch, a dead status reply and a cancelled run all end.

#include "clock.h"
#include "dispensertesterfile.h"
#include "dropwrighttarn.h"
#include "emulatedbus.h"
#include "pollingprogress.h"
#include "scriptedprogress.h"
#include "tarnemulator.h"
#include "testenvironment.h"

#include <memory>

namespace {
// The commands of one controller without the status and position queries and the tuning.
QStringList motion(const QStringList &commands)
{
    QStringList list;
    for (const QString &c : commands)
        if (c != QLatin1String("$") && c != QLatin1String("ZC") && !c.startsWith(QLatin1Char(':')))
            list << c;
    return list;
}
} // namespace

class TestTarnHoming : public QObject
{
    Q_OBJECT

private:
    TarnEmulator *m_emulator = nullptr;
    std::unique_ptr<Robot> m_robot;

    Robot *connected(const QString &model = QStringLiteral("Dropwright Tarn"))
    {
        m_robot.reset(Robot::create(model));
        if (!m_robot->connectHardware())
            return nullptr;
        m_emulator->clearFrames();
        return m_robot.get();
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
        m_emulator = EmulatedBus::instance()->add(std::make_unique<TarnEmulator>());
        // HIWIN stages: X and Y 384000 steps of platen, Z 320000.
        m_emulator->axis(2).length = 330000;
        m_emulator->place(0, 100000, 1234);
        m_emulator->place(1, 150000, -777);
        m_emulator->place(2, 100000, 5000);
        LogCapture::clear();
    }

    void cleanup()
    {
        m_robot.reset();
        DispenserTesterFile::remove();
        EmulatedBus::instance()->clear();
    }

    void homesEveryAxisToZero()
    {
        QVERIFY(connected());
        QVERIFY(m_robot->needsHoming());
        m_emulator->clearFrames();
        ScriptedProgress progress;
        m_robot->home(&progress);

        QCOMPARE(progress.texts(),
                 (QStringList{"Updating tuning parameters...", "Homing Z axis...", "Homing XY axis..."}));
        QCOMPARE(progress.progressCalls(), (QVector<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
        for (int axis = 0; axis < 3; ++axis) {
            const TarnEmulator::Axis &a = m_emulator->axis(axis);
            QVERIFY(a.referenced);
            QCOMPARE(a.counter(), 0.0);
            // Zeroed just off the reference switch.
            QCOMPARE(a.physical, a.releaseMargin);
            QVERIFY(!a.isMoving());
        }
        QVERIFY(!m_robot->needsHoming());
        QCOMPARE(m_robot->motionMode(), int(Robot::ManualMode));
        QVERIFY(m_robot->isPolling());

        // Z alone first: reference run, back off, position mode at zero.
        QCOMPARE(motion(m_emulator->commands(2)),
                 (QStringList{"D0", "p4", "d0", "i50", "o25600", "A",    "S",   "D0", "d1",     "p3",
                              "A",  "p2", "D0", "s0",  "o32000", "b200", "i50", "A",  "o32000", "b200"}));
        // Then X and Y together (velocities of the manual mode after Z and again at the end).
        QCOMPARE(motion(m_emulator->commands(0)),
                 (QStringList{"D0", "o38400", "b200", "i50", "d1",     "p3",   "A",  "D0",  "d0",
                              "p4", "o12800", "i50",  "A",   "S",      "D0",   "d1", "i75", "p3",
                              "A",  "p2",     "D0",   "s",   "o38400", "b200", "A"}));
        QCOMPARE(motion(m_emulator->commands(1)),
                 (QStringList{"D0", "o38400", "b200", "i50", "d0",     "p3",   "A",  "D0",  "d1",
                              "p4", "o12800", "i50",  "A",   "S",      "D0",   "d0", "i75", "p3",
                              "A",  "p2",     "D0",   "s",   "o38400", "b200", "A"}));
        // Tuning comes first of all.
        QVERIFY(m_emulator->frames().first().startsWith(QLatin1String("1:CL_KP_s_Z")));
    }

    // An axis pressed against its far switch cannot back off "away from the reference" in the
    // first step and is still running after the settling time: it is sent the other way.
    void runawayAxisIsReversed_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<QString>("reverse");
        QTest::newRow("x") << 0 << "d0";
        QTest::newRow("y") << 1 << "d1";
    }

    void runawayAxisIsReversed()
    {
        QFETCH(int, axis);
        QFETCH(QString, reverse);
        const int other = 1 - axis;
        m_emulator->place(axis, m_emulator->axis(axis).length + 500, 0);
        QVERIFY(connected());
        ScriptedProgress progress;
        m_robot->home(&progress);
        const QStringList runaway = motion(m_emulator->commands(axis));
        const int firstRun = runaway.indexOf(QStringLiteral("p3"));
        const int reference = runaway.indexOf(QStringLiteral("p4"));
        QVERIFY(firstRun > 0 && reference > firstRun);
        QCOMPARE(runaway.mid(firstRun + 3, 5), (QStringList{"S", "D0", reverse, "p3", "A"}));
        // The other axis is zeroed once more.
        const QStringList still = motion(m_emulator->commands(other));
        QCOMPARE(still.mid(still.indexOf(QStringLiteral("p3")) + 2, 2), (QStringList{"D0", "D0"}));
        for (int a = 0; a < 3; ++a) {
            QVERIFY(m_emulator->axis(a).referenced);
            QCOMPARE(m_emulator->axis(a).counter(), 0.0);
        }
        QVERIFY(!LogCapture::containsMatch(QRegularExpression(QStringLiteral("Homing (failed|cancelled)"))));
    }

    void axesThatSettleAreNotReversed()
    {
        // X starts on its reference switch and backs off it within the settling time.
        m_emulator->place(0, -50, 0);
        QVERIFY(connected());
        ScriptedProgress progress;
        m_robot->home(&progress);
        for (int axis = 0; axis < 2; ++axis) {
            const QStringList list = motion(m_emulator->commands(axis));
            const int firstRun = list.indexOf(QStringLiteral("p3"));
            QCOMPARE(list.mid(firstRun, 4), (QStringList{"p3", "A", "D0", axis == 0 ? "d0" : "d1"}));
        }
        QCOMPARE(m_emulator->axis(0).counter(), 0.0);
    }

    void dispenserTesterHomesZOnly()
    {
        m_emulator->axis(0).present = false;
        m_emulator->axis(1).present = false;
        QVERIFY(connected(QStringLiteral("Dispenser Tester")));
        ScriptedProgress progress;
        m_robot->home(&progress);
        for (const QString &f : m_emulator->frames())
            QVERIFY2(f.startsWith(QLatin1Char('3')), qPrintable(f));
        QCOMPARE(motion(m_emulator->commands(2)).first(), QStringLiteral("D0"));
        QVERIFY(m_emulator->axis(2).referenced);
        QCOMPARE(m_emulator->axis(2).counter(), 0.0);
        QCOMPARE(progress.texts().last(), QStringLiteral("Homing Z axis..."));
        QVERIFY(!m_robot->needsHoming());
        QVERIFY(m_robot->isPolling());
    }

    void noPollWhileHoming()
    {
        QVERIFY(connected());
        QVERIFY(m_robot->isPolling());
        PollingProgress progress(m_robot.get());
        m_robot->home(&progress);
        QCOMPARE(progress.polls, 0);
        QVERIFY(!m_robot->needsHoming());
        QVERIFY(m_robot->isPolling());
    }

    // A switch that never closes or a status that never comes: homing ends within the time the
    // axis needs to cross the platen twice at its reference velocity (plus 10 s), and says so.
    void homingIsBounded_data()
    {
        QTest::addColumn<bool>("deadStatus");
        QTest::newRow("broken switch") << false;
        QTest::newRow("no status reply") << true;
    }

    void homingIsBounded()
    {
        QFETCH(bool, deadStatus);
        QVERIFY(connected());
        if (deadStatus)
            m_emulator->axis(2).muted.insert(QStringLiteral("$"));
        else
            m_emulator->axis(2).brokenSwitch = true;
        ScriptedProgress progress;
        const qint64 start = Clock::now();
        m_robot->home(&progress);
        const qint64 elapsed = Clock::now() - start;
        // Z: 50 mm at 4 mm/s, twice, plus 10 s; a dead reply may overrun by one read time-out.
        QVERIFY2(elapsed >= 35000 && elapsed <= 35000 + 11000, qPrintable(QString::number(elapsed)));
        QVERIFY(LogCapture::contains(
            QStringLiteral("Homing failed: the Z axis did not reach its reference switch "
                           "within 35 s; motors stopped.")));
        QVERIFY(!m_emulator->axis(2).isMoving());
        QCOMPARE(m_emulator->frames().last(), QStringLiteral("3S"));
        QVERIFY(!m_emulator->commands(0).contains(QStringLiteral("p4")));
        QVERIFY(m_robot->needsHoming());
    }

    void homingCanBeCancelled()
    {
        QVERIFY(connected());
        ScriptedProgress progress;
        progress.cancelAfterPolls(20);
        m_robot->home(&progress);
        QVERIFY(LogCapture::contains(QStringLiteral("Homing cancelled; motors stopped.")));
        for (int axis = 0; axis < 3; ++axis)
            QVERIFY(!m_emulator->axis(axis).isMoving());
        QVERIFY(m_robot->needsHoming());
    }
};

VELLACOR_TEST_MAIN(TestTarnHoming)
#include "tst_tarnhoming.moc"
