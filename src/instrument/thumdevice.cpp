#include "thumdevice.h"

namespace {
// No sensor library exists for Linux: every Read fails, so the sensor never connects.
class NoThumDevice : public ThumDevice
{
public:
    int read() override { return -1; }
    int setTempUnit(double) override { return -1; }
    double getTemp() override { return 0; }
    double getRH() override { return 0; }
};

ThumDevice::Factory &installedFactory()
{
    static ThumDevice::Factory factory;
    return factory;
}
} // namespace

std::unique_ptr<ThumDevice> ThumDevice::create()
{
    if (const Factory &factory = installedFactory()) {
        if (std::unique_ptr<ThumDevice> device = factory())
            return device;
    }
    return std::make_unique<NoThumDevice>();
}

void ThumDevice::setFactory(Factory factory)
{
    installedFactory() = std::move(factory);
}
