// The humidity sensor over a scripted sensor device: the probe at construction, the polling
// cycle with its Fahrenheit conversion, the limits and their settings, and the thread's start
// and stop. The program's own device on Linux reports no sensor.

#include "config.h"
#include "fakethumdevice.h"
#include "humiditysensor.h"
#include "testenvironment.h"
#include "thumdevice.h"

#include <QSettings>

// Feeds HumiditySensor from a scripted device and compares what it publishes with the script.
// init() installs the fake as the device factory before any sensor exists, because the sensor
// already reads once while it is constructed. The script is shared between the test and the fake:
// queued statuses and values steer the reads, and counters record them. Some tests call pollOnce()
// directly for exact results, while others start the thread and wait for it.
class TestHumidity : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<FakeThumDevice::Script> m_script;

private slots:
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        m_script = FakeThumDevice::install();
    }

    // Qt Test runs this after a failed test too, so the fake factory does not outlive the test
    // that used it.
    void cleanup() { ThumDevice::setFactory(nullptr); }

    void platformDeviceReportsNoSensor()
    {
        ThumDevice::setFactory(nullptr);
        HumiditySensor sensor;
        QVERIFY(!sensor.isConnected());
        QCOMPARE(sensor.temperature(), 0.0);
        QCOMPARE(sensor.humidity(), 0.0);
        // The thread ends at once.
        sensor.start();
        QVERIFY(sensor.wait(5000));
    }

    void probeAtConstruction_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("connected");
        QTest::newRow("answers") << 0 << true;
        QTest::newRow("absent") << 3 << false;
    }

    void probeAtConstruction()
    {
        QFETCH(int, status);
        QFETCH(bool, connected);
        m_script->statuses = {status};
        HumiditySensor sensor;
        QCOMPARE(sensor.isConnected(), connected);
        QCOMPARE(m_script->reads, 1);
        // The unit is set only after a successful probe: status 0 gives one unit call, status 3
        // gives none.
        QCOMPARE(m_script->unitCalls, connected ? 1 : 0);
        if (connected)
            QCOMPARE(m_script->unit, 1.0);
    }

    void pollingConvertsToFahrenheit_data()
    {
        QTest::addColumn<double>("celsius");
        QTest::addColumn<double>("fahrenheit");
        QTest::newRow("freezing") << 0.0 << 32.0;
        // 21.5 * 1.8 + 32 = 70.7. At -40 both scales meet, so that row also covers negative input.
        QTest::newRow("room") << 21.5 << 70.7;
        QTest::newRow("below zero") << -40.0 << -40.0;
    }

    void pollingConvertsToFahrenheit()
    {
        QFETCH(double, celsius);
        QFETCH(double, fahrenheit);
        HumiditySensor sensor;
        // Set after construction, so that the probe in the constructor does not meet this value.
        m_script->values = {{celsius, 43.5}};
        sensor.pollOnce();
        QCOMPARE(sensor.temperature(), fahrenheit);
        QCOMPARE(sensor.humidity(), 43.5);
        // A failing Read keeps the last values.
        m_script->statuses = {5};
        sensor.pollOnce();
        QCOMPARE(sensor.temperature(), fahrenheit);
        QCOMPARE(sensor.humidity(), 43.5);
    }

    void limitsComeFromAndGoToTheConfiguration()
    {
        {
            HumiditySensor sensor;
            QCOMPARE(sensor.limits(), qMakePair(0.0, 85.0));
            // Removing the key first makes its absence after setLimits() proof that equal limits
            // write nothing.
            Config::instance()->settings()->remove(QStringLiteral("minHumidity"));
            sensor.setLimits(0.0, 85.0);
            QVERIFY2(!Config::instance()->settings()->contains(QStringLiteral("minHumidity")),
                     "unchanged: nothing written");
            QVERIFY(!Config::instance()->settings()->contains(QStringLiteral("maxHumidity")));
            // The two limits are stored separately: the minimum goes from 0 to 30 and is written,
            // the maximum stays 85 and is not.
            sensor.setLimits(30.0, 85.0);
            QCOMPARE(Config::instance()->settings()->value(QStringLiteral("minHumidity")).toDouble(), 30.0);
            QVERIFY(!Config::instance()->settings()->contains(QStringLiteral("maxHumidity")));
            sensor.setLimits(30.0, 60.0);
            QCOMPARE(sensor.limits(), qMakePair(30.0, 60.0));
        }
        HumiditySensor again;
        QCOMPARE(again.limits(), qMakePair(30.0, 60.0));
    }

    void threadPollsUntilDestroyed()
    {
        m_script->defaultStatus = 0;
        auto sensor = std::make_unique<HumiditySensor>();
        m_script->lock.lock();
        m_script->temperature = 25.0;
        m_script->humidity = 55.0;
        m_script->lock.unlock();
        sensor->start(QThread::LowestPriority);
        QTRY_COMPARE_WITH_TIMEOUT(sensor->humidity(), 55.0, 5000);
        // 25 * 1.8 + 32 = 77. The temperature is read as soon as the humidity shows, so it must be
        // published no later than the humidity.
        QCOMPARE(sensor->temperature(), 77.0);
        QThread *thread = sensor.get();
        QVERIFY(thread->isRunning());
        // The destructor stops the loop and waits for the cycle in progress.
        sensor.reset();
        m_script->lock.lock();
        const int reads = m_script->reads;
        m_script->lock.unlock();
        // One read for the probe, one at thread start and at least one from polling.
        QVERIFY(reads >= 3);
    }

    void sensorFailingAtThreadStartKeepsZeroValues()
    {
        // Status 0 answers the probe in the constructor and 7 the thread's first read, on which
        // the thread ends by itself. The probe succeeded, yet its 20.0 and 40.0 are not published,
        // and isConnected() keeps the probe's result.
        m_script->statuses = {0, 7};
        m_script->values = {{20.0, 40.0}};
        HumiditySensor sensor;
        QVERIFY(sensor.isConnected());
        sensor.start();
        QVERIFY(sensor.wait(5000));
        QCOMPARE(sensor.temperature(), 0.0);
        QCOMPARE(sensor.humidity(), 0.0);
        QVERIFY(sensor.isConnected());
    }
};

VELLACOR_TEST_MAIN(TestHumidity)
#include "tst_humidity.moc"
