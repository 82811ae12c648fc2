// The humidity view over a scripted sensor and the emulated relay board: binding on
// Hardware::changed (disabled with its message without a sensor), the readings shown and
// plotted, the relay's hysteresis in humidity-control mode only, and the limit editing that
// keeps the minimum below the maximum.

#include "config.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "fakethumdevice.h"
#include "graphwidget.h"
#include "hardware.h"
#include "humiditysensor.h"
#include "humidityseries.h"
#include "humidityview.h"
#include "relaycontrol.h"
#include "relayemulator.h"
#include "testenvironment.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QTimer>

#include <memory>

// Tests HumidityView with a fake sensor and an emulated relay board, where start() decides which
// of the two the Hardware will find. A reading goes from the shared script through the sensor's
// thread into HumiditySensor, and the test then calls tick() itself to make the view take it.
// SET_READING writes the script and waits until the sensor reports both values, so it needs a
// prior start() with a sensor. The outcome is checked in the widgets, the sensor's limits, the
// relay board and Config.
#define SET_READING(celsius_, humidity_)                                                                     \
    do {                                                                                                     \
        setReading(celsius_, humidity_);                                                                     \
        QTRY_COMPARE(m_hardware->humiditySensor()->humidity(), double(humidity_));                           \
        QTRY_COMPARE(m_hardware->humiditySensor()->temperature(), double(celsius_) * 9 / 5 + 32);            \
    } while (false)

