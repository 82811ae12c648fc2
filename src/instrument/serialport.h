#pragma once
// The one serial link of the instrument: a USB serial adapter channel found by its device
// description (never by a port name), opened and configured once, with blocking reads under a
// deadline, a read up to a terminator byte and three forms of write. It knows no protocol.
// There is no close: destroying the port closes the channel.

#include "serialbus.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class SerialPort : public QObject
{
    Q_OBJECT
public:
    struct Settings
    {
        QString description; // compared exactly with the adapter's description
        int baudRate = 9600;
        bool evenParity = false;
    };

    explicit SerialPort(QObject *parent = nullptr);
    ~SerialPort() override;

    // Opens the first listed channel with the description that opens, and configures it
    // (8 data bits, 1 stop bit, no flow control, 1000 ms driver time-outs, 1 ms latency).
    // A port that is already open keeps its channel and returns true.
    bool open(const Settings &settings);
    bool isOpen() const { return m_connection != nullptr; }
    const Settings &settings() const { return m_settings; }
    // The location of the open channel (0 when not open).
    quint32 location() const { return m_location; }

    // Reads up to count bytes, waiting until all arrived or timeoutMs passed (negative: 10000 ms).
    // Returns the bytes stored; 0 on a port that is not open.
    int read(char *buffer, int count, int timeoutMs = -1);
    // The same, returning what arrived (its size tells how much).
    QByteArray read(int count, int timeoutMs = -1);
    // Single bytes until the terminator arrived (kept) or 10 s passed.
    QByteArray readUntil(char terminator);

    // Each sends its bytes in one write and returns how many the channel took (0 on failure
    // or on a port that is not open).
    int write(const QByteArray &data);
    int write(char byte);
    int write(const char *data, int length);

    static constexpr int defaultTimeoutMs = 10000;

private:
    std::unique_ptr<SerialBus::Connection> m_connection;
    Settings m_settings;
    quint32 m_location = 0;
};
