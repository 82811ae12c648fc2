/*
 * Keeps two calibration points and their angle cached in step with the property object and the
 * settings: construction loads the points through property(), and setProperty() stores a value,
 * then refreshes the cache.
 */
#include "interstitialcalibration.h"

#include "calibrationsettings.h"

namespace {
InterstitialCalibration *g_instance = nullptr;
const QString kPrefix = QStringLiteral("interstitial/");
} // namespace

InterstitialCalibration::InterstitialCalibration(QObject *parent)
    : PropertyObject(parent)
{
    g_instance = this;
    m_p1 = Coordinate::fromVariant(property(QStringLiteral("p1")));
    m_p2 = Coordinate::fromVariant(property(QStringLiteral("p2")));
    m_angle = computeAngle();
}

InterstitialCalibration::~InterstitialCalibration()
{
    // A later instance may have taken the pointer over; destroying an earlier one must leave it in
    // place.
    if (g_instance == this)
        g_instance = nullptr;
}

InterstitialCalibration *InterstitialCalibration::instance()
{
    return g_instance;
}

QVariant InterstitialCalibration::property(const QString &name, const QVariant &defaultValue) const
{
    return CalibrationSettings::lookup(PropertyObject::property(name), kPrefix + name, defaultValue);
}

void InterstitialCalibration::setProperty(const QString &name, const QVariant &value)
{
    PropertyObject::setProperty(name, value);
    CalibrationSettings::store(kPrefix + name, value);
    // The cache is refreshed before changed() goes out, so directly connected slots read the new
    // point and angle.
    if (name == QLatin1String("p1") || name == QLatin1String("p2")) {
        (name == QLatin1String("p1") ? m_p1 : m_p2) = Coordinate::fromVariant(value);
        m_angle = computeAngle();
    }
    emit changed();
}

double InterstitialCalibration::computeAngle() const
{
    return m_p1.isSet() && m_p2.isSet() ? Coordinate::angleXY(m_p1, m_p2) : 0.0;
}
