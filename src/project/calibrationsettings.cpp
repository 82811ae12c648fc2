/*
 * Reads fall back to the Config instance and writes go to it; without one, store() drops the
 * value.
 */
#include "calibrationsettings.h"

#include "config.h"

QVariant CalibrationSettings::lookup(const QVariant &stored, const QString &key, const QVariant &defaultValue)
{
    // A stored 0 is still a valid QVariant and wins.
    if (stored.isValid())
        return stored;
    if (Config *config = Config::instance())
        return config->value(key, defaultValue);
    return defaultValue;
}

void CalibrationSettings::store(const QString &key, const QVariant &value)
{
    if (Config *config = Config::instance())
        config->setValue(key, value);
}
