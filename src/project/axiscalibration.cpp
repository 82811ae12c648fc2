/*
 * Caches the four reference points as Coordinates, so that cant() need not convert properties. The
 * constructor fills the cache, falling back to the configuration, and setProperty() keeps it in
 * step. instance() returns the object constructed last, until that one is destroyed.
 */
#include "axiscalibration.h"

#include "calibrationsettings.h"

namespace {
AxisCalibration *g_instance = nullptr;
const QString kPrefix = QStringLiteral("axis/");
} // namespace

AxisCalibration::AxisCalibration(QObject *parent)
    : PropertyObject(parent)
{
    g_instance = this;
    m_x0 = Coordinate::fromVariant(property(QStringLiteral("x0")));
    m_x1 = Coordinate::fromVariant(property(QStringLiteral("x1")));
    m_y0 = Coordinate::fromVariant(property(QStringLiteral("y0")));
    m_y1 = Coordinate::fromVariant(property(QStringLiteral("y1")));
}

AxisCalibration::~AxisCalibration()
{
    // A newer object may have taken over the pointer, which must then stay.
    if (g_instance == this)
        g_instance = nullptr;
}

AxisCalibration *AxisCalibration::instance()
{
    return g_instance;
}

QVariant AxisCalibration::property(const QString &name, const QVariant &defaultValue) const
{
    return CalibrationSettings::lookup(PropertyObject::property(name), kPrefix + name, defaultValue);
}

void AxisCalibration::setProperty(const QString &name, const QVariant &value)
{
    PropertyObject::setProperty(name, value);
    CalibrationSettings::store(kPrefix + name, value);
    if (name == QLatin1String("x0"))
        m_x0 = Coordinate::fromVariant(value);
    else if (name == QLatin1String("x1"))
        m_x1 = Coordinate::fromVariant(value);
    else if (name == QLatin1String("y0"))
        m_y0 = Coordinate::fromVariant(value);
    else if (name == QLatin1String("y1"))
        m_y1 = Coordinate::fromVariant(value);
    // Sent last, so that a slot calling cant() already sees the new point.
    emit changed();
}

Coordinate AxisCalibration::cant() const
{
    Coordinate c(0, 0, 0);
    // From (0, 0) to (10000, 5) the X slope is 5 / 10000 = 0.0005. Equal x values would divide by
    // zero, so they leave it 0.
    if (m_x0.isSet() && m_x1.isSet() && m_x1.x - m_x0.x != 0)
        c.x = (m_x1.y - m_x0.y) / (m_x1.x - m_x0.x);
    if (m_y0.isSet() && m_y1.isSet() && m_y1.y - m_y0.y != 0)
        c.y = (m_y1.x - m_y0.x) / (m_y1.y - m_y0.y);
    return c;
}
