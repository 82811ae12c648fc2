// The libftdi back end, run against a stand-in for the libftdi and libusb functions it calls:
// this test defines them itself, and the linker takes these definitions before the libraries'
// (a link seam of the test build; the program is unchanged). The stand-in keeps a list of
// attached chips, each with its product string, USB address, interface count, and a script of
// what its reads return, and records what the back end asked of it.

#include "clock.h"
#include "serialbus.h"
#include "serialport.h"
#include "testenvironment.h"

#include <QMap>

#include <deque>

#include <ftdi.h>
#include <libusb.h>

// The stand-in for libusb's opaque device.
struct libusb_device
{
    // libusb's header only declares this struct, so the test may give it fields of its own. Such
    // objects must reach only the functions defined here, never the real library.
    QByteArray product;
    QByteArray serial;
    int bus = 1;
    int address = 1;
    // One interface per serial channel: a value of 2 makes the back end list the chip twice.
    int interfaces = 1;
    bool readable = true; // false: no permission on the device node
    // A negative value makes the open fail with that code and with openError as its message; 0
    // lets it succeed.
    int openResult = 0;   // what ftdi_usb_open_dev answers
    const char *openError = "";
};

namespace {
struct Chip
{
    libusb_device device;
};

struct Fake
{
    // push_back on a deque leaves references to existing elements valid. The reference returned by
    // add() and the device pointers held in lists and contexts depend on that; a vector could move
    // the chips as it grows.
    std::deque<Chip> chips; // stable addresses
    // What each read returns in turn: bytes, or an error code when error is set.
    struct Read
    {
        QByteArray bytes;
        int error = 0;
    };
    // Consumed from the front by ftdi_read_data. An empty queue means that nothing has arrived,
    // which is not an error.
    std::deque<Read> reads;
    // Lets a test limit how often the back end polls, and so notice a loop that spins without
    // waiting.
    int readCalls = 0;
    int writeResult = 0; // 0: the whole buffer
    QByteArray written;
    // Per open context: the interface chosen, the device opened, the line set-up.
    struct Opened
    {
        // The -1 values mean "never set". Zero would not do, since it is a real setting for
        // several of them: channel A, one stop bit, no flow control and the bit mode reset.
        int interfaceIndex = -1;
        libusb_device *device = nullptr;
        int baudRate = 0;
        int parity = -1;
        int bits = -1;
        int stopBits = -1;
        int flow = -1;
        int latency = -1;
        int bitmode = -1;
        bool reset = false;
        bool flushed = false;
        bool closed = false;
    };
    // An entry lives from ftdi_new to ftdi_free, so a test has to look at it while the port is
    // still open.
    QMap<ftdi_context *, Opened> contexts;
    QMap<ftdi_context *, QByteArray> errors;
    // Taken and returned resources are counted here and in liveLists; cleanup() expects both to be
    // back at zero.
    int liveContexts = 0;
    int liveLists = 0;

    // Serial numbers follow the order of adding, starting at FT1, and count chips, not channels.
    // The returned reference lets a test make the chip unreadable or refuse to open.
    Chip &add(const char *product, int bus, int address, int interfaces = 1)
    {
        chips.push_back({});
        libusb_device &d = chips.back().device;
        d.product = product;
        d.serial = "FT" + QByteArray::number(int(chips.size()));
        d.bus = bus;
        d.address = address;
        d.interfaces = interfaces;
        return chips.back();
    }
};
// The C functions below have no parameter through which a test could hand them its state, so they
// reach it here. It is set only between init() and cleanup(); a libftdi call outside that span
// would dereference null.
Fake *g_fake = nullptr;

void setError(ftdi_context *c, const char *text)
{
    g_fake->errors[c] = text;
}
} // namespace

// ---- the stand-in (C linkage comes from the headers' declarations) ----

struct ftdi_context *ftdi_new(void)
{
    ++g_fake->liveContexts;
    auto *c = new ftdi_context{};
    g_fake->contexts.insert(c, {});
    return c;
}

