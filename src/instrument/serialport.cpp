/*
 * Finds a serial channel by its description and passes bytes through it. open() walks the bus's
 * channel list and keeps the first connection it gets; reads and writes then go through that
 * connection and give zero or empty results until it exists. Failures appear only as a short count
 * or short data, so a caller has to compare sizes.
 */
#include "serialport.h"

#include "clock.h"

#include <algorithm>

SerialPort::SerialPort(QObject *parent)
    : QObject(parent)
{
}

SerialPort::~SerialPort() = default;

bool SerialPort::open(const Settings &settings)
{
    if (m_connection)
        return true;
    SerialBus *bus = SerialBus::instance();
    if (!bus)
        return false;
    // The bus lists channels in its own order; the first one with the description that opens
    // is used, so a second adapter of the same kind is a fallback.
    const QVector<SerialBus::DeviceInfo> devices = bus->devices();
    for (const SerialBus::DeviceInfo &info : devices) {
        if (m_connection)
            break;
        if (info.description != settings.description)
            continue;
        std::unique_ptr<SerialBus::Connection> connection = bus->open(info.location);
        if (!connection)
            continue;
        SerialBus::LineSettings line;
        line.baudRate = settings.baudRate;
        line.evenParity = settings.evenParity;
        // Configured before it is stored, so isOpen() never reports a channel that has not been
        // set up.
        connection->configure(line);
        m_connection = std::move(connection);
        m_settings = settings;
        m_location = info.location;
    }
    return m_connection != nullptr;
}

int SerialPort::read(char *buffer, int count, int timeoutMs)
{
    if (!m_connection || !buffer || count <= 0)
        return 0;
    if (timeoutMs < 0)
        timeoutMs = defaultTimeoutMs;
    // A zero time-out returns at once without asking the channel, even if bytes are waiting.
    if (timeoutMs == 0)
        return 0;
    const int n = m_connection->read(buffer, count, timeoutMs);
    return n < 0 ? 0 : std::min(n, count);
}

QByteArray SerialPort::read(int count, int timeoutMs)
{
    if (count <= 0)
        return QByteArray();
    QByteArray data(count, '\0');
    // Cuts the zero-filled buffer to the bytes that arrived: 3 of 8 leave a size of 3.
    data.truncate(read(data.data(), count, timeoutMs));
    return data;
}

QByteArray SerialPort::readUntil(char terminator)
{
    QByteArray data;
    if (!m_connection)
        return data;
    // One deadline covers the whole reply: after 4 s of bytes, the next read may wait only the
    // remaining 6 s.
    const Deadline deadline(defaultTimeoutMs);
    while (!deadline.hasExpired()) {
        char c = 0;
        // A time-out or failure ends the loop and returns the bytes so far, so a missing
        // terminator at the end marks an incomplete reply.
        if (m_connection->read(&c, 1, static_cast<int>(deadline.remaining())) != 1)
            break;
        data.append(c);
        if (static_cast<quint8>(c) == static_cast<quint8>(terminator))
            break;
    }
    return data;
}

int SerialPort::write(const QByteArray &data)
{
    if (data.isEmpty())
        return 0;
    return write(data.constData(), data.size());
}

int SerialPort::write(char byte)
{
    return write(&byte, 1);
}

int SerialPort::write(const char *data, int length)
{
    if (!m_connection || !data || length <= 0)
        return 0;
    const int n = m_connection->write(data, length);
    return n < 0 ? 0 : n;
}
