#pragma once
// The USB temperature and humidity sensor, polled on a thread of its own (a Read blocks for
// over half a second). Keeps the latest temperature (degrees Fahrenheit) and relative humidity
// (percent) and the humidity limits the humidity view regulates to with the relay.

#include <QPair>
#include <QThread>

#include <atomic>
#include <memory>

#include "thumdevice.h"

class HumiditySensor : public QThread
{
    Q_OBJECT
public:
    // Reads the limits and probes the sensor once; the thread is started by the owner.
    // Without a device, the platform's is used.
    explicit HumiditySensor(QObject *parent = nullptr, std::unique_ptr<ThumDevice> device = nullptr);
    // Stops the thread and waits for the cycle in progress.
    ~HumiditySensor() override;

    bool isConnected() const { return m_connected; }
    double temperature() const { return m_temperature.load(); }
    double humidity() const { return m_humidity.load(); }
    // (minimum, maximum) in percent.
    QPair<double, double> limits() const { return {m_minHumidity, m_maxHumidity}; }
    // Writes a changed limit to the configuration ("minHumidity", "maxHumidity").
    void setLimits(double minimum, double maximum);

    // One polling cycle without its pause: Read, then store the values of the last reading.
    void pollOnce();
    static constexpr int pollPauseMs = 100;

protected:
    void run() override;

private:
    std::unique_ptr<ThumDevice> m_device;
    std::atomic<double> m_temperature{0};
    std::atomic<double> m_humidity{0};
    std::atomic<bool> m_stop{false};
    double m_minHumidity = 0;
    double m_maxHumidity = 85;
    bool m_connected = false;
};
