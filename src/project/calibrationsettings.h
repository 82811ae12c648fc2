#pragma once
// Where the three calibrations keep their values: each value is written through to the root
// configuration under the calibration's key prefix ("surface/", "axis/", "interstitial/") and
// read back from there when the object holds none of its own.

#include <QString>
#include <QVariant>

class CalibrationSettings
{
public:
    // The object's own value when it has one, else the configuration's, else the default.
    static QVariant lookup(const QVariant &stored, const QString &key, const QVariant &defaultValue);
    static void store(const QString &key, const QVariant &value);
};
