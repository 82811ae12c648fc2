/*
 * Each call locks the shared script, so a test that takes the same lock can change results and
 * read counters during polling.
 */
#include "fakethumdevice.h"

int FakeThumDevice::read()
{
    QMutexLocker lock(&m_script->lock);
    ++m_script->reads;
    const int status =
        m_script->statuses.isEmpty() ? m_script->defaultStatus : m_script->statuses.takeFirst();
    // A nonzero status leaves the queued readings untouched; once the queue is empty the last pair
    // stays in force.
    if (status == 0 && !m_script->values.isEmpty()) {
        const QPair<double, double> v = m_script->values.takeFirst();
        m_script->temperature = v.first;
        m_script->humidity = v.second;
    }
    return status;
}

int FakeThumDevice::setTempUnit(double unit)
{
    QMutexLocker lock(&m_script->lock);
    m_script->unit = unit;
    ++m_script->unitCalls;
    return 0;
}

double FakeThumDevice::getTemp()
{
    QMutexLocker lock(&m_script->lock);
    return m_script->temperature;
}

double FakeThumDevice::getRH()
{
    QMutexLocker lock(&m_script->lock);
    return m_script->humidity;
}

std::shared_ptr<FakeThumDevice::Script> FakeThumDevice::install()
{
    auto script = std::make_shared<Script>();
    // The captured pointer keeps the script alive for as long as the factory exists.
    ThumDevice::setFactory([script] { return std::make_unique<FakeThumDevice>(script); });
    return script;
}
