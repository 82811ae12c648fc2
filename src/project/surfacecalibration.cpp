/*
 * Holds the calibration of the print surface and uses it to rotate points, correct their height
 * for slope and interpolate height between four measured samples. Values live as properties, are
 * looked up and stored through CalibrationSettings under "surface/", and are copied into members
 * that the geometry methods read. setProperty keeps those copies current, while loadMembers
 * rebuilds them all at construction and after restoreState. The rotation is derived from the two
 * upper corners and must be recomputed when either changes.
 */
#include "surfacecalibration.h"

#include "calibrationsettings.h"
#include "config.h"

#include <QSettings>

#include <cmath>
#include <limits>

namespace {
SurfaceCalibration *g_instance = nullptr;

const QString kPrefix = QStringLiteral("surface/");

bool isFinite(double value)
{
    return std::isfinite(value);
}

// Rounds to single precision while keeping the double type: 16777217 comes back as 16777216.
double toSingle(double value)
{
    return static_cast<double>(static_cast<float>(value));
}
} // namespace

SurfaceCalibration::SurfaceCalibration(QObject *parent)
    : PropertyObject(parent)
{
    // The object constructed last is the one instance() returns.
    g_instance = this;
    loadMembers();
}

void SurfaceCalibration::loadMembers()
{
    m_type = property(QStringLiteral("type"), 0).toInt();
    m_slope = Coordinate::fromVariant(property(QStringLiteral("slope"), Coordinate(0, 0, 0).toVariant()));
    m_ul = Coordinate::fromVariant(property(QStringLiteral("ul")));
    m_ur = Coordinate::fromVariant(property(QStringLiteral("ur")));
    m_ll = Coordinate::fromVariant(property(QStringLiteral("ll")));
    // The configured surface size is the fallback when no size is stored; without a Config object
    // the extent is 1000 by 1000.
    const QVariant defaultSize = Config::instance()
                                     ? Config::instance()->value(QStringLiteral("surfaceSize"),
                                                                 Coordinate(1000, 1000, 1000).toVariant())
                                     : Coordinate(1000, 1000, 1000).toVariant();
    m_size = Coordinate::fromVariant(property(QStringLiteral("size"), defaultSize));
    m_size.z = 0;
    // Needs both upper corners, so it has to follow the loading of "ul" and "ur".
    computeRotation();
    m_referenceDepth = property(QStringLiteral("referenceDepth"), 0.0).toDouble();
    m_inset =
        Coordinate::fromVariant(property(QStringLiteral("inset"), Coordinate(1000, 1000, 0).toVariant()));
    for (int i = 0; i < 4; ++i)
        m_samples[i] = Coordinate::fromVariant(property(QStringLiteral("sample%1").arg(i)));
}

SurfaceCalibration::~SurfaceCalibration()
{
    // An older object that dies after a newer one has taken its place must not clear the newer
    // one's pointer.
    if (g_instance == this)
        g_instance = nullptr;
}

SurfaceCalibration *SurfaceCalibration::instance()
{
    return g_instance;
}

QVariant SurfaceCalibration::property(const QString &name, const QVariant &defaultValue) const
{
    // The object's own value, the settings key and the default go to one lookup; for "slope" the
    // key is "surface/slope". The value is fetched from the base class, since calling this method
    // again would recurse.
    return CalibrationSettings::lookup(PropertyObject::property(name), kPrefix + name, defaultValue);
}

void SurfaceCalibration::setProperty(const QString &name, const QVariant &value)
{
    PropertyObject::setProperty(name, value);
    // The flag is off while a project is being read, which keeps the project's values out of the
    // settings.
    if (m_writeThrough)
        CalibrationSettings::store(kPrefix + name, value);

    if (name == QLatin1String("type")) {
        // Takes effect at once: a calibration switched off stops transforming the next print.
        m_type = value.toInt();
    } else if (name == QLatin1String("slope")) {
        m_slope = Coordinate::fromVariant(value);
    } else if (name == QLatin1String("ll")) {
        m_ll = Coordinate::fromVariant(value);
    } else if (name == QLatin1String("size")) {
        m_size = Coordinate::fromVariant(value);
    } else if (name == QLatin1String("inset")) {
        m_inset = Coordinate::fromVariant(value);
    } else if (name == QLatin1String("ul") || name == QLatin1String("p1")) {
        m_ul = Coordinate::fromVariant(value);
        // The angle depends on both corners, so moving either one makes the old rotation stale.
        computeRotation();
        // Construction reads "ul": an alias is kept under the corner's own name as well, so
        // the corner survives a restart.
        if (name == QLatin1String("p1"))
            storeAlias(QStringLiteral("ul"), value);
    } else if (name == QLatin1String("ur") || name == QLatin1String("p2")) {
        m_ur = Coordinate::fromVariant(value);
        computeRotation();
        if (name == QLatin1String("p2"))
            storeAlias(QStringLiteral("ur"), value);
    } else if (name == QLatin1String("referenceDepth")) {
        m_referenceDepth = value.toDouble();
    } else if (name.startsWith(QLatin1String("sample")) && name.size() == 7) {
        // "sample2" has seven characters, and its last one minus '0' gives index 2. The range test
        // below also rejects characters before '0', which give a negative index; "sample7" stays a
        // plain property without touching the array.
        const int index = name.at(6).unicode() - '0';
        if (index >= 0 && index < 4)
            m_samples[index] = Coordinate::fromVariant(value);
    }
    // Sent after the members are up to date, so a listener that calls back reads the new geometry.
    emit changed();
}

