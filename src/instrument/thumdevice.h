#pragma once
// The temperature and humidity sensor library as the humidity sensor uses it: Read takes a
// new reading (over half a second on the real sensor) and the getters give the values of the
// last good one. On Linux the program's back end reports no sensor; tests install a scripted
// device through the factory.

#include <functional>
#include <memory>

class ThumDevice
{
public:
    virtual ~ThumDevice() = default;
    // 0 when a new reading was taken.
    virtual int read() = 0;
    // 1.0 selects degrees Celsius, 2.0 Fahrenheit.
    virtual int setTempUnit(double unit) = 0;
    virtual double getTemp() = 0;
    // Percent relative humidity.
    virtual double getRH() = 0;

    using Factory = std::function<std::unique_ptr<ThumDevice>()>;
    // A device from the installed factory, else the platform's (none on Linux).
    static std::unique_ptr<ThumDevice> create();
    // An empty factory restores the platform's.
    static void setFactory(Factory factory);
};
