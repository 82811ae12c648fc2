/*
 * Checks that sleeping on the test's main thread advances a virtual clock without real waiting,
 * that another thread sleeps in real time, and that the version and build date are read correctly.
 */
#include "clock.h"
#include "testenvironment.h"
#include "version.h"

#include <QThread>

class TestClock : public QObject
{
    Q_OBJECT
private slots:
    void virtualTime();
    void otherThreadsSeeRealTime();
    void version();
};

void TestClock::virtualTime()
{
    QVERIFY(Clock::isVirtual());
    QElapsedTimer wall;
    wall.start();
    const qint64 start = Clock::now();
    Deadline deadline(10000);
    QVERIFY(!deadline.hasExpired());
    qint64 hooked = 0;
    Clock::setSleepHook([&](qint64 now) { hooked = now; });
    Clock::sleep(10000);
    Clock::setSleepHook(nullptr);
    QVERIFY(deadline.hasExpired());
    QCOMPARE(Clock::now() - start, qint64(10000));
    QCOMPARE(hooked, Clock::now());
    // Negative and NaN durations must leave the clock where it was.
    Clock::sleepSeconds(-5);
    Clock::sleepSeconds(std::nan(""));
    QCOMPARE(Clock::now() - start, qint64(10000));
    Clock::sleepSeconds(0.5);
    QCOMPARE(Clock::now() - start, qint64(10500));
    // The 10.5 virtual seconds must cost less than one real second.
    QVERIFY(wall.elapsed() < 1000);
}

void TestClock::otherThreadsSeeRealTime()
{
    qint64 slept = -1;
    QThread *t = QThread::create([&] {
        Stopwatch w;
        Clock::sleep(20);
        slept = w.elapsed();
    });
    t->start();
    t->wait();
    delete t;
    // One millisecond below the 20 asked for is tolerated.
    QVERIFY(slept >= 19);
}

void TestClock::version()
{
    QCOMPARE(Version::versionString(), QStringLiteral("2.7.8 (build 1)"));
    // The two spaces match the way __DATE__ pads a day below 10.
    const QDateTime dt = Version::parseBuildDateTime("12:34:56", "Jan  5 2026");
    QVERIFY(dt.isValid());
    QCOMPARE(dt.timeSpec(), Qt::UTC);
    QCOMPARE(dt.toLocalTime().date(), QDate(2026, 1, 5));
    QVERIFY(Version::buildDateTime().isValid());
}

VELLACOR_TEST_MAIN(TestClock)
#include "tst_clock.moc"
