#pragma once
// The USB serial adapters as the program sees them: a list of attached channels (description
// and location), opening one by its location, and an open channel that is configured, read with
// a deadline and written. SerialPort is the only user; the back end is chosen once per process
// (the program uses the libftdi one, tests install an emulated bus before any device exists).

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <memory>

class SerialBus
{
public:
    // One attached adapter channel, in the order the back end enumerates them.
    struct DeviceInfo
    {
        // The vendor driver's description: dual-channel chips list "<product> A" and "<product> B".
        QString description;
        // Unique per channel while the adapter stays plugged in; the key for open().
        quint32 location = 0;
        QString serialNumber;
    };

    // Line set-up applied by Connection::configure: plain serial mode (bit mode reset), device
    // reset, both buffers purged, the baud rate, the driver time-outs, 8 data bits with even or
    // no parity and 1 stop bit, no flow control, and the latency timer.
    struct LineSettings
    {
        int baudRate = 9600;
        bool evenParity = false;
        int readTimeoutMs = 1000;
        int writeTimeoutMs = 1000;
        int latencyMs = 1;
    };

    // An open channel; destroying it closes the channel.
    class Connection
    {
    public:
        virtual ~Connection() = default;
        virtual void configure(const LineSettings &settings) = 0;
        // Blocks until count bytes are stored, timeoutMs has passed or the channel fails; the
        // deadline loop is the back end's. Returns the bytes stored (never negative).
        virtual int read(char *buffer, int count, int timeoutMs) = 0;
        // One write of the whole buffer; the bytes the channel took, 0 on failure.
        virtual int write(const char *data, int count) = 0;
    };

    virtual ~SerialBus() = default;

    virtual QVector<DeviceInfo> devices() = 0;
    // Null when the channel cannot be opened (gone, or held by another process).
    virtual std::unique_ptr<Connection> open(quint32 location) = 0;

    // The process's bus. The first call without an installed bus installs the libftdi one.
    static SerialBus *instance();
    // Installs the bus used from now on (tests: before any device is created). Devices that
    // already hold a connection of the previous bus must be gone first.
    static void install(std::unique_ptr<SerialBus> bus);
    // The libftdi back end (real adapters).
    static std::unique_ptr<SerialBus> createFtdiBus();
    // The vendor driver's name for channel index (0 = A) of a chip with this product string:
    // "<product> A", "<product> B"... on multi-channel chips, the plain product otherwise.
    static QString channelDescription(const QString &product, int channels, int index);
};
