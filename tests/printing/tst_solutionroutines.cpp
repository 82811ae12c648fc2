// The solution-handling routines on the recording robot and the emulated electronics board.
#include "clock.h"
#include "config.h"
#include "electronicsemulator.h"
#include "printfixture.h"
#include "runningprogress.h"
#include "project.h"
#include "robot.h"
#include "scriptedprogress.h"
#include "solution.h"
#include "solutionroutines.h"
#include "testenvironment.h"

#include <QtTest>

#include <cmath>

namespace {

// The log lines expected in goToSolutionMoves and rinseCycles spell these three numbers out, so a
// change here has to be made there too.
const Coordinate Well(200000, 40000, 2000);

// The amplitude codes and frequencies (Hz, type-1 clock: 32 counts per hertz) the board was
// sent while its relay was on the waveform.
struct Drive
{
    QVector<int> codes;
    QVector<double> frequencies;
};

// Replays the recorded writes in order and keeps only what was sent between a "g" and the next
// "i", so values set up before the relay switches are left out.
Drive waveformDrive(const ElectronicsEmulator *board)
{
    Drive drive;
    bool waveform = false;
    // The first byte and the length together tell a write's kind. An amplitude is two bytes, high
    // byte first: 08 00 gives 2048. A frequency is four bytes divided by 32: 14720000 gives 460000
    // Hz. The quint8 casts come before the shifts because a plain char may be signed, and a byte
    // above 7F would then fill the upper bits with ones.
    for (const QByteArray &w : board->writes()) {
        if (w == "g")
            waveform = true;
        else if (w == "i")
            waveform = false;
        else if (waveform && w.size() == 3 && w[0] == 'w')
            drive.codes << ((quint8(w[1]) << 8) | quint8(w[2]));
        else if (waveform && w.size() == 5 && w[0] == 'F')
            drive.frequencies << ((quint32(quint8(w[1])) << 24) | (quint8(w[2]) << 16) | (quint8(w[3]) << 8) |
                                  quint8(w[4])) /
                                     32.0;
    }
    return drive;
}

// The targets as text in the order they were asked for, so a whole route can be compared with one
// QCOMPARE.
QStringList moves(const ProbedRobot *robot)
{
    QStringList list;
    for (const auto &m : robot->moves)
        list << m.target.toString();
    return list;
}

} // namespace

// QtTest runs the private slots in the order declared here and pairs a slot with its table by the
// _data suffix. Since the class has Q_OBJECT and lives in a .cpp, the .moc file must stay included
// at the end.
class TestSolutionRoutines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    // Runs before each data row as well as each plain slot, so the log counts below see the lines
    // of one row only.
    void init() { LogCapture::clear(); }
    void targets();
    void goToSolutionMoves();
    void emptySpraysThenRises();
    void emptyReportsFailedSpray();
    void sprayNeedsADrive_data();
    void sprayNeedsADrive();
    void reloadDwell_data();
    void reloadDwell();
    void rinseCycles();
    void timedStepsCountDown();
    void waits_data();
    void waits();
};

void TestSolutionRoutines::targets()
{
    PrintFixture fx;
    Solution *both = fx.addSolution("both", Well);
    // A well at the origin is set beside the place given to addSolution, and the target has to
    // remain that place.
    both->setWell(Coordinate(0, 0, 0));
    QCOMPARE(solutionTarget(both), Well);
    Solution *none = fx.project()->createSolution();
    QVERIFY(!solutionTarget(none).isSet());
    // The name is set so that the refusal can be recognised by it, both in the log and in the last
    // error.
    none->setProperty("name", QStringLiteral("lost"));
    fx.project()->addSolution(none);
    ScriptedProgress progress;
    QVERIFY(!goToSolution(none, &progress));
    QVERIFY(LogCapture::containsMatch(QRegularExpression("^SOLUTION HAS NO TARGET: lost")));
    // Nothing happens where the head stands: no move, no spray, no dwell.
    fx.board()->clearTraffic();
    const qint64 before = Clock::now();
    QVERIFY(!reloadSolution(none, &progress));
    QVERIFY(!emptySolution(none, &progress));
    QVERIFY(!rinseSolution(none, &progress));
    // The moves were not cleared after goToSolution above, so this covers its refusal as well as
    // the three routines'.
    QVERIFY(fx.robot()->moves.isEmpty());
    QCOMPARE(fx.board()->commandCount('g'), 0);
    QVERIFY(Clock::now() - before < 100);
    QVERIFY(lastSolutionRoutineError().startsWith("SOLUTION HAS NO TARGET: lost"));
}

