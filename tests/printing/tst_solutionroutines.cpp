// The solution-handling routines on the recording robot and the emulated electronics board.
#include "clock.h"
#include "electronicsemulator.h"
#include "printfixture.h"
#include "project.h"
#include "robot.h"
#include "scriptedprogress.h"
#include "solution.h"
#include "solutionroutines.h"
#include "testenvironment.h"

#include <QtTest>

namespace {

const Coordinate Well(200000, 40000, 2000);

QStringList moves(const ProbedRobot *robot)
{
    QStringList list;
    for (const auto &m : robot->moves)
        list << m.target.toString();
    return list;
}

} // namespace

class TestSolutionRoutines : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void init() { LogCapture::clear(); }
    void targets();
    void goToSolutionMoves();
    void emptySpraysThenRises();
    void emptyReportsFailedSpray();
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
    both->setWell(Coordinate(0, 0, 0));
    QCOMPARE(solutionTarget(both), Well);
    Solution *none = fx.project()->createSolution();
    QVERIFY(!solutionTarget(none).isSet());
    ScriptedProgress progress;
    QVERIFY(goToSolution(none, &progress));
    QVERIFY(fx.robot()->moves.isEmpty());
    QVERIFY(LogCapture::containsMatch(QRegularExpression("^SOLUTION HAS NO TARGET: ")));
    delete none;
}

void TestSolutionRoutines::goToSolutionMoves()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well);
    ScriptedProgress progress;
    QVERIFY(goToSolution(s, &progress));
    const double safe = fx.robot()->safePickupHeight();
    QCOMPARE(moves(fx.robot()), QStringList({Coordinate(10000, 20000, safe).toString(),
                                             Coordinate(Well.x, Well.y, safe).toString(), Well.toString()}));
    QCOMPARE(progress.text(), QStringLiteral("Going to solution S..."));
    QVERIFY(LogCapture::contains("GOING TO SOLUTION: S (200000,40000,2000)"));
}

void TestSolutionRoutines::emptySpraysThenRises()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"empty_time", 20.0}});
    ScriptedProgress progress;
    const qint64 before = Clock::now();
    QVERIFY(emptySolution(s, &progress));
    QVERIFY(Clock::now() - before >= 20000);
    QVERIFY(LogCapture::contains("EMPTY: 20"));
    QCOMPARE(fx.robot()->readPosition(), Coordinate(Well.x, Well.y, fx.robot()->safePickupHeight()));
    QVERIFY(fx.board()->commandCount('F') > 1); // the spray sweeps the frequency
}

void TestSolutionRoutines::emptyReportsFailedSpray()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"empty_time", 2.0}});
    fx.board()->setSilent(true);
    ScriptedProgress progress;
    QVERIFY(!emptySolution(s, &progress));
    // Not raised: the routine stops where the spray failed.
    QCOMPARE(fx.robot()->readPosition(), Well);
}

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
    QCOMPARE(LogCapture::count("MIX: 2"), mixTime == 2.0 ? 1 : 0);
    QCOMPARE(fx.robot()->readPosition().z, fx.robot()->safePickupHeight());
}

void TestSolutionRoutines::timedStepsCountDown()
{
    // The reload's dwell and the empty's spray (the plate dock's Empty) show what they wait
    // for with the seconds left, and fill the bar as their time passes.
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Well, {{"reload_time", 3.0}, {"empty_time", 2.0}, {"mix_time", 0.0}});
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
    QCOMPARE(LogCapture::count("GOING TO SOLUTION: S (200000,40000,2000)"), 6); // rinse and waste each round
    QCOMPARE(LogCapture::count("EMPTY: 1"), 3);

    // Cancelled during the soak: the rinse ends and reports it.
    ScriptedProgress cancelling;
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
    QCOMPARE(Clock::now() - before, expected);

    // A negative time with a progress waits for the operator.
    ScriptedProgress cancelling;
    cancelling.cancelAfterPolls(5);
    QVERIFY(!waitSeconds(-1, &cancelling));
}

VELLACOR_TEST_MAIN(TestSolutionRoutines)
#include "tst_solutionroutines.moc"