void SurfaceCalibration::storeAlias(const QString &name, const QVariant &value)
{
    // Calls the base directly: going through this class's setProperty would update the corner and
    // emit changed() a second time.
    PropertyObject::setProperty(name, value);
    if (m_writeThrough)
        CalibrationSettings::store(kPrefix + name, value);
}

Coordinate SurfaceCalibration::sample(int index) const
{
    return index >= 0 && index < 4 ? m_samples[index] : Coordinate();
}

void SurfaceCalibration::computeRotation()
{
    // The angle is that of the line from the upper left to the upper right corner. With either
    // corner missing it is 0, which rotate takes as nothing to do.
    m_rotation = m_ul.isSet() && m_ur.isSet() ? Coordinate::angleXY(m_ul, m_ur) : 0.0;
}

Coordinate SurfaceCalibration::rotate(const Coordinate &point) const
{
    if (!m_ul.isSet() || m_rotation == 0)
        return point;
    // The point is made relative to the upper left corner, turned about zero and moved back, so
    // that corner is the fixed point of the rotation.
    return m_ul + Coordinate::rotatedAbout(point - m_ul, m_rotation, Coordinate(0, 0, 0));
}

Coordinate SurfaceCalibration::applySlope(const Coordinate &point, const Coordinate &reference) const
{
    // Each axis adds its distance from the reference times its slope. With slope (0.01, 0, 0), a
    // point 1000 further along X is raised by 10; at the reference itself the correction is 0.
    double correction = (point.y - reference.y) * m_slope.y;
    correction += (point.x - reference.x) * m_slope.x;
    correction += (point.z - reference.z) * m_slope.z;
    // Only the correction is rounded to single precision; the point's own z keeps its double
    // precision, and x and y pass through unchanged.
    return Coordinate(point.x, point.y, point.z + toSingle(correction));
}

bool SurfaceCalibration::hasSamples() const
{
    // Interpolation belongs to type 1 alone; other types report no samples even when all four are
    // stored.
    if (m_type != 1)
        return false;
    for (const Coordinate &s : m_samples) {
        if (!s.isSet() || !isFinite(s.x) || !isFinite(s.y) || !isFinite(s.z))
            return false;
    }
    return true;
}

double SurfaceCalibration::sampledHeight(const Coordinate &point, bool *ok) const
{
    // Cleared first, so it becomes true only for an interpolated height. Both the 0 given without
    // samples and the nearest-sample fallback leave it false.
    if (ok)
        *ok = false;
    if (!hasSamples())
        return 0;
    const Coordinate *s = m_samples;
    // The samples go round the quadrilateral: s[0] is (u, v) = (0, 0), s[1] is (1, 0), s[2] is (1,
    // 1) and s[3] is (0, 1). Another order would twist the surface.
    const Coordinate uv = inverseBilinear(point, s[0], s[1], s[2], s[3]);
    if (uv.isSet()) {
        const double u = toSingle(uv.x);
        const double v = toSingle(uv.y);
        // Interpolates along u on the two opposite edges, then along v between them. With heights
        // 0, 10, 30 and 20 and u = v = 0.5, h0 is 5, h1 is 25 and the height is 15.
        const double h0 = s[0].z + u * (s[1].z - s[0].z);
        const double h1 = s[3].z + u * (s[2].z - s[3].z);
        const double height = h0 + v * (h1 - h0);
        // Corners that fall together or lie in a line can make the solver divide by zero; an
        // infinite or NaN height is caught here.
        if (isFinite(height)) {
            if (ok)
                *ok = true;
            return height;
        }
    }
    // No height at this point: the nearest measured surface point is the best guess, and it
    // keeps the dispenser at a height the surface was really found at.
    int nearest = 0;
    // Starting at infinity lets any finite distance win. Squared distances are enough for
    // comparing, and on a tie the lower index stays.
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 4; ++i) {
        const double dx = s[i].x - point.x;
        const double dy = s[i].y - point.y;
        const double d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return s[nearest].z;
}

bool SurfaceCalibration::hasGeometry() const
{
    return m_type != 0 && m_size.isSet() && (m_ul.isSet() || m_ur.isSet());
}