void TestSolutionRoutines::goToSolutionMoves()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well);
    ScriptedProgress progress;
    QVERIFY(goToSolution(s, &progress));
    const double safe = fx.robot()->safePickupHeight();
    // Lift, cross, descend: the head first rises over the place it starts from, crosses at the
    // safe height and comes down only over the well. The list is compared whole and in order, so
    // an extra or swapped leg fails too.
    QCOMPARE(moves(fx.robot()), QStringList({Coordinate(10000, 20000, safe).toString(),
                                             Coordinate(Well.x, Well.y, safe).toString(), Well.toString()}));
    QCOMPARE(progress.text(), QStringLiteral("Going to solution S..."));
    QVERIFY(LogCapture::contains("GOING TO SOLUTION: S (200000,40000,2000)"));

    // A lift that never arrives: the routine fails there and nothing travels across low.
    fx.robot()->place(Coordinate(10000, 20000, 1000));
    // The trip above crossed in x and y; its moves would fail the mask check in the loop below.
    fx.robot()->moves.clear();
    fx.robot()->stalledAxes = AxisZ;
    RunningProgress running(100);
    // Called through reloadSolution, so the failed lift also has to come back through the routine
    // that wanted the travel.
    QVERIFY(!reloadSolution(s, &running));
    QCOMPARE(fx.robot()->readPosition(), Coordinate(10000, 20000, 1000));
    for (const ProbedRobot::Move &m : fx.robot()->moves)
        QVERIFY2(m.mask == AxisZ, qPrintable(m.target.toString()));
    QVERIFY(fx.robot()->stops > 0);
}

void TestSolutionRoutines::emptySpraysThenRises()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"empty_time", 20.0}});
    ScriptedProgress progress;
    const qint64 before = Clock::now();
    QVERIFY(emptySolution(s, &progress));
    // Only a lower bound, since the trip to the well may add to the 20 s of spraying.
    QVERIFY(Clock::now() - before >= 20000);
    QVERIFY(LogCapture::contains("EMPTY: 20"));
    QCOMPARE(fx.robot()->readPosition(), Coordinate(Well.x, Well.y, fx.robot()->safePickupHeight()));
    // The spraying drive of a fresh install, 10 V at 460 kHz swept by 20 kHz steps, not 0 V.
    const Drive drive = waveformDrive(fx.board());
    // value(0) yields 0 when no amplitude was recorded, so a missing write fails the comparison
    // instead of reading past the end.
    QCOMPARE(drive.codes.value(0), 2048);
    QVERIFY(drive.frequencies.size() > 1);
    QCOMPARE(drive.frequencies.first(), 460000.0);
    // Two 20 kHz steps to either side: 460000 + 40000 and 460000 - 40000.
    QVERIFY(drive.frequencies.contains(500000.0) && drive.frequencies.contains(420000.0));
}

void TestSolutionRoutines::sprayNeedsADrive_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("0 V") << "sprayingVoltage" << QVariant(0.0);
    // NaN makes every ordered comparison false, so a check for "zero or less" alone would let it
    // through.
    QTest::newRow("voltage not a number") << "sprayingVoltage" << QVariant(std::nan(""));
    // A store edited by hand: the text is read as the number it holds.
    QTest::newRow("voltage text") << "sprayingVoltage" << QVariant(QStringLiteral("0"));
    QTest::newRow("0 Hz") << "sprayingFrequency" << QVariant(0);
    // Infinity is greater than zero, so it has to be refused for not being finite.
    QTest::newRow("infinite frequency") << "sprayingFrequency" << QVariant(HUGE_VAL);
}

// Emptying with a spray that would not spray leaves the solution in the dispenser: it fails,
// before the waveform is switched on, and the head stays in the waste well.
void TestSolutionRoutines::sprayNeedsADrive()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"empty_time", 2.0}});
    PrintFixture::setOption(key, value);
    ScriptedProgress progress;
    // Leaves only the traffic of the call below, so the count of 'g' speaks for this spray alone.
    fx.board()->clearTraffic();
    QVERIFY(!emptySolution(s, &progress));
    QVERIFY(LogCapture::containsMatch(QRegularExpression("^SPRAY REFUSED: ")));
    QVERIFY(LogCapture::contains("EMPTY FAILED: S"));
    QCOMPARE(fx.board()->commandCount('g'), 0);
    QCOMPARE(fx.robot()->readPosition(), Well);
}

void TestSolutionRoutines::emptyReportsFailedSpray()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"empty_time", 2.0}});
    // Here the drive options are left alone and the board stops answering, so the failure comes
    // from the exchange with it and not from the check of voltage and frequency.
    fx.board()->setSilent(true);
    ScriptedProgress progress;
    QVERIFY(!emptySolution(s, &progress));
    // Not raised: the routine stops where the spray failed.
    QCOMPARE(fx.robot()->readPosition(), Well);
}

// Times go in as seconds and the bounds are milliseconds. Mix and dwell add up: 2 s and 1 s give
// at least 3000. The upper bounds catch a dwell that runs twice or a zero that is taken for a
// wait.
void TestSolutionRoutines::reloadDwell_data()
{
    QTest::addColumn<double>("reloadTime");
    QTest::addColumn<double>("mixTime");
    QTest::addColumn<qint64>("minimum");
    QTest::addColumn<qint64>("maximum");
    QTest::newRow("10 s, no mix") << 10.0 << 0.0 << qint64(10000) << qint64(10100);
    QTest::newRow("0 s is no wait") << 0.0 << 0.0 << qint64(0) << qint64(50);
    QTest::newRow("1 s after a 2 s mix") << 1.0 << 2.0 << qint64(3000) << qint64(3200);
}

