/*
 * Probes the device once on construction, then reads it in a loop on the thread that run()
 * occupies. Each reading goes into two atomics, so other threads can load the values without a
 * lock, while the limits are plain members that the polling thread leaves alone. Stopping is
 * cooperative: the destructor raises m_stop and run() looks at it once per cycle.
 */
#include "humiditysensor.h"

#include "clock.h"
#include "config.h"
#include "thumdevice.h"

namespace {
constexpr double Celsius = 1.0;
}

HumiditySensor::HumiditySensor(QObject *parent, std::unique_ptr<ThumDevice> device)
    : QThread(parent)
    , m_device(device ? std::move(device) : ThumDevice::create())
{
    if (Config *config = Config::instance()) {
        m_minHumidity = config->value(QStringLiteral("minHumidity"), 0.0).toDouble();
        m_maxHumidity = config->value(QStringLiteral("maxHumidity"), 85.0).toDouble();
    }
    m_connected = m_device->read() == 0;
    if (m_connected)
        m_device->setTempUnit(Celsius);
}

HumiditySensor::~HumiditySensor()
{
    if (m_connected || isRunning()) {
        m_stop = true;
        // run() uses m_device, so the thread must have ended before the members are destroyed.
        wait();
    }
}

void HumiditySensor::setLimits(double minimum, double maximum)
{
    Config *config = Config::instance();
    if (minimum != m_minHumidity) {
        m_minHumidity = minimum;
        if (config)
            config->setValue(QStringLiteral("minHumidity"), minimum);
    }
    if (maximum != m_maxHumidity) {
        m_maxHumidity = maximum;
        if (config)
            config->setValue(QStringLiteral("maxHumidity"), maximum);
    }
}

void HumiditySensor::pollOnce()
{
    // A failed Read leaves the library's last values, which are stored again.
    m_device->read();
    const double t = m_device->getTemp();
    const double h = m_device->getRH();
    m_humidity = h;
    // The device reports Celsius here: 25 is stored as 25 * 9 / 5 + 32 = 77.
    m_temperature = t * 9.0 / 5.0 + 32.0;
}

void HumiditySensor::run()
{
    if (m_device->read() != 0)
        return;
    m_device->setTempUnit(Celsius);
    while (!m_stop) {
        pollOnce();
        Clock::sleep(pollPauseMs);
    }
}
