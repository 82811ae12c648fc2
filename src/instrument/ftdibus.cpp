// The libftdi back end of SerialBus, for real FTDI adapters on Linux. libftdi lists a chip
// once; the vendor driver lists each channel of a multi-channel chip as its own device with
// " A", " B"... appended to the product string, and the devices are looked up by those names,
// so every interface becomes its own entry here. libftdi is used in this file only.

#include "serialbus.h"

#include "clock.h"

#include <QDebug>

#include <ftdi.h>
#include <libusb.h>

namespace {

// Encodes bus, device address and interface (1 = A ...) into one number per channel.
quint32 makeLocation(int bus, int address, int interfaceIndex)
{
    return (static_cast<quint32>(bus & 0xff) << 16) | (static_cast<quint32>(address & 0xff) << 8) |
           static_cast<quint32>(interfaceIndex & 0xff);
}

int interfaceCount(libusb_device *device)
{
    libusb_config_descriptor *config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || !config) {
        if (libusb_get_config_descriptor(device, 0, &config) != 0 || !config)
            return 1;
    }
    const int n = config->bNumInterfaces;
    libusb_free_config_descriptor(config);
    return n > 0 ? n : 1;
}

struct ContextDeleter
{
    void operator()(ftdi_context *context) const { ftdi_free(context); }
};
using Context = std::unique_ptr<ftdi_context, ContextDeleter>;

struct ListDeleter
{
    void operator()(ftdi_device_list *list) const { ftdi_list_free2(list); }
};
using DeviceList = std::unique_ptr<ftdi_device_list, ListDeleter>;

class FtdiConnection : public SerialBus::Connection
{
public:
    explicit FtdiConnection(Context context)
        : m_context(std::move(context))
    {
    }
    ~FtdiConnection() override { ftdi_usb_close(m_context.get()); }

    void configure(const SerialBus::LineSettings &settings) override
    {
        // The order of the vendor driver's set-up; results are not checked, as there.
        ftdi_context *c = m_context.get();
        ftdi_set_bitmode(c, 0, BITMODE_RESET);
        ftdi_usb_reset(c);
        ftdi_tcioflush(c);
        ftdi_set_baudrate(c, settings.baudRate);
        c->usb_read_timeout = settings.readTimeoutMs;
        c->usb_write_timeout = settings.writeTimeoutMs;
        ftdi_set_line_property(c, BITS_8, STOP_BIT_1, settings.evenParity ? EVEN : NONE);
        ftdi_setflowctrl(c, SIO_DISABLE_FLOW_CTRL);
        ftdi_set_latency_timer(c, static_cast<unsigned char>(qBound(1, settings.latencyMs, 255)));
    }

    int read(char *buffer, int count, int timeoutMs) override
    {
        // ftdi_read_data hands over what has arrived (often nothing): loop until the count or
        // the deadline, as the vendor's blocking read does.
        if (count <= 0 || timeoutMs <= 0)
            return 0;
        const Deadline deadline(timeoutMs);
        int stored = 0;
        while (stored < count) {
            const int n = ftdi_read_data(m_context.get(), reinterpret_cast<unsigned char *>(buffer + stored),
                                         count - stored);
            if (n < 0)
                break;
            stored += n;
            if (stored >= count || deadline.hasExpired())
                break;
            if (n == 0)
                Clock::sleep(1);
        }
        return stored;
    }

    int write(const char *data, int count) override
    {
        const int n = ftdi_write_data(m_context.get(), reinterpret_cast<const unsigned char *>(data), count);
        return n < 0 ? 0 : n;
    }

private:
    Context m_context;
};

class FtdiBus : public SerialBus
{
public:
    QVector<DeviceInfo> devices() override
    {
        QVector<DeviceInfo> list;
        Context context(ftdi_new());
        if (!context)
            return list;
        ftdi_device_list *raw = nullptr;
        // Vendor and product 0: every FTDI product id libftdi knows.
        if (ftdi_usb_find_all(context.get(), &raw, 0, 0) < 0)
            return list;
        DeviceList devices(raw);
        for (ftdi_device_list *node = raw; node; node = node->next) {
            char description[128] = {0};
            char serial[128] = {0};
            if (ftdi_usb_get_strings(context.get(), node->dev, nullptr, 0, description, sizeof description,
                                     serial, sizeof serial) < 0) {
                // Typically no permission on the device node (see the udev note in the README).
                qDebug() << "FTDI device not readable:" << ftdi_get_error_string(context.get());
                continue;
            }
            const int bus = libusb_get_bus_number(node->dev);
            const int address = libusb_get_device_address(node->dev);
            const int interfaces = qBound(1, interfaceCount(node->dev), 4);
            for (int i = 0; i < interfaces; ++i) {
                DeviceInfo info;
                info.description = channelDescription(QString::fromLatin1(description), interfaces, i);
                info.location = makeLocation(bus, address, i + 1);
                info.serialNumber = QString::fromLatin1(serial);
                if (interfaces > 1)
                    info.serialNumber += QLatin1Char(char('A' + i));
                list << info;
            }
        }
        return list;
    }

    std::unique_ptr<Connection> open(quint32 location) override
    {
        Context context(ftdi_new());
        if (!context)
            return nullptr;
        ftdi_device_list *raw = nullptr;
        if (ftdi_usb_find_all(context.get(), &raw, 0, 0) < 0)
            return nullptr;
        DeviceList devices(raw);
        const int interfaceIndex = static_cast<int>(location & 0xff);
        if (interfaceIndex < 1 || interfaceIndex > 4)
            return nullptr;
        for (ftdi_device_list *node = raw; node; node = node->next) {
            const int bus = libusb_get_bus_number(node->dev);
            const int address = libusb_get_device_address(node->dev);
            if (makeLocation(bus, address, interfaceIndex) != location)
                continue;
            if (ftdi_set_interface(context.get(),
                                   static_cast<ftdi_interface>(INTERFACE_A + interfaceIndex - 1)) < 0)
                return nullptr;
            if (ftdi_usb_open_dev(context.get(), node->dev) < 0) {
                // Held by another process, or the kernel's ftdi_sio driver would not let go.
                qWarning().noquote() << "FTDI device could not be opened:"
                                     << ftdi_get_error_string(context.get());
                return nullptr;
            }
            return std::make_unique<FtdiConnection>(std::move(context));
        }
        return nullptr;
    }
};

} // namespace

std::unique_ptr<SerialBus> SerialBus::createFtdiBus()
{
    return std::make_unique<FtdiBus>();
}
