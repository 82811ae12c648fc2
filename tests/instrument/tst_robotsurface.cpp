// The surface search against a scripted dispenser: steps, agreement rules, error limit and
// retries, calibration, cancellation, exceptions, and what is restored on every way out.

#include "commandlog.h"
#include "config.h"
#include "recordingrobot.h"
#include "scriptedprogress.h"
#include "surfaceprobe.h"
#include "testenvironment.h"

#include <QQueue>

#include <stdexcept>

namespace {
// Runs the robot's surface search without a dispenser by feeding it sensor states from a queue.
// The tests fill a ScriptedProbe, pass it to searchSurfaceWith() on a robot standing at a known
// height, and then compare the final Z, the result, the log and the calls the probe counted. Z
// tells how the search went, since each step down and each lift changes it by a known amount.
// SearchRobot also lets the same probe be used through the findSurface() entry, and init() builds
// a new robot for each case, so no position or recorded call carries over.
class ScriptedProbe : public SurfaceProbe
{
public:
    QQueue<int> samples;
    QQueue<bool> calibration;
    QStringList monitoring;
    int baselines = 0;
    int announced = 0;
    int throwAfter = -1; // throw on this sample (0 = the first)
    int taken = 0;

    // Each call uses up one scripted answer; with none left the dispenser counts as calibrated, so
    // tests that don't care about calibration leave the queue empty.
    bool needsCalibration() override { return calibration.isEmpty() ? false : calibration.dequeue(); }
    void setMonitoring(bool on) override
    {
        monitoring << (on ? QStringLiteral("on") : QStringLiteral("off"));
    }
    void takeBaseline() override { ++baselines; }
    int sampleState() override
    {
        // The count goes up on every call, before the comparison decides, so throwAfter = 2
        // delivers two samples and throws on the third. The default of -1 never matches, because
        // counting starts at 0.
        if (taken++ == throwAfter)
            throw std::runtime_error("link lost");
        // An exhausted script reads as contact, so a wrong test ends instead of hanging.
        return samples.isEmpty() ? Changed : samples.dequeue();
    }
    void announceSample() override { ++announced; }
};

class Callback : public Robot::FindSurfaceCallback
{
public:
    explicit Callback(bool answer)
        : answer(answer)
    {
    }
    bool calibrateDispenser() override
    {
        ++calls;
        return answer;
    }
    bool answer;
    int calls = 0;
};

// Opens the search to the tests at two levels: searchSurfaceWith() is made public for direct
// calls, while searchSurface() is overridden to note the step and lift that findSurface() chose
// and to swap in the scripted probe when one is set.
class SearchRobot : public RecordingRobot
{
public:
    using Robot::searchSurfaceWith;
    ScriptedProbe *probe = nullptr;
    double lastStep = 0;
    double lastLift = 0;
    bool findSurface(Electronics *e, Progress *p, FindSurfaceCallback *c) override
    {
        // The qualified call runs Robot's own code, whatever RecordingRobot does with this method;
        // from there the virtual searchSurface() leads back into the override below.
        return Robot::findSurface(e, p, c);
    }
    bool searchSurface(Electronics *e, double step, double lift, Progress *p, FindSurfaceCallback *c) override
    {
        lastStep = step;
        lastLift = lift;
        if (probe)
            return searchSurfaceWith(*probe, step, lift, p, c);
        return Robot::searchSurface(e, step, lift, p, c);
    }
};

QQueue<bool> bools(std::initializer_list<bool> values)
{
    QQueue<bool> q;
    for (bool b : values)
        q.enqueue(b);
    return q;
}

// Commas and spaces separate alike, so the grouping into pairs in the test data is only for the
// reader.
QQueue<int> script(const QString &text)
{
    QQueue<int> q;
    for (const QString &part : text.split(QRegularExpression(QStringLiteral("[ ,]")), Qt::SkipEmptyParts))
        q.enqueue(part.toInt());
    return q;
}
} // namespace

class TestRobotSurface : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void search_data();
    void search();
    void calibration();
    void cancelled();
    void stepOutsidePlaten();
    void linkException();
    void stepChoiceAndEntry();
    void withoutDispenser();

private:
    std::unique_ptr<SearchRobot> m_robot;
};

void TestRobotSurface::initTestCase()
{
    LogCapture::install();
}

