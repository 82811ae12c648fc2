#pragma once
// The serial bus of the tests: a list of device emulators in place of USB adapters. Writes
// reach the emulator at once; reads wait in virtual time (Clock), so a reply that never comes
// costs its whole deadline on the clock and nothing on the wall. install() makes it the
// process's bus before any device is created.

#include "serialbus.h"

#include <QList>

#include <memory>

class DeviceEmulator;

class EmulatedBus : public SerialBus
{
public:
    EmulatedBus();
    ~EmulatedBus() override;

    // Installs an emulated bus as the process's bus unless one already is; returns it.
    static EmulatedBus *install();
    static EmulatedBus *instance();

    // Plugs a device in at the end of the list; the bus owns it.
    template <typename T> T *add(std::unique_ptr<T> device)
    {
        T *raw = device.get();
        addDevice(std::unique_ptr<DeviceEmulator>(std::move(device)));
        return raw;
    }
    void addDevice(std::unique_ptr<DeviceEmulator> device);
    // Unplugs a device: an open connection to it then reads and writes nothing.
    void remove(DeviceEmulator *device);
    // Unplugs every device.
    void clear();
    QList<DeviceEmulator *> emulators() const;

    QVector<DeviceInfo> devices() override;
    std::unique_ptr<Connection> open(quint32 location) override;

    DeviceEmulator *find(quint32 location) const;

private:
    std::vector<std::unique_ptr<DeviceEmulator>> m_devices;
    quint32 m_nextLocation = 0x1001;
};
