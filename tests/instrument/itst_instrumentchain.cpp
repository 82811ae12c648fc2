// The devices of the hardware aggregate together over the emulated bus: electronics with its
// dispenser, curing relay and humidity sensor created by Hardware::initialize, the relay mode
// they give, a burst and a monitor tick through the aggregate, and a clean shutdown and
// re-initialisation. With no adapter attached nothing waits.

#include "clock.h"
#include "config.h"
#include "dispenser.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "fakethumdevice.h"
#include "hardware.h"
#include "humiditysensor.h"
#include "relaycontrol.h"
#include "relayemulator.h"
#include "testenvironment.h"

#include <QFile>
#include <QSignalSpy>

class TestInstrumentChain : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
    }

    void init()
    {
        // Runs before each test and each data row, so no row sees the emulated boards of the one
        // before.
        m_bus->clear();
        TestEnvironment::instance()->resetConfig();
        // Removed here so that the file found after a shutdown can only have been written by that
        // same test.
        QFile::remove(Dispenser::statisticsPath());
        // Without this, the fake sensor of one row would still be there for the next, and "relay
        // alone" would report humidity control.
        ThumDevice::setFactory(nullptr);
        LogCapture::clear();
    }

    void noAdaptersNoWaiting()
    {
        // The clock runs in virtual time, so an exact zero can be demanded: a single time-out or
        // sleep during initialisation would show up.
        const qint64 before = Clock::now();
        Hardware hardware;
        QVERIFY(hardware.initialize(0));
        QCOMPARE(Clock::now() - before, qint64(0));
        QVERIFY(hardware.electronics());
        QCOMPARE(hardware.electronics()->type(), 0);
        // The electronics, relay and sensor objects exist even when nothing is attached and must
        // be asked for their type or connection. The dispenser and the robot are null instead, so
        // callers have to test those pointers.
        QVERIFY(!hardware.electronics()->dispenser());
        QVERIFY(hardware.relay());
        QVERIFY(!hardware.relay()->isConnected());
        QVERIFY(hardware.humiditySensor());
        QVERIFY(!hardware.humiditySensor()->isConnected());
        QVERIFY(hardware.pump());
        QVERIFY(!hardware.robot());
        QCOMPARE(hardware.relayMode(), 0);
        QVERIFY(LogCapture::contains(QStringLiteral("ELECTRONICS NOT FOUND")));
        QVERIFY(LogCapture::contains(QStringLiteral("Running without hardware.")));
    }

    void relayMode_data()
    {
        QTest::addColumn<bool>("relay");
        QTest::addColumn<bool>("sensor");
        QTest::addColumn<int>("mode");
        // The mode follows from relay and sensor together: both give 1, the relay without a sensor
        // gives 2, and without a relay it is 0 whatever the sensor does.
        QTest::newRow("relay and sensor: humidity control") << true << true << 1;
        QTest::newRow("relay alone: curing") << true << false << 2;
        QTest::newRow("sensor alone: no relay") << false << true << 0;
    }

    void relayMode()
    {
        QFETCH(bool, relay);
        QFETCH(bool, sensor);
        QFETCH(int, mode);
        m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        if (relay)
            m_bus->add(std::make_unique<RelayEmulator>());
        // Declared before Hardware and outside the branch, so this reference to the script lasts
        // until Hardware has been destroyed.
        std::shared_ptr<FakeThumDevice::Script> script;
        if (sensor)
            script = FakeThumDevice::install();
        Hardware hardware;
        QVERIFY(hardware.initialize(0));
        QCOMPARE(hardware.relay()->isConnected(), relay);
        QCOMPARE(hardware.humiditySensor()->isConnected(), sensor);
        QCOMPARE(hardware.relayMode(), mode);
        if (sensor)
            QVERIFY(hardware.humiditySensor()->isRunning());
    }

    void devicesWorkThroughTheAggregate()
    {
        // The bus takes over the emulator and hands back a plain pointer, through which the test
        // looks at the board's side of the link.
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(2));
        auto *relayBoard = m_bus->add(std::make_unique<RelayEmulator>());
        Hardware hardware;
        QVERIFY(hardware.initialize(0));
        Electronics *electronics = hardware.electronics();
        QCOMPARE(electronics->type(), 2);
        Dispenser *dispenser = electronics->dispenser();
        QVERIFY(dispenser);
        QVERIFY(dispenser->isMonitoring());

        // The monitor samples over the same link.
        QSignalSpy spy(dispenser, &Dispenser::newSample);
        // Called directly rather than waiting for a timer, so exactly one sample is expected.
        dispenser->monitorTick();
        QCOMPARE(spy.count(), 1);
        QVERIFY(dispenser->readings()[0].value > 200);

        // A dispense burst with the dispenser's own settings.
        QVERIFY(electronics->dispense(dispenser->dispensingDuration(), dispenser->dispensingFrequency(),
                                      dispenser->dispensingVoltage(), nullptr));
        // A burst has to leave the board at rest: voltage code back at 0 and no waveform on the
        // relay.
        QCOMPARE(board->voltageCode(), 0);
        QVERIFY(!board->relayWaveform());

        // Curing lamp on and off.
        hardware.relay()->setState(true);
        QVERIFY(relayBoard->isOn());
        QVERIFY(hardware.relay()->state());
        hardware.relay()->setState(false);
        QVERIFY(!relayBoard->isOn());
    }

    void shutdownReleasesEveryAdapter()
    {
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        auto *relayBoard = m_bus->add(std::make_unique<RelayEmulator>());
        FakeThumDevice::install();
        Hardware hardware;
        QVERIFY(hardware.initialize(0));
        QVERIFY(board->isOpen());
        QVERIFY(relayBoard->isOpen());
        // Attached after initialize, so that only the signals of the shutdown are counted.
        QSignalSpy spy(&hardware, &Hardware::changed);
        hardware.shutdown();
        QCOMPARE(spy.count(), 1);
        // The accessors turn null after a shutdown, so device pointers fetched earlier must not be
        // used again. The emulators stay on the bus, which is why the board pointers can still be
        // asked whether they are open.
        QVERIFY(!hardware.electronics());
        QVERIFY(!hardware.relay());
        QVERIFY(!hardware.humiditySensor());
        QVERIFY(!board->isOpen());
        QVERIFY(!relayBoard->isOpen());
        // The dispenser wrote its statistics on the way out.
        QVERIFY(QFile::exists(Dispenser::statisticsPath()));

        // And everything comes back.
        QVERIFY(hardware.initialize(0));
        QCOMPARE(hardware.electronics()->type(), 1);
        QVERIFY(hardware.relay()->isConnected());
        // One opening for each initialize: the second run really reopened the adapter, and neither
        // run opened it twice.
        QCOMPARE(board->openCount(), 2);
    }
};

VELLACOR_TEST_MAIN(TestInstrumentChain)
#include "itst_instrumentchain.moc"
