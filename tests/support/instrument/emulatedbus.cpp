/*
 * Opening a location hands out a connection that keeps just the bus pointer and the location
 * number, and looks its emulator up again whenever it needs it. Writes go straight into the
 * emulator, while reads take queued bytes and sleep on the Clock until more are due. SerialBus
 * receives ownership of the installed bus, and a file-level pointer remembers it for instance().
 */
#include "emulatedbus.h"

#include "clock.h"
#include "deviceemulator.h"

#include <algorithm>

// An open channel to one emulator. It finds its emulator by location on every call, so a
// device unplugged while open simply goes quiet.
class EmulatedConnection : public SerialBus::Connection
{
public:
    EmulatedConnection(EmulatedBus *bus, quint32 location)
        : m_bus(bus)
        , m_location(location)
    {
    }
    // Closing through the lookup frees the channel for the next open(); after an unplug there is
    // nothing left to close.
    ~EmulatedConnection() override
    {
        if (DeviceEmulator *d = device())
            d->close();
    }

    void configure(const SerialBus::LineSettings &settings) override
    {
        if (DeviceEmulator *d = device())
            d->configure(settings);
    }

    int read(char *buffer, int count, int timeoutMs) override
    {
        if (count <= 0 || timeoutMs <= 0)
            return 0;
        const Deadline deadline(timeoutMs);
        int stored = 0;
        while (stored < count) {
            DeviceEmulator *d = device();
            if (!d)
                break;
            stored += d->take(buffer + stored, count - stored);
            // Tested after the take, so bytes that become ready during the last sleep are still
            // collected.
            if (stored >= count || deadline.hasExpired())
                break;
            // Wait (in virtual time: jump) to the next queued byte or the deadline.
            const qint64 next = d->nextReady();
            // With 30 ms left and a byte due in 5 ms the sleep is 5 ms; with nothing queued it is
            // the full 30. The floor of 1 ms keeps the clock moving when a byte is already due.
            qint64 wait = deadline.remaining();
            if (next >= 0)
                wait = std::min(wait, std::max<qint64>(1, next - Clock::now()));
            Clock::sleep(wait);
        }
        return stored;
    }

    int write(const char *data, int count) override
    {
        DeviceEmulator *d = device();
        if (!d || count <= 0)
            return 0;
        d->deliver(QByteArray(data, count));
        return count;
    }

private:
    DeviceEmulator *device() const
    {
        DeviceEmulator *d = m_bus->find(m_location);
        return d && d->isOpen() ? d : nullptr;
    }

    // Not owned: the bus has to outlive its connections, as even the destructor looks the device
    // up through it.
    EmulatedBus *m_bus;
    quint32 m_location;
};

namespace {
EmulatedBus *g_installed = nullptr;
}

EmulatedBus::EmulatedBus() = default;

EmulatedBus::~EmulatedBus()
{
    if (g_installed == this)
        g_installed = nullptr;
}

EmulatedBus *EmulatedBus::install()
{
    if (g_installed && SerialBus::instance() == g_installed)
        return g_installed;
    auto bus = std::make_unique<EmulatedBus>();
    // Set before the hand-over: should that destroy an earlier emulated bus, its destructor no
    // longer matches the pointer and leaves it alone.
    g_installed = bus.get();
    SerialBus::install(std::move(bus));
    return g_installed;
}

EmulatedBus *EmulatedBus::instance()
{
    return g_installed;
}

void EmulatedBus::addDevice(std::unique_ptr<DeviceEmulator> device)
{
    // Numbers are not reused after a removal, so an old connection cannot reach a device plugged
    // in later.
    device->attach(m_nextLocation++);
    m_devices.push_back(std::move(device));
}

void EmulatedBus::remove(DeviceEmulator *device)
{
    m_devices.erase(
        std::remove_if(m_devices.begin(), m_devices.end(),
                       [device](const std::unique_ptr<DeviceEmulator> &d) { return d.get() == device; }),
        m_devices.end());
}

void EmulatedBus::clear()
{
    m_devices.clear();
}

QList<DeviceEmulator *> EmulatedBus::emulators() const
{
    QList<DeviceEmulator *> list;
    for (const auto &d : m_devices)
        list << d.get();
    return list;
}

QVector<SerialBus::DeviceInfo> EmulatedBus::devices()
{
    QVector<DeviceInfo> list;
    for (const auto &d : m_devices) {
        DeviceInfo info;
        info.description = d->description();
        info.location = d->location();
        info.serialNumber = QStringLiteral("EMU%1").arg(d->location(), 4, 16, QLatin1Char('0'));
        list << info;
    }
    return list;
}

std::unique_ptr<SerialBus::Connection> EmulatedBus::open(quint32 location)
{
    DeviceEmulator *d = find(location);
    // Like a real adapter, a channel is held by one opener at a time.
    if (!d || d->openFails() || d->isOpen())
        return nullptr;
    d->open();
    return std::make_unique<EmulatedConnection>(this, location);
}

DeviceEmulator *EmulatedBus::find(quint32 location) const
{
    for (const auto &d : m_devices)
        if (d->location() == location)
            return d.get();
    return nullptr;
}
