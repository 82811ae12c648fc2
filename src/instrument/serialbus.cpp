/*
 * Keeps the process's single bus in a function-local static, created on first request, and builds
 * channel names.
 */
#include "serialbus.h"

namespace {
std::unique_ptr<SerialBus> &installedBus()
{
    static std::unique_ptr<SerialBus> bus;
    return bus;
}
} // namespace

SerialBus *SerialBus::instance()
{
    std::unique_ptr<SerialBus> &bus = installedBus();
    if (!bus)
        bus = createFtdiBus();
    return bus.get();
}

void SerialBus::install(std::unique_ptr<SerialBus> bus)
{
    // Destroys the previous bus, so pointers obtained earlier from instance() become invalid.
    installedBus() = std::move(bus);
}

QString SerialBus::channelDescription(const QString &product, int channels, int index)
{
    if (channels <= 1)
        return product;
    // Index 1 gives 'A' + 1, hence "<product> B".
    return product + QLatin1Char(' ') + QChar(QLatin1Char('A').unicode() + index);
}
