// The serial port over the bus: lookup by description, the open walk, the line set-up, reads
// under a deadline (in virtual time), readUntil and the write forms, on the emulated bus.

#include "clock.h"
#include "deviceemulator.h"
#include "emulatedbus.h"
#include "serialport.h"
#include "testenvironment.h"

#include <QElapsedTimer>

namespace {
// Answers every write with the same bytes, or with a fixed reply when one is set.
class EchoEmulator : public DeviceEmulator
{
public:
    explicit EchoEmulator(const QString &description)
        : DeviceEmulator(description)
    {
    }
    // The test is for null, not for empty: a fixed reply that is empty but not null still replaces
    // the echo, and setting a null QByteArray brings the echo back.
    void received(const QByteArray &bytes) override { reply(m_fixed.isNull() ? bytes : m_fixed); }
    void setFixedReply(const QByteArray &bytes) { m_fixed = bytes; }

private:
    QByteArray m_fixed;
};

// Timeouts and latency are left at the defaults of SerialPort::Settings, which the first test then
// checks on the device.
SerialPort::Settings settingsFor(const QString &description, int baud = 9600, bool even = false)
{
    SerialPort::Settings s;
    s.description = description;
    s.baudRate = baud;
    s.evenParity = even;
    return s;
}
} // namespace

// Each test puts emulated devices on the shared bus, opens a SerialPort by description and
// compares what the port returns with what the device saw. Waiting is measured with Clock, which
// runs in virtual time here, so a 10 s timeout can be checked to the exact millisecond without a
// real delay.
class TestSerialPort : public QObject
{
    Q_OBJECT
private:
    // Set once in initTestCase() and shared by all tests. The bus takes ownership of the devices
    // added to it, so the pointers add() returns are for use within one test; init() empties the
    // bus before the next test or data row.
    EmulatedBus *m_bus = nullptr;

private slots:
    void initTestCase() { m_bus = EmulatedBus::install(); }
    void init() { m_bus->clear(); }

    void opensByExactDescriptionAndConfigures()
    {
        // The unwanted channel is added first, so a lookup that simply took the first device would
        // be caught.
        auto *other = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 B")));
        auto *wanted = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 A")));
        SerialPort port;
        QVERIFY(!port.isOpen());
        // Matching is case-sensitive, and a failed open leaves the port fit for another attempt.
        QVERIFY(!port.open(settingsFor(QStringLiteral("dual rs232 a"))));
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 A"), 115200, true)));
        QVERIFY(wanted->isOpen());
        QVERIFY(!other->isOpen());
        QCOMPARE(port.location(), wanted->location());
        QCOMPARE(wanted->lineSettings().baudRate, 115200);
        QVERIFY(wanted->lineSettings().evenParity);
        QCOMPARE(wanted->lineSettings().readTimeoutMs, 1000);
        QCOMPARE(wanted->lineSettings().writeTimeoutMs, 1000);
        QCOMPARE(wanted->lineSettings().latencyMs, 1);
    }

