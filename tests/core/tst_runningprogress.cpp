#include "clock.h"
#include "runningprogress.h"
#include "testenvironment.h"

#include <QTimer>

// The fixture itself: timers fire in virtual time during an operation, scheduled actions run
// from inside it, and queued signals are delivered.
class TestRunningProgress : public QObject
{
    Q_OBJECT
signals:
    void queued();
private slots:
    void timersFireInVirtualTime();
    void scheduledActionsAndCancel();
    void queuedSignalsArrive();
};

void TestRunningProgress::timersFireInVirtualTime()
{
    QObject owner; // no parent: watched explicitly, like a Hardware made by a test
    auto *monitor = new QTimer(&owner);
    monitor->setInterval(100);
    int ticks = 0;
    connect(monitor, &QTimer::timeout, [&] { ++ticks; });
    monitor->start();
    auto *once = new QTimer(&owner);
    once->setSingleShot(true);
    once->setInterval(250);
    int onceTicks = 0;
    connect(once, &QTimer::timeout, [&] { ++onceTicks; });
    once->start();

    QElapsedTimer wall;
    wall.start();
    RunningProgress progress(10);
    progress.watch(&owner);
    // An operation that polls for 1 s of virtual time.
    const Deadline deadline(1000);
    while (!deadline.hasExpired())
        progress.cancelled();
    QVERIFY(ticks >= 9 && ticks <= 10);
    QCOMPARE(onceTicks, 1);
    QVERIFY(!once->isActive());
    QVERIFY(wall.elapsed() < 2000);

    // An operation that sleeps 1 s in one go sees one late firing, not ten.
    ticks = 0;
    Clock::sleep(1000);
    progress.cancelled();
    QCOMPARE(ticks, 1);
}

void TestRunningProgress::scheduledActionsAndCancel()
{
    RunningProgress progress(50);
    QVector<qint64> seen;
    progress.at(200, [&] { seen << progress.elapsed(); });
    progress.cancelAfter(500);
    int calls = 0;
    while (progress.setProgress(calls, 100))
        ++calls;
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen.first() >= 200 && seen.first() < 250);
    QVERIFY(progress.elapsed() >= 500 && progress.elapsed() < 550);
    QVERIFY(progress.cancelled());
}

void TestRunningProgress::queuedSignalsArrive()
{
    int arrived = 0;
    connect(
        this, &TestRunningProgress::queued, this, [&] { ++arrived; }, Qt::QueuedConnection);
    emit queued();
    QCOMPARE(arrived, 0);
    RunningProgress progress;
    progress.setText(QStringLiteral("working"));
    QCOMPARE(arrived, 1);
    QCOMPARE(progress.texts(), QStringList{QStringLiteral("working")});
}

VELLACOR_TEST_MAIN(TestRunningProgress)
#include "tst_runningprogress.moc"