void TestSolutionRoutines::reloadDwell()
{
    QFETCH(double, reloadTime);
    QFETCH(double, mixTime);
    QFETCH(qint64, minimum);
    QFETCH(qint64, maximum);
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"reload_time", reloadTime}, {"mix_time", mixTime}});
    ScriptedProgress progress;
    fx.board()->clearTraffic();
    const qint64 before = Clock::now();
    QVERIFY(reloadSolution(s, &progress));
    const qint64 took = Clock::now() - before;
    QVERIFY2(took >= minimum && took <= maximum, qPrintable(QString::number(took)));
    // One mix in the row that asks for 2 s, none in the two rows with mix time 0.
    QCOMPARE(LogCapture::count("MIX: 2"), mixTime == 2.0 ? 1 : 0);
    QCOMPARE(fx.robot()->readPosition().z, fx.robot()->safePickupHeight());
}

void TestSolutionRoutines::timedStepsCountDown()
{
    // The reload's dwell and the empty's spray (the plate dock's Empty) show what they wait
    // for with the seconds left, and fill the bar as their time passes.
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"reload_time", 3.0}, {"empty_time", 2.0}, {"mix_time", 0.0}});
    // Looks only at calls whose maximum is 1000 and skips the rest. A bar that steps back fails,
    // and so does one never filled, because last then stays at -1.
    auto barFills = [](const ScriptedProgress &progress) {
        int last = -1;
        for (const auto &call : progress.progressCalls()) {
            if (call.second != 1000)
                continue;
            if (call.first < last)
                return false;
            last = call.first;
        }
        // The last poll may come a moment before the end.
        return last >= 950;
    };
    {
        // Each routine gets its own progress: the bar starts again with the second one, which
        // barFills would take for a step back.
        ScriptedProgress progress;
        QVERIFY(reloadSolution(s, &progress));
        const QStringList texts = progress.texts();
        for (const char *text :
             {"Reloading S... 3 s left", "Reloading S... 2 s left", "Reloading S... 1 s left"})
            QVERIFY2(texts.contains(QLatin1String(text)), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(barFills(progress));
    }
    {
        ScriptedProgress progress;
        QVERIFY(emptySolution(s, &progress));
        const QStringList texts = progress.texts();
        for (const char *text : {"Emptying into S... 2 s left", "Emptying into S... 1 s left"})
            QVERIFY2(texts.contains(QLatin1String(text)), qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(barFills(progress));
    }
}

void TestSolutionRoutines::rinseCycles()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"rinse_cycles", 3}, {"reload_time", 1.0}, {"empty_time", 1.0}});
    ScriptedProgress progress;
    QVERIFY(rinseSolution(s, &progress));
    QVERIFY(LogCapture::contains("RINSE: S (200000,40000,2000)"));
    // Three rounds with two visits each, and both visits name S.
    QCOMPARE(LogCapture::count("GOING TO SOLUTION: S (200000,40000,2000)"), 6); // rinse and waste each round
    QCOMPARE(LogCapture::count("EMPTY: 1"), 3);

    // Cancelled during the soak: the rinse ends and reports it.
    ScriptedProgress cancelling;
    // Counted in polls and not in time, so the cancel falls at the same point of the routine in
    // each run.
    cancelling.cancelAfterPolls(20);
    QVERIFY(!rinseSolution(s, &cancelling));
}

void TestSolutionRoutines::waits_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("withProgress");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("0.25 s without progress") << 0.25 << false << qint64(250);
    QTest::newRow("0 is no wait") << 0.0 << true << qint64(0);
    // With no progress there is nobody who could end an open wait, so a negative time returns at
    // once.
    QTest::newRow("negative without progress") << -1.0 << false << qint64(0);
    QTest::newRow("2 s") << 2.0 << true << qint64(2000);
}

void TestSolutionRoutines::waits()
{
    QFETCH(double, seconds);
    QFETCH(bool, withProgress);
    QFETCH(qint64, expected);
    ScriptedProgress progress;
    const qint64 before = Clock::now();
    QVERIFY(waitSeconds(seconds, withProgress ? &progress : nullptr));
    // Clock::now() counts milliseconds, and the comparison is exact: 0.25 s has to take 250, with
    // nothing added by polling.
    QCOMPARE(Clock::now() - before, expected);

    // A negative time with a progress waits for the operator.
    ScriptedProgress cancelling;
    // Nothing but the cancel ends this wait. It does not depend on the row and is repeated with
    // each.
    cancelling.cancelAfterPolls(5);
    QVERIFY(!waitSeconds(-1, &cancelling));
}

VELLACOR_TEST_MAIN(TestSolutionRoutines)
#include "tst_solutionroutines.moc"
