/*
 * Carries traffic between the port and a derived emulator. deliver() logs a write and hands it to
 * received(), whose answer goes through reply() into a queue of time-stamped chunks; take() hands
 * them out once the clock has reached their time. Opening, closing and configuring the line all
 * empty that queue.
 */
#include "deviceemulator.h"

#include "clock.h"

#include <cmath>
#include <cstring>

DeviceEmulator::DeviceEmulator(const QString &description)
    : m_description(description)
{
}

DeviceEmulator::~DeviceEmulator() = default;

void DeviceEmulator::clearTraffic()
{
    m_written.clear();
    m_writes.clear();
}

int DeviceEmulator::pendingBytes() const
{
    int n = 0;
    for (const Chunk &c : m_queue)
        n += c.bytes.size();
    return n;
}

void DeviceEmulator::reply(const QByteArray &bytes)
{
    if (m_silent || bytes.isEmpty())
        return;
    // The limit counts down to 0, which means silence; a negative value means no limit and is left
    // alone.
    if (m_repliesLeft == 0)
        return;
    if (m_repliesLeft > 0)
        --m_repliesLeft;
    QByteArray out = bytes;
    if (m_bytesLeft >= 0) {
        // The cut may fall inside a reply: with 3 bytes left, a reply of 5 sends its first 3 and
        // later ones send nothing.
        out = out.left(m_bytesLeft);
        m_bytesLeft -= out.size();
    }
    if (m_garbled)
        for (char &c : out)
            c = static_cast<char>(~static_cast<unsigned char>(c));
    if (!out.isEmpty())
        m_queue.push_back({Clock::now() + m_delayMs, out});
}

void DeviceEmulator::open()
{
    m_open = true;
    ++m_openCount;
    m_queue.clear();
    opened();
}

void DeviceEmulator::close()
{
    m_open = false;
    m_queue.clear();
    closed();
}

void DeviceEmulator::configure(const SerialBus::LineSettings &settings)
{
    // The configuration purges both buffers.
    m_queue.clear();
    m_lineSettings = settings;
    configured(settings);
}

void DeviceEmulator::deliver(const QByteArray &bytes)
{
    m_written += bytes;
    m_writes.append(bytes);
    received(bytes);
}

int DeviceEmulator::take(char *buffer, int count)
{
    const qint64 now = Clock::now();
    int stored = 0;
    // Only the front chunk is checked, so bytes keep their order even if a later reply had a
    // shorter delay.
    while (stored < count && !m_queue.empty() && m_queue.front().readyAt <= now) {
        Chunk &c = m_queue.front();
        const int n = std::min(count - stored, static_cast<int>(c.bytes.size()));
        std::memcpy(buffer + stored, c.bytes.constData(), static_cast<size_t>(n));
        stored += n;
        c.bytes.remove(0, n);
        if (c.bytes.isEmpty())
            m_queue.pop_front();
    }
    return stored;
}

qint64 DeviceEmulator::nextReady() const
{
    return m_queue.empty() ? -1 : m_queue.front().readyAt;
}

bool DeviceEmulator::approach(double &value, double goal, double step)
{
    // Landing exactly on the goal prevents overshoot and lets callers compare positions for
    // equality.
    if (std::abs(goal - value) <= step) {
        value = goal;
        return true;
    }
    value += goal > value ? step : -step;
    return false;
}