void ftdi_free(struct ftdi_context *ftdi)
{
    --g_fake->liveContexts;
    g_fake->contexts.remove(ftdi);
    delete ftdi;
}

int ftdi_usb_find_all(struct ftdi_context *, struct ftdi_device_list **devlist, int vendor, int product)
{
    // Only 0:0 is accepted, by which libftdi searches its default list of FTDI ids. A back end
    // asking for a particular id gets an error and no list.
    if (vendor != 0 || product != 0)
        return -3;
    ftdi_device_list *head = nullptr;
    // tail points at the link to be filled next, so nodes keep the order in which chips were
    // added, and head stays null when there are none.
    ftdi_device_list **tail = &head;
    for (Chip &chip : g_fake->chips) {
        auto *node = new ftdi_device_list{};
        node->dev = &chip.device;
        *tail = node;
        tail = &node->next;
    }
    // Counted even when the list is empty, so the caller owes one ftdi_list_free2 for each
    // successful search, also for a null list.
    ++g_fake->liveLists;
    *devlist = head;
    return int(g_fake->chips.size());
}

void ftdi_list_free2(struct ftdi_device_list *devlist)
{
    --g_fake->liveLists;
    while (devlist) {
        // The link has to be read before its node is deleted.
        ftdi_device_list *next = devlist->next;
        delete devlist;
        devlist = next;
    }
}

int ftdi_usb_get_strings(struct ftdi_context *ftdi, struct libusb_device *dev, char *, int, char *description,
                         int desc_len, char *serial, int serial_len)
{
    // Stands for a device node without permission: the chip is still found by the search, but its
    // strings cannot be read.
    if (!dev->readable) {
        setError(ftdi, "libusb_open() failed");
        return -4;
    }
    // qstrncpy cuts a long name to the buffer and still ends it with a zero.
    qstrncpy(description, dev->product.constData(), uint(desc_len));
    qstrncpy(serial, dev->serial.constData(), uint(serial_len));
    return 0;
}

const char *ftdi_get_error_string(struct ftdi_context *ftdi)
{
    // For a context with no recorded error the lookup adds an empty entry, so the caller gets an
    // empty string instead of null. The pointer stays good only until that entry changes.
    return g_fake->errors[ftdi].constData();
}

int ftdi_set_interface(struct ftdi_context *ftdi, enum ftdi_interface interface)
{
    // INTERFACE_A becomes 0 and INTERFACE_B becomes 1. INTERFACE_ANY comes out as -1, the same as
    // never having chosen.
    g_fake->contexts[ftdi].interfaceIndex = int(interface) - int(INTERFACE_A);
    return 0;
}

int ftdi_usb_open_dev(struct ftdi_context *ftdi, struct libusb_device *dev)
{
    // A refused open leaves the context without a device but still allocated, so the back end has
    // to free it all the same.
    if (dev->openResult < 0) {
        setError(ftdi, dev->openError);
        return dev->openResult;
    }
    g_fake->contexts[ftdi].device = dev;
    return 0;
}

int ftdi_usb_close(struct ftdi_context *ftdi)
{
    g_fake->contexts[ftdi].closed = true;
    return 0;
}

int ftdi_set_bitmode(struct ftdi_context *ftdi, unsigned char, unsigned char mode)
{
    g_fake->contexts[ftdi].bitmode = mode;
    return 0;
}

int ftdi_usb_reset(struct ftdi_context *ftdi)
{
    g_fake->contexts[ftdi].reset = true;
    return 0;
}

int ftdi_tcioflush(struct ftdi_context *ftdi)
{
    g_fake->contexts[ftdi].flushed = true;
    return 0;
}

int ftdi_set_baudrate(struct ftdi_context *ftdi, int baudrate)
{
    g_fake->contexts[ftdi].baudRate = baudrate;
    return 0;
}

int ftdi_set_line_property(struct ftdi_context *ftdi, enum ftdi_bits_type bits, enum ftdi_stopbits_type sbit,
                           enum ftdi_parity_type parity)
{
    Fake::Opened &o = g_fake->contexts[ftdi];
    o.bits = bits;
    o.stopBits = sbit;
    o.parity = parity;
    return 0;
}