class TestHumidityView : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;
    std::unique_ptr<Hardware> m_hardware;
    // Null until start() has run with a sensor, so setReading() must not be called before that.
    std::shared_ptr<FakeThumDevice::Script> m_script;
    // Borrowed: the bus owns the emulator. The pointer is good from start() until the next init()
    // clears the bus.
    RelayEmulator *m_relayBoard = nullptr;

    // Devices go in before initialize(), because that is when Hardware looks for them. Relay and
    // sensor together give relay mode 1, the relay alone gives mode 2, as the tests below confirm.
    void start(bool sensor, bool relay)
    {
        m_relayBoard = relay ? m_bus->add(std::make_unique<RelayEmulator>()) : nullptr;
        if (sensor)
            m_script = FakeThumDevice::install();
        m_hardware = std::make_unique<Hardware>();
        m_hardware->initialize(0);
    }
    // The sensor's thread picks the values up at its next cycle (SET_READING waits for it).
    // Celsius in, Fahrenheit out.
    void setReading(double celsius, double humidity)
    {
        // The sensor's thread reads the same script. Writing both values under one lock keeps it
        // from seeing a new temperature with an old humidity.
        QMutexLocker lock(&m_script->lock);
        m_script->temperature = celsius;
        m_script->humidity = humidity;
    }

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
    }
    void init()
    {
        // Hardware goes first, so that its sensor and relay are gone before the emulated devices
        // behind them are taken away.
        m_hardware.reset();
        m_bus->clear();
        // Without this, the fake sensor installed by one test would still be found by the next,
        // including those that expect no sensor.
        ThumDevice::setFactory(nullptr);
        m_script.reset();
        TestEnvironment::instance()->resetConfig();
        LogCapture::clear();
    }
    void cleanup()
    {
        m_hardware.reset();
        ThumDevice::setFactory(nullptr);
    }

    void withoutSensorDisabledWithMessage_data()
    {
        QTest::addColumn<bool>("hardware");
        // With false, start() is skipped and m_hardware stays null, so the view is built without
        // any Hardware object. The other row has a Hardware with a relay only.
        QTest::newRow("no hardware") << false;
        QTest::newRow("sensor not connected") << true;
    }
    void withoutSensorDisabledWithMessage()
    {
        QFETCH(bool, hardware);
        if (hardware)
            start(false, true);
        HumidityView view;
        QVERIFY(!view.isEnabled());
        QVERIFY(!view.timer()->isActive());
        QCOMPARE(view.graph()->message(), QStringLiteral("Humidity Sensor Not Found"));
        // The timer is stopped, so tick() is called by hand to show that it adds no point and
        // sends no relay command by itself.
        view.tick();
        QCOMPARE(view.series()->size(), 0);
        if (hardware)
            QCOMPARE(m_relayBoard->switchCount(), 0);
    }

    void bindsToConnectedSensor()
    {
        start(true, false);
        Config::instance()->setValue(QStringLiteral("minHumidity"), 30.0);
        m_hardware->initialize(0); // the limits are read when the sensor is made
        HumidityView view;
        QVERIFY(view.isEnabled());
        QVERIFY(!view.graph()->hasMessage());
        QVERIFY(view.timer()->isActive());
        QCOMPARE(view.timer()->interval(), 1000);
        QCOMPARE(view.minimumBox()->value(), 30.0);
        // No maximum was configured, so the box is compared with the sensor's own limit and not
        // with a fixed number.
        QCOMPARE(view.maximumBox()->value(), m_hardware->humiditySensor()->limits().second);
        QCOMPARE(view.minimumBox()->objectName(), QStringLiteral("minHumidity"));
        QCOMPARE(view.maximumBox()->maximum(), 100.0);

        // A macro and not a function, because a timed-out QTRY_COMPARE returns from the function
        // it stands in, which has to be the test itself.
        SET_READING(20, 45.25);
        view.tick();
        QCOMPARE(view.series()->size(), 1);
        QCOMPARE(view.series()->point(0), QPointF(0, 45.25));
        // 20 °C becomes 20 * 9 / 5 + 32 = 68.0 °F. The humidity label rounds 45.25 to one decimal,
        // while the series above keeps the exact value.
        QCOMPARE(view.temperatureLabel()->text(), QStringLiteral("68.0°F"));
        QCOMPARE(view.humidityLabel()->text(), QStringLiteral("45.3%"));

        // The sensor goes away: the panel stops and says so.
        m_hardware->shutdown();
        QVERIFY(!view.isEnabled());
        QVERIFY(!view.timer()->isActive());
        QCOMPARE(view.graph()->message(), QStringLiteral("Humidity Sensor Not Found"));
        view.tick();
        // Losing the sensor keeps the point already plotted, and the extra tick adds none.
        QCOMPARE(view.series()->size(), 1);
    }

    void relayHysteresis_data()
    {
        QTest::addColumn<double>("humidity");
        QTest::addColumn<bool>("relayOn");
        QTest::addColumn<bool>("expectedOn");
        // The final state alone cannot tell an untouched relay from one switched back and forth,
        // so the number of switches is expected as well.
        QTest::addColumn<int>("switches");
        // Limits 40 to 60.
        QTest::newRow("above the maximum, on: off") << 61.0 << true << false << 1;
        QTest::newRow("above the maximum, already off") << 61.0 << false << false << 0;
        QTest::newRow("at the maximum: unchanged") << 60.0 << true << true << 0;
        QTest::newRow("below the minimum, off: on") << 39.0 << false << true << 1;
        QTest::newRow("below the minimum, already on: no command") << 39.0 << true << true << 0;
        QTest::newRow("at the minimum: unchanged") << 40.0 << false << false << 0;
        QTest::newRow("between: unchanged") << 50.0 << true << true << 0;
    }
    void relayHysteresis()
    {
        QFETCH(double, humidity);
        QFETCH(bool, relayOn);
        QFETCH(bool, expectedOn);
        QFETCH(int, switches);
        start(true, true);
        QCOMPARE(m_hardware->relayMode(), 1);
        m_hardware->humiditySensor()->setLimits(40, 60);
        m_hardware->relay()->setState(relayOn);
        QCOMPARE(m_relayBoard->isOn(), relayOn);
        HumidityView view;
        // Taken after setState(), which may itself have switched the board, so the difference
        // holds only what tick() caused.
        const int before = m_relayBoard->switchCount();
        SET_READING(21, humidity);
        view.tick();
        QCOMPARE(m_relayBoard->isOn(), expectedOn);
        QCOMPARE(m_hardware->relay()->state(), expectedOn);
        QCOMPARE(m_relayBoard->switchCount() - before, switches);
    }

    void curingModeNeverSwitches()
    {
        // Relay without a sensor: curing mode; the view is idle and leaves the lamp alone.
        start(false, true);
        QCOMPARE(m_hardware->relayMode(), 2);
        HumidityView view;
        view.tick();
        QCOMPARE(m_relayBoard->switchCount(), 0);
    }

    void limitEditing_data()
    {
        QTest::addColumn<bool>("minimumEdited");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("expectedMinimum");
        QTest::addColumn<double>("expectedMaximum");
        // The partner normally moves to 1 beyond the edited value. Here 99.5 + 1 = 100.5 would
        // pass the top of the range, so the maximum stops at 100.
        QTest::newRow("minimum over the maximum raises it to 100") << true << 99.5 << 50.0 << 99.5 << 100.0;
        QTest::newRow("minimum over the maximum raises it by 1") << true << 70.0 << 50.0 << 70.0 << 71.0;
        // The mirror case: 0.5 - 1 = -0.5 lies below the range, so the minimum stops at 0.
        QTest::newRow("maximum under the minimum lowers it to 0") << false << 40.0 << 0.5 << 0.0 << 0.5;
        QTest::newRow("maximum under the minimum lowers it by 1") << false << 40.0 << 20.0 << 19.0 << 20.0;
        QTest::newRow("a consistent pair is kept") << true << 35.0 << 65.0 << 35.0 << 65.0;
    }
    void limitEditing()
    {
        QFETCH(bool, minimumEdited);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, expectedMinimum);
        QFETCH(double, expectedMaximum);
        start(true, false);
        HumidityView view;
        // setValue() does not emit editingFinished(), so the boxes can hold a crossed pair until
        // the signal below is sent.
        view.minimumBox()->setValue(minimum);
        view.maximumBox()->setValue(maximum);
        // The box that sends the signal keeps its value and the other one gives way. With 70 and
        // 50 and the minimum edited, the result is 70 and 71.
        emit(minimumEdited ? view.minimumBox() : view.maximumBox())->editingFinished();
        QCOMPARE(view.minimumBox()->value(), expectedMinimum);
        QCOMPARE(view.maximumBox()->value(), expectedMaximum);
        const QPair<double, double> limits = m_hardware->humiditySensor()->limits();
        QCOMPARE(limits.first, expectedMinimum);
        QCOMPARE(limits.second, expectedMaximum);
        QCOMPARE(Config::instance()->value(QStringLiteral("minHumidity")).toDouble(), expectedMinimum);
        QCOMPARE(Config::instance()->value(QStringLiteral("maxHumidity")).toDouble(), expectedMaximum);
    }
};

VELLACOR_TEST_MAIN(TestHumidityView)
#include "tst_humidityview.moc"
