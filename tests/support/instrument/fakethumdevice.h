#pragma once
// A scripted temperature and humidity sensor: Read answers from a list of statuses (then the
// default), each good Read takes the next scripted values. Counts every call. Thread-safe, as
// the humidity sensor polls it from its own thread.

#include "thumdevice.h"

#include <QList>
#include <QMutex>
#include <QPair>

#include <atomic>
#include <memory>

class FakeThumDevice : public ThumDevice
{
public:
    // The state shared between a test and the device it handed to the sensor.
    struct Script
    {
        QMutex lock;
        QList<int> statuses; // Read results, in order; then defaultStatus
        int defaultStatus = 0;
        QList<QPair<double, double>> values; // (temperature in the set unit, %RH) per good Read
        double temperature = 0;
        double humidity = 0;
        double unit = 0; // the last SetTempUnit argument
        int reads = 0;
        int unitCalls = 0;
    };

    explicit FakeThumDevice(std::shared_ptr<Script> script)
        : m_script(std::move(script))
    {
    }

    int read() override;
    int setTempUnit(double unit) override;
    double getTemp() override;
    double getRH() override;

    // Installs a factory whose devices all share the script.
    static std::shared_ptr<Script> install();

private:
    std::shared_ptr<Script> m_script;
};