int ftdi_setflowctrl(struct ftdi_context *ftdi, int flowctrl)
{
    g_fake->contexts[ftdi].flow = flowctrl;
    return 0;
}

int ftdi_set_latency_timer(struct ftdi_context *ftdi, unsigned char latency)
{
    g_fake->contexts[ftdi].latency = latency;
    return 0;
}

// Plays one scripted entry per call. An entry larger than the request is handed out in parts:
// "abcde" read two bytes at a time gives "ab", "cd", "e". An entry with no bytes and no error
// returns 0 once and is then removed, which makes one empty poll.
int ftdi_read_data(struct ftdi_context *, unsigned char *buf, int size)
{
    ++g_fake->readCalls;
    if (g_fake->reads.empty())
        return 0; // nothing has arrived
    Fake::Read &r = g_fake->reads.front();
    if (r.error) {
        // The entry is not removed, so later reads fail with the same code.
        const int e = r.error; // an unplugged device keeps failing
        return e;
    }
    const int n = qMin(size, int(r.bytes.size()));
    memcpy(buf, r.bytes.constData(), size_t(n));
    r.bytes.remove(0, n);
    if (r.bytes.isEmpty())
        g_fake->reads.pop_front();
    return n;
}

int ftdi_write_data(struct ftdi_context *, const unsigned char *buf, int size)
{
    // A failed write records nothing in written.
    if (g_fake->writeResult < 0)
        return g_fake->writeResult;
    g_fake->written.append(reinterpret_cast<const char *>(buf), size);
    return size;
}

int LIBUSB_CALL libusb_get_active_config_descriptor(libusb_device *dev,
                                                    struct libusb_config_descriptor **config)
{
    // Only the interface count is filled in; the rest stays zero, its pointers included. The
    // caller owns the descriptor and returns it through libusb_free_config_descriptor.
    auto *c = new libusb_config_descriptor{};
    c->bNumInterfaces = uint8_t(dev->interfaces);
    *config = c;
    return 0;
}

// The index is ignored, so a back end gets the same interface count whichever of the two calls it
// uses.
int LIBUSB_CALL libusb_get_config_descriptor(libusb_device *dev, uint8_t,
                                             struct libusb_config_descriptor **config)
{
    return libusb_get_active_config_descriptor(dev, config);
}

void LIBUSB_CALL libusb_free_config_descriptor(struct libusb_config_descriptor *config)
{
    delete config;
}

uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device *dev)
{
    return uint8_t(dev->bus);
}

uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device *dev)
{
    return uint8_t(dev->address);
}

// ---- the tests ----

class TestFtdiBus : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Fake> m_fake;
    std::unique_ptr<SerialBus> m_bus;

    // A port opened on the adapter with this description, through the libftdi back end.
    std::unique_ptr<SerialBus::Connection> openConnection(const char *product)
    {
        // Needs an exact match with a listed name, so a dual-channel chip is found only with its
        // channel letter. The result is null when nothing matches.
        for (const SerialBus::DeviceInfo &info : m_bus->devices()) {
            if (info.description == QLatin1String(product))
                return m_bus->open(info.location);
        }
        return nullptr;
    }