    void secondAdapterIsTriedWhenFirstCannotOpen()
    {
        auto *first = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("FT232R USB UART")));
        auto *second = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("FT232R USB UART")));
        // Both devices carry the same description, so the name alone can't pick one: the open has
        // to go on to the next match when the first refuses.
        first->setOpenFails(true);
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("FT232R USB UART"))));
        QCOMPARE(port.location(), second->location());

        // With both free the first in the list wins.
        first->setOpenFails(false);
        SerialPort other;
        QVERIFY(other.open(settingsFor(QStringLiteral("FT232R USB UART"))));
        QCOMPARE(other.location(), first->location());
    }

    void openTwiceKeepsChannelAndSettings()
    {
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 B")));
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 B"), 9600)));
        // Opening an open port succeeds but changes nothing. The new rate of 38400 is dropped, and
        // both the device and settings() stay at 9600.
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 B"), 38400)));
        QCOMPARE(device->openCount(), 1);
        QCOMPARE(device->lineSettings().baudRate, 9600);
        QCOMPARE(port.settings().baudRate, 9600);
    }

    void destroyingThePortClosesTheChannel()
    {
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 B")));
        {
            // The inner block ends the port's life while the device stays on the bus, so the check
            // after it sees what the destructor did.
            SerialPort port;
            QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 B"))));
            QVERIFY(device->isOpen());
            SerialPort second;
            QVERIFY2(!second.open(settingsFor(QStringLiteral("Dual RS232 B"))), "a channel has one opener");
        }
        QVERIFY(!device->isOpen());
    }

    void noAdapterCostsNoTime()
    {
        // A closed port has to return at once. If these reads waited out their default timeout,
        // the virtual clock would move on by 10 s each.
        const qint64 before = Clock::now();
        SerialPort port;
        QVERIFY(!port.open(settingsFor(QStringLiteral("Dual RS232 A"))));
        char buffer[4];
        QCOMPARE(port.read(buffer, 4), 0);
        QVERIFY(port.readUntil('\r').isEmpty());
        QCOMPARE(port.write(QByteArray("abc")), 0);
        QCOMPARE(port.write('x'), 0);
        QCOMPARE(Clock::now() - before, qint64(0));
    }

    void readAndWriteForms()
    {
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 A")));
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 A"))));
        QCOMPARE(port.write(QByteArray()), 0);
        // An empty write must not reach the device as a zero-length transfer; the list compared
        // further down would then hold four entries instead of three.
        QVERIFY(device->writes().isEmpty());
        QCOMPARE(port.write('v'), 1);
        // The length is passed explicitly because these are raw bytes, not text that ends at a
        // null.
        QCOMPARE(port.write("\x01\x02", 2), 2);
        QCOMPARE(port.write(QByteArray("xyz")), 3);
        QCOMPARE(device->writes(), (QList<QByteArray>{"v", QByteArray("\x01\x02", 2), "xyz"}));
        char buffer[8] = {};
        QCOMPARE(port.read(buffer, 0), 0);
        // Six echoed bytes are waiting by now, yet a timeout of 0 returns none of them and loses
        // none: the next read still starts at the "v".
        QCOMPARE(port.read(buffer, 3, 0), 0);
        QCOMPARE(port.read(buffer, 3), 3);
        // Reads don't follow write boundaries: three bytes take in the echoes of the first two
        // writes, and "xyz" is left for the last read.
        QCOMPARE(QByteArray(buffer, 3), QByteArray("v\x01\x02", 3));
        QCOMPARE(port.read(3), QByteArray("xyz"));
    }

    void readWaitsOutItsDeadlineInVirtualTime_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("expected");
        // A timeout of -1 selects the port's default, which is 10000 ms.
        QTest::newRow("default 10 s") << -1 << 10000;
        QTest::newRow("250 ms") << 250 << 250;
    }

    void readWaitsOutItsDeadlineInVirtualTime()
    {
        QFETCH(int, timeout);
        QFETCH(int, expected);
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 A")));
        device->setSilent(true);
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 A"))));
        port.write('x');
        // Taken after the open and the write, so only the time spent in read() is counted.
        const qint64 before = Clock::now();
        char buffer[2];
        QCOMPARE(port.read(buffer, 2, timeout), 0);
        QCOMPARE(Clock::now() - before, qint64(expected));
    }

    void slowReplyArrivesWithinALongerDeadline()
    {
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 A")));
        device->setDelay(300);
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 A"))));
        port.write(QByteArray("ab"));
        // The reply is due 300 ms after the write, so this read gives up at 100 ms with nothing.
        // The reply isn't lost: the next read gets it after the remaining 300 - 100 = 200 ms, well
        // before its own deadline of 1000.
        QCOMPARE(port.read(2, 100), QByteArray());
        const qint64 before = Clock::now();
        QCOMPARE(port.read(2, 1000), QByteArray("ab"));
        QCOMPARE(Clock::now() - before, qint64(200));
    }

    void shortReplyGivesItsCount()
    {
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 A")));
        // Only "ab" of the echoed "abcd" arrives. The read then returns the 2 bytes it has instead
        // of treating the short reply as a failure.
        device->setBytesBeforeSilence(2);
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 A"))));
        port.write(QByteArray("abcd"));
        char buffer[4];
        QCOMPARE(port.read(buffer, 4, 500), 2);
    }

    void readUntil_data()
    {
        QTest::addColumn<char>("terminator");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<int>("elapsed");
        // The read ends at the terminator without waiting, includes it in the result and doesn't
        // return the X behind it.
        QTest::newRow("terminator kept, rest left")
            << '\r' << QByteArray("1.0\rX") << QByteArray("1.0\r") << 0;
        // Without a terminator the full default deadline passes, and what arrived is still handed
        // over, so a caller has to look at the last byte to tell a complete reply from a cut one.
        QTest::newRow("no terminator: all after 10 s")
            << '\r' << QByteArray("abc") << QByteArray("abc") << 10000;
        // Where char is signed, 0xff is negative, so comparing it with an unsigned byte value
        // would miss the terminator and run into the deadline.
        QTest::newRow("high byte terminator")
            << char(0xff) << QByteArray("a\xff\x01") << QByteArray("a\xff") << 0;
    }

    void readUntil()
    {
        QFETCH(char, terminator);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, expected);
        QFETCH(int, elapsed);
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 A")));
        device->setFixedReply(reply);
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 A"))));
        port.write('v');
        const qint64 before = Clock::now();
        QCOMPARE(port.readUntil(terminator), expected);
        QCOMPARE(Clock::now() - before, qint64(elapsed));
    }

    void channelNamesFollowTheVendorDriver_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::newRow("dual, first") << "Dual RS232" << 2 << 0 << "Dual RS232 A";
        QTest::newRow("dual, second") << "Dual RS232" << 2 << 1 << "Dual RS232 B";
        // The index counts from 0 and picks the letter, so 3 gives D. A device with one channel
        // gets no letter.
        QTest::newRow("quad, fourth") << "Quad RS232-HS" << 4 << 3 << "Quad RS232-HS D";
        QTest::newRow("single keeps its name") << "FT232R USB UART" << 1 << 0 << "FT232R USB UART";
    }

    void channelNamesFollowTheVendorDriver()
    {
        QFETCH(QString, product);
        QFETCH(int, channels);
        QFETCH(int, index);
        QFETCH(QString, name);
        QCOMPARE(SerialBus::channelDescription(product, channels, index), name);
    }

    void ftdiBackEndCopesWithoutAdapters()
    {
        // The real back end on whatever this machine has (normally no adapter, maybe no USB at
        // all): it lists quickly and refuses a location that is not there.
        std::unique_ptr<SerialBus> ftdi = SerialBus::createFtdiBus();
        // Real time is needed here, since this bus talks to the actual driver and the virtual
        // clock would show nothing of a slow listing.
        QElapsedTimer wall;
        wall.start();
        const QVector<SerialBus::DeviceInfo> devices = ftdi->devices();
        QVERIFY(wall.elapsed() < 5000);
        // A description may be empty, but not null.
        for (const SerialBus::DeviceInfo &d : devices)
            QVERIFY(!d.description.isNull());
        QVERIFY(!ftdi->open(0x00fe0001));
        QVERIFY(!ftdi->open(0));
    }

    void unpluggedDeviceGoesQuiet()
    {
        auto *device = m_bus->add(std::make_unique<EchoEmulator>(QStringLiteral("Dual RS232 A")));
        SerialPort port;
        QVERIFY(port.open(settingsFor(QStringLiteral("Dual RS232 A"))));
        // The device goes away while the port is still open. From here on a write reports 0 bytes
        // and a read comes back empty, without an exception for the caller to handle.
        m_bus->remove(device);
        QCOMPARE(port.write('x'), 0);
        QCOMPARE(port.read(1, 100), QByteArray());
    }
};

VELLACOR_TEST_MAIN(TestSerialPort)
#include "tst_serialport.moc"