void TestRobotSurface::init()
{
    TestEnvironment::instance()->resetConfig();
    LogCapture::clear();
    m_robot = std::make_unique<SearchRobot>();
    m_robot->setProperty(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
    m_robot->setProperty(QStringLiteral("platenMax"), Coordinate(300000, 300000, 40000).toVariant());
    m_robot->place(Coordinate(1000, 1000, 5000));
    m_robot->setMotionMode(0);
    // Must stay last: it drops the mode 0 call recorded just above, and search() expects the first
    // recorded mode change to be the search's own switch to 2.
    m_robot->clear();
}

void TestRobotSurface::search_data()
{
    QTest::addColumn<QString>("samples");
    QTest::addColumn<int>("maxErrors");
    QTest::addColumn<int>("retries");
    QTest::addColumn<double>("z");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("errorLines");
    // Samples are taken in pairs: 1,1 means no contact and steps down by 10, 3,3 means contact.
    // Two steps give 5000 - 20 = 4980.
    QTest::newRow("two steps, then contact")
        << "1,1 1,1 3,3" << 200 << 0 << 4980.0 << true << QStringList() << 0;
    // When 1 and 3 disagree, a third sample decides. Here it is 3, so the surface is found without
    // a step.
    QTest::newRow("1,3 and a third 3: found") << "1,3 3" << 200 << 0 << 5000.0 << true << QStringList() << 0;
    QTest::newRow("3,1 and a third 1: step")
        << "3,1 1 3,3" << 200 << 0 << 4990.0 << true << QStringList() << 0;
    // The 5 is replaced by the sample read after it, so the pair becomes 3,3 and no error is
    // logged.
    QTest::newRow("marginal is read again") << "5,3 3" << 200 << 0 << 5000.0 << true << QStringList() << 0;
    // The second reading is 5 again, so the pair 5,3 counts as an error. An error doesn't move the
    // head: the next pair, 3,3, finds the surface still at 5000.
    QTest::newRow("marginal twice is not contact") << "5,5 3 3,3" << 200 << 0 << 5000.0 << true
                                                   << QStringList{"Surface find error: ds1= 5  ds2= 3"} << 1;
    // Two errors reach the limit of 2, and the one retry lifts by 5 to 5005. Two more errors then
    // end the search there, which makes four error lines in all.
    QTest::newRow("errors, retry with a lift, abort")
        << "1,8 8,1 1,8 8,1" << 2 << 1 << 5005.0 << false
        << QStringList{"Surface find error: ds1= 1  ds2= 8", "Surface find error: ds1= 8  ds2= 1",
                       "RETRYING: attepts left =  1", "Maximum error samples reached: ABORTING"}
        << 4;
    // The 1,1 between the two errors sets the count back to zero and steps to 4990. Without that
    // reset the second error would reach the limit of 2 and abort.
    QTest::newRow("an agreeing pair resets the count")
        << "1,8 1,1 1,8 3,3" << 2 << 0 << 4990.0 << true << QStringList() << 2;
    // Two equal samples are not enough for agreement: 8,8 is an error too, and three of them reach
    // the limit.
    QTest::newRow("no signal is bounded") << "8,8 8,8 8,8" << 3 << 0 << 5000.0 << false
                                          << QStringList{"Maximum error samples reached: ABORTING"} << 3;
    // A negative attempt count is no retry, not a search that never runs and reports success.
    QTest::newRow("negative retries search once")
        << "1,1 3,3" << 200 << -1 << 4990.0 << true << QStringList() << 0;
}

void TestRobotSurface::search()
{
    QFETCH(QString, samples);
    QFETCH(int, maxErrors);
    QFETCH(int, retries);
    QFETCH(double, z);
    QFETCH(bool, result);
    QFETCH(QStringList, messages);
    QFETCH(int, errorLines);
    Config::instance()->setValue(QStringLiteral("surfaceFindingMaxErrors"), maxErrors);
    Config::instance()->setValue(QStringLiteral("surfaceFindingRetryAttempts"), retries);
    ScriptedProbe probe;
    probe.samples = script(samples);
    ScriptedProgress progress;
    QCOMPARE(m_robot->searchSurfaceWith(probe, 10, 5, &progress, nullptr), result);
    QCOMPARE(m_robot->readPosition(), Coordinate(1000, 1000, z));
    // Left-over samples mean that the search stopped early or skipped a reading, even if Z and the
    // result happen to match.
    QVERIFY2(probe.samples.isEmpty(), "script not used up");
    for (const QString &message : messages)
        QVERIFY2(LogCapture::contains(message), qPrintable(LogCapture::messages().join('\n')));
    QCOMPARE(LogCapture::messages().filter(QRegularExpression("^Surface find error: ")).size(), errorLines);
    // The exact list matters: monitoring goes off once for the search and comes back on once, also
    // when the search fails or retries.
    QCOMPARE(probe.monitoring, QStringList({"off", "on"}));
    QCOMPARE(probe.baselines, 1);
    QVERIFY(probe.announced > 0);
    // Run in surface-finding mode, then back to the caller's.
    QCOMPARE(m_robot->calls(RecordingRobot::Call::SetMotionMode).first().mode, 2);
    QCOMPARE(m_robot->motionMode(), 0);
}

void TestRobotSurface::calibration()
{
    // Needs calibration before and after the lift; the callback declines.
    ScriptedProbe probe;
    probe.calibration = bools({true, true});
    Callback decline(false);
    QVERIFY(!m_robot->searchSurfaceWith(probe, 10, 5, nullptr, &decline));
    QCOMPARE(decline.calls, 1);
    // The head is raised by 200 before calibration is checked a second time, and it stays up there
    // when the callback declines.
    QCOMPARE(m_robot->readPosition(), Coordinate(1000, 1000, 5200));
    QVERIFY(LogCapture::contains(QStringLiteral("Dispenser needs calibration")));
    QVERIFY(LogCapture::contains(QStringLiteral("Dispenser calibration aborted")));
    // Calibration is settled before monitoring is touched, so a refusal leaves nothing to switch
    // back on.
    QVERIFY(probe.monitoring.isEmpty());
    QCOMPARE(m_robot->motionMode(), 0);

    // Calibrated on the spot: the search goes on.
    ScriptedProbe second;
    second.calibration = bools({true, true});
    second.samples = script("3,3");
    Callback accept(true);
    QVERIFY(m_robot->searchSurfaceWith(second, 10, 5, nullptr, &accept));
    QCOMPARE(accept.calls, 1);

    // Fine again after the lift: no callback at all.
    ScriptedProbe third;
    // The second answer, given after the lift, is false. The callback would decline, so a needless
    // call to it would also fail the search.
    third.calibration = bools({true, false});
    third.samples = script("3,3");
    Callback unused(false);
    QVERIFY(m_robot->searchSurfaceWith(third, 10, 5, nullptr, &unused));
    QCOMPARE(unused.calls, 0);
}

void TestRobotSurface::cancelled()
{
    ScriptedProbe probe;
    probe.samples = script("1,1 1,1 1,1");
    ScriptedProgress progress;
    // Cancelled before the search starts, yet the first pair is still sampled and acted on; the
    // cancellation takes effect after that pass.
    progress.cancel();
    QVERIFY(!m_robot->searchSurfaceWith(probe, 10, 5, &progress, nullptr));
    // One pass, one step.
    QCOMPARE(m_robot->readPosition(), Coordinate(1000, 1000, 4990));
    QCOMPARE(probe.monitoring, QStringList({"off", "on"}));
}

void TestRobotSurface::stepOutsidePlaten()
{
    // The next step would leave the platen: the search ends instead of passing the exception
    // on, with the monitor and the motion mode restored.
    m_robot->place(Coordinate(1000, 1000, 15));
    ScriptedProbe probe;
    probe.samples = script("1,1 1,1");
    bool result = true;
    try {
        result = m_robot->searchSurfaceWith(probe, 10, 5, nullptr, nullptr);
    } catch (...) {
        QFAIL("exception left the surface search");
    }
    QVERIFY(!result);
    QCOMPARE(m_robot->readPosition(), Coordinate(1000, 1000, 5));
    QCOMPARE(probe.monitoring, QStringList({"off", "on"}));
    QCOMPARE(m_robot->motionMode(), 0);
    QVERIFY(!LogCapture::warnings().isEmpty());
}

void TestRobotSurface::linkException()
{
    ScriptedProbe probe;
    probe.samples = script("1,1 1,1");
    // The first pair, 1,1, is read normally and the third sample throws, so the failure comes when
    // monitoring is already off and the mode already changed.
    probe.throwAfter = 2;
    QVERIFY(!m_robot->searchSurfaceWith(probe, 10, 5, nullptr, nullptr));
    QVERIFY(LogCapture::contains(QStringLiteral("Surface finding EXCEPTION: link lost")));
    QCOMPARE(probe.monitoring, QStringList({"off", "on"}));
    QCOMPARE(m_robot->motionMode(), 0);
}

void TestRobotSurface::stepChoiceAndEntry()
{
    CommandLog log;
    QVERIFY(log.open(TestEnvironment::instance()->filePath(QStringLiteral("commands.log"))));
    ScriptedProbe probe;
    // The robot keeps a plain pointer to this local probe, so findSurface() must not be called on
    // it after this test returns; init() replaces the robot before the next one.
    m_robot->probe = &probe;
    probe.samples = script("3,3");
    QVERIFY(m_robot->findSurface(nullptr, nullptr, nullptr));
    QCOMPARE(m_robot->lastStep, 10.0);
    QCOMPARE(m_robot->lastLift, 5.0);
    m_robot->setProperty(QStringLiteral("useSlowSurfaceApproach"), true);
    probe.samples = script("3,3");
    QVERIFY(m_robot->findSurface(nullptr, nullptr, nullptr));
    QCOMPARE(m_robot->lastStep, 5.0);
    // The file is read back through a second handle, so buffered lines have to be written out
    // first.
    log.flush();
    QFile file(TestEnvironment::instance()->filePath(QStringLiteral("commands.log")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()).count(QStringLiteral(": # find surface\n")), 2);
}

void TestRobotSurface::withoutDispenser()
{
    // With no probe set, the override falls through to Robot's own searchSurface() with null
    // electronics, which must refuse with a warning before it moves the head.
    QVERIFY(!m_robot->findSurface(nullptr, nullptr, nullptr));
    QVERIFY(!LogCapture::warnings().isEmpty());
    QCOMPARE(m_robot->readPosition(), Coordinate(1000, 1000, 5000));
}

VELLACOR_TEST_MAIN(TestRobotSurface)
#include "tst_robotsurface.moc"