private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        m_fake = std::make_unique<Fake>();
        // Has to precede createFtdiBus(), so that any libftdi call the back end makes finds its
        // state.
        g_fake = m_fake.get();
        m_bus = SerialBus::createFtdiBus();
        LogCapture::clear();
    }
    void cleanup()
    {
        // The bus goes first, so that anything it still holds is given back before the counts are
        // read. g_fake is cleared last because ftdi_free works through it.
        m_bus.reset();
        // Every context and device list the back end took is given back.
        QCOMPARE(m_fake->liveContexts, 0);
        QCOMPARE(m_fake->liveLists, 0);
        g_fake = nullptr;
    }

    void listsEveryChannelOfEveryChip()
    {
        m_fake->add("Vellacor Board", 1, 5, 2);
        m_fake->add("Tarn Controller", 1, 6);
        m_fake->add("Tarn Controller", 2, 3);
        // Added last and expected to be missing: one unreadable chip must not spoil the listing of
        // the others.
        m_fake->add("Locked", 2, 4).device.readable = false;
        const QVector<SerialBus::DeviceInfo> list = m_bus->devices();
        QStringList names;
        QSet<quint32> locations;
        for (const SerialBus::DeviceInfo &info : list) {
            names << info.description;
            locations.insert(info.location);
        }
        // The dual-channel chip twice, as the vendor driver names it; the unreadable chip not.
        QCOMPARE(names,
                 (QStringList{"Vellacor Board A", "Vellacor Board B", "Tarn Controller", "Tarn Controller"}));
        // A set keeps distinct values only, so four entries mean that the two channels of one
        // chip, which share bus and address, still have different locations.
        QCOMPARE(locations.size(), 4);
        QCOMPARE(list.at(0).serialNumber, QStringLiteral("FT1A"));
        QCOMPARE(list.at(1).serialNumber, QStringLiteral("FT1B"));
        // A single-channel chip keeps its plain serial number; the A and B endings appear only
        // where there are two channels.
        QCOMPARE(list.at(2).serialNumber, QStringLiteral("FT2"));
        QVERIFY(LogCapture::contains(QStringLiteral("FTDI device not readable: libusb_open() failed")));
    }

    void opensAChannelByNameAndSetsTheLineUp()
    {
        m_fake->add("Vellacor Board", 1, 5, 2);
        // SerialPort works through the installed bus, not through m_bus, so these tests install a
        // back end of their own. The port sits in an inner block so that it is closed before that
        // bus is removed.
        SerialBus::install(SerialBus::createFtdiBus());
        {
            SerialPort port;
            QVERIFY(port.open({QStringLiteral("Vellacor Board B"), 19200, true}));
            // Only the open port may hold a context now; those used for listing the devices must
            // already be freed.
            QCOMPARE(m_fake->contexts.size(), 1);
            const Fake::Opened o = m_fake->contexts.first();
            QCOMPARE(o.device, &m_fake->chips.at(0).device);
            QCOMPARE(o.interfaceIndex, 1); // B
            QCOMPARE(o.bitmode, int(BITMODE_RESET));
            QVERIFY(o.reset && o.flushed);
            QCOMPARE(o.baudRate, 19200);
            QCOMPARE(o.bits, int(BITS_8));
            QCOMPARE(o.stopBits, int(STOP_BIT_1));
            QCOMPARE(o.parity, int(EVEN));
            QCOMPARE(o.flow, int(SIO_DISABLE_FLOW_CTRL));
            QCOMPARE(o.latency, 1);
            QCOMPARE(port.write(QByteArrayLiteral("v\r")), 2);
            QCOMPARE(m_fake->written, QByteArrayLiteral("v\r"));
        }
        SerialBus::install(nullptr);
        // Destroying the port closed and freed its context (cleanup checks the count).
    }

    void secondAdapterOfAProductIsTheFallback()
    {
        // The first is held by another process (or its kernel driver would not let go).
        Chip &first = m_fake->add("Tarn Controller", 1, 6);
        // The first chip is listed as usual and fails only when opened, so the port has to go on
        // to the next adapter of the same name.
        first.device.openResult = -5;
        first.device.openError =
            "unable to claim usb device. Make sure the default FTDI driver is not in use";
        m_fake->add("Tarn Controller", 2, 3);
        SerialBus::install(SerialBus::createFtdiBus());
        {
            SerialPort port;
            QVERIFY(port.open({QStringLiteral("Tarn Controller"), 9600, false}));
            // Two separate back ends are compared here, which works because a location names the
            // same adapter in both. Index 1 is the second one added.
            QCOMPARE(port.location(), m_bus->devices().at(1).location);
        }
        SerialBus::install(nullptr);
        QVERIFY(LogCapture::contains(QStringLiteral("FTDI device could not be opened: unable to claim usb "
                                                    "device. Make sure the default FTDI driver is "
                                                    "not in use")));
    }

    void detachFailureLeavesThePortClosed()
    {
        Chip &chip = m_fake->add("Relay Board", 1, 7);
        chip.device.openResult = -5;
        chip.device.openError = "unable to claim usb device. Make sure the default FTDI driver is not in use";
        SerialBus::install(SerialBus::createFtdiBus());
        {
            SerialPort port;
            QVERIFY(!port.open({QStringLiteral("Relay Board"), 9600, false}));
            QVERIFY(!port.isOpen());
            char c;
            // A read on the closed port returns 0 bytes.
            QCOMPARE(port.read(&c, 1, 100), 0);
        }
        SerialBus::install(nullptr);
    }

    void reads_data()
    {
        // What each poll of the chip finds: bytes, "" for nothing yet, "!" for the device gone.
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("waitsForDeadline");
        QTest::newRow("at once") << QList<QByteArray>{"abcde"} << 1000 << QByteArray("abcde") << false;
        // The two empty polls in the middle must not end the read, which goes on until it has five
        // bytes.
        QTest::newRow("short read completes later")
            << QList<QByteArray>{"ab", "", "", "cde"} << 1000 << QByteArray("abcde") << false;
        // With no entries each poll finds nothing, so the read should return empty once the 250 ms
        // have passed.
        QTest::newRow("nothing by the deadline") << QList<QByteArray>{} << 250 << QByteArray() << true;
        QTest::newRow("part by the deadline") << QList<QByteArray>{"abc"} << 250 << QByteArray("abc") << true;
        // What came before the failure is still delivered, and the read does not sit out the rest
        // of its 1000 ms.
        QTest::newRow("unplugged mid-read")
            << QList<QByteArray>{"ab", "!"} << 1000 << QByteArray("ab") << false;
    }

    void reads()
    {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(int, timeoutMs);
        QFETCH(QByteArray, expected);
        QFETCH(bool, waitsForDeadline);
        m_fake->add("Vellacor Board", 1, 5);
        for (const QByteArray &a : arrivals) {
            if (a == "!")
                m_fake->reads.push_back({QByteArray(), -666}); // libftdi: USB device unavailable
            else if (a.isEmpty())
                m_fake->reads.push_back({QByteArray(), 0});
            else
                m_fake->reads.push_back({a, 0});
        }
        std::unique_ptr<SerialBus::Connection> c = openConnection("Vellacor Board");
        QVERIFY(c);
        // As large as the request, so "abcde" fills it exactly and needs no further poll.
        char buffer[5] = {};
        const qint64 start = Clock::now();
        const int n = c->read(buffer, 5, timeoutMs);
        const qint64 took = Clock::now() - start;
        QCOMPARE(QByteArray(buffer, n), expected);
        if (waitsForDeadline)
            QVERIFY2(took >= timeoutMs && took <= timeoutMs + 5, qPrintable(QString::number(took)));
        else
            QVERIFY2(took < 50, qPrintable(QString::number(took)));
        // A bounded number of polls, whatever the device does.
        QVERIFY(m_fake->readCalls <= timeoutMs + 10);
    }

    void unpluggedDeviceFailsWrites()
    {
        m_fake->add("Vellacor Board", 1, 5);
        std::unique_ptr<SerialBus::Connection> c = openConnection("Vellacor Board");
        QVERIFY(c);
        m_fake->writeResult = -666;
        // libftdi's negative code must come out as 0 bytes written, not as a negative count.
        QCOMPARE(c->write("v\r", 2), 0);
        m_fake->reads.push_back({QByteArray(), -666});
        char b;
        const qint64 start = Clock::now();
        QCOMPARE(c->read(&b, 1, 1000), 0);
        // The failure must end the read early, well before the 1000 ms it was allowed.
        QVERIFY(Clock::now() - start < 50);
    }
};

VELLACOR_TEST_MAIN(TestFtdiBus)
#include "tst_ftdibus.moc"