Coordinate SurfaceCalibration::center() const
{
    if (!hasGeometry())
        return Coordinate();
    Coordinate c(m_ul.x + m_size.x / 2, m_ul.y + m_size.y / 2, m_referenceDepth);
    // Without the upper left corner there is no point to measure from, so x and y are set to
    // Coordinate::Lowest while z still carries the reference depth.
    if (!m_ul.isSet())
        return Coordinate(Coordinate::Lowest, Coordinate::Lowest, m_referenceDepth);
    if (m_rotation != 0) {
        // The centre was computed for an unrotated surface, so it is turned about the upper left
        // corner as rotate does. The depth is then written again, whatever the arithmetic did to
        // z.
        c = m_ul + Coordinate::rotatedAbout(c - m_ul, m_rotation, Coordinate(0, 0, 0));
        c.z = m_referenceDepth;
    }
    return c;
}

Coordinate SurfaceCalibration::origin() const
{
    const Coordinate stored = Coordinate::fromVariant(property(QStringLiteral("origin")));
    // A stored origin takes precedence; the computed centre only stands in while none is set.
    return stored.isSet() ? stored : center();
}

Coordinate inverseBilinear(const Coordinate &p, const Coordinate &s0, const Coordinate &s1,
                           const Coordinate &s2, const Coordinate &s3)
{
    // Solves p = s0 + u*b + v*d + u*v*g for u and v, where b and d are the edges from s0 to s1 and
    // s3, and g measures how far the shape is from a parallelogram. Eliminating u leaves k2*v*v +
    // k1*v + k0 = 0.
    const double ex = p.x - s0.x, ey = p.y - s0.y;
    const double bx = s1.x - s0.x, by = s1.y - s0.y;
    const double dx = s3.x - s0.x, dy = s3.y - s0.y;
    const double gx = s0.x - s1.x + s2.x - s3.x, gy = s0.y - s1.y + s2.y - s3.y;

    const double k2 = gx * dy - gy * dx;
    const double k1 = ex * gy - ey * gx + (dy * bx - dx * by);
    const double k0 = ex * by - ey * bx;

    double u;
    double v;
    // For a parallelogram g is zero and the equation is linear; the quadratic formula would divide
    // by a k2 near zero. On a square of side 100 from the origin, p = (25, 50) gives k1 = 10000
    // and k0 = -5000, hence v = 0.5 and u = 0.25.
    if (std::fabs(k2) < 0.001) {
        v = -k0 / k1;
        u = (ex * k1 + dx * k0) / (bx * k1 - gx * k0);
    } else {
        const double discriminant = k1 * k1 - 4 * k2 * k0;
        // No real root means that no u and v reach this point; the square root below would give
        // NaN.
        if (discriminant < 0)
            return Coordinate(Coordinate::Lowest, Coordinate::Lowest, 0);
        const double s = std::sqrt(discriminant);
        v = (-k1 - s) * 0.5 / k2;
        u = (ex - v * dx) / (v * gx + bx);
        // Both roots solve the equation, but a point inside the quadrilateral needs the one with u
        // and v in 0..1. The other root is tried only when the first falls outside.
        if (u < 0 || u > 1 || v < 0 || v > 1) {
            v = (s - k1) * 0.5 / k2;
            u = (ex - v * dx) / (v * gx + bx);
        }
    }
    return Coordinate(u, v, 0);
}

SurfaceCalibration::SavedState SurfaceCalibration::saveState() const
{
    SavedState state;
    state.properties = properties();
    // The settings are saved beside the properties because property() draws on both. Inside the
    // group the keys come without their prefix, as "slope", and restoreState puts it back.
    if (QSettings *settings = Config::instance() ? Config::instance()->settings() : nullptr) {
        settings->beginGroup(QStringLiteral("surface"));
        const QStringList keys = settings->allKeys();
        for (const QString &key : keys)
            state.stored.insert(key, settings->value(key));
        settings->endGroup();
    }
    return state;
}

void SurfaceCalibration::restoreState(const SavedState &state)
{
    if (QSettings *settings = Config::instance() ? Config::instance()->settings() : nullptr) {
        // The whole group is removed first, so keys added since the save do not outlive the
        // restore.
        settings->remove(QStringLiteral("surface"));
        for (auto it = state.stored.begin(); it != state.stored.end(); ++it)
            settings->setValue(kPrefix + it.key(), it.value());
    }
    // The names are copied before the loop, since removing properties changes the map they come
    // from.
    const QStringList names = properties().keys();
    for (const QString &name : names) {
        if (!state.properties.contains(name))
            removeStoredProperty(name);
    }
    for (auto it = state.properties.begin(); it != state.properties.end(); ++it)
        storeProperty(it.key(), it.value());
    // Must come last: it reads through property(), so the settings and the properties both have to
    // be back in place.
    loadMembers();
    emit changed();
}

void SurfaceCalibration::readProjectXml(const QDomElement &element)
{
    // Settings writes are suspended only for the duration of readXml; setProperty still updates
    // the properties and the cached members meanwhile.
    m_writeThrough = false;
    readXml(element);
    m_writeThrough = true;
}
