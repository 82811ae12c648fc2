/*
 * Converts Coordinates to and from text, variants and data streams, and does the planar geometry
 * on them. Text output passes through truncated, so fractions are dropped on the way out, while
 * both parsers accept decimals and answer malformed input with the unset Coordinate. registerType
 * hooks toString and fromString into the variant system and fills g_typeId, which fromVariant
 * needs to recognise a Coordinate held directly, so it has to run before variants are read.
 */
#include "coordinate.h"

#include <QDataStream>
#include <QDebug>
#include <QRegularExpression>
#include <QTransform>

#include <climits>
#include <cmath>

namespace {
// Zero until registerType has run; it doubles as the "already registered" flag.
int g_typeId = 0;
constexpr double Pi = 3.141592653589793;
} // namespace

int Coordinate::truncated(double value)
{
    // NaN compares false with both bounds below, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT_MAX;
    if (value <= -2147483648.0)
        return INT_MIN;
    return static_cast<int>(value); // truncates toward zero
}

namespace {
// Writes v in decimal at p and returns the end. Faster than QString::number, and the print loop
// writes several Coordinate texts per segment.
char *writeInt(char *p, int v)
{
    // Negated as unsigned because -INT_MIN does not fit an int: -2147483648 becomes 2147483648u,
    // whose ten digits just fill the buffer below.
    unsigned int u = v < 0 ? 0u - static_cast<unsigned int>(v) : static_cast<unsigned int>(v);
    if (v < 0)
        *p++ = '-';
    char digits[10];
    int n = 0;
    // Digits come out lowest first and are copied back in reverse. The do loop runs once even for
    // 0, which therefore prints as "0".
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    while (n)
        *p++ = digits[--n];
    return p;
}
} // namespace

namespace {
// The canonical text of a set Coordinate into text (Coordinate::TextCapacity bytes); returns
// its length.
int writeCoordinate(char *text, const Coordinate &c);
} // namespace

QString Coordinate::toString(const Coordinate &c)
{
    if (!c.isSet())
        return QStringLiteral("()");
    char text[TextCapacity];
    return QString::fromLatin1(text, writeCoordinate(text, c));
}

int Coordinate::writeString(char *text, const Coordinate &c)
{
    if (!c.isSet()) {
        text[0] = '(';
        text[1] = ')';
        return 2;
    }
    return writeCoordinate(text, c);
}

namespace {
// The longest result is 37 characters: three numbers of 11 ("-2147483648"), two commas and two
// brackets. No terminating zero is written, so callers must use the returned length.
int writeCoordinate(char *text, const Coordinate &c)
{
    char *p = text;
    *p++ = '(';
    p = writeInt(p, Coordinate::truncated(c.x));
    *p++ = ',';
    p = writeInt(p, Coordinate::truncated(c.y));
    // Tests z before truncation: (1.9, -2.9, 0.4) gives "(1,-2,0)", while a z of exactly 0 gives
    // "(1,-2)".
    if (c.z != 0) {
        *p++ = ',';
        p = writeInt(p, Coordinate::truncated(c.z));
    }
    *p++ = ')';
    return int(p - text);
}
} // namespace

QString Coordinate::axisText(const Coordinate &c, AxisMask mask)
{
    if (!c.isSet())
        return QString();
    // The mask is matched as a whole, not bit by bit: a combination without its own case, such as
    // 5 for X and Z, gives an empty string.
    switch (mask) {
    case AxisX:
        return QStringLiteral("X: %1").arg(truncated(c.x));
    case AxisY:
        return QStringLiteral("Y: %1").arg(truncated(c.y));
    case AxisXY:
        return QStringLiteral("%1,%2").arg(truncated(c.x)).arg(truncated(c.y));
    case AxisZ:
        return QStringLiteral("Z: %1").arg(truncated(c.z));
    case AxisAll:
        return QStringLiteral("%1,%2,%3").arg(truncated(c.x)).arg(truncated(c.y)).arg(truncated(c.z));
    default:
        return QString();
    }
}

QString Coordinate::axisName(AxisMask mask)
{
    switch (mask) {
    case AxisX:
        return QStringLiteral("X");
    case AxisY:
        return QStringLiteral("Y");
    case AxisXY:
        return QStringLiteral("XY");
    case AxisZ:
        return QStringLiteral("Z");
    case AxisAll:
        return QStringLiteral("XYZ");
    default:
        return QString();
    }
}

Coordinate Coordinate::fromString(const QString &text)
{
    // The shortest valid text is "(1,2)", five characters; "()", the text of an unset Coordinate,
    // is refused here and so reads back as unset.
    if (text.size() < 5 || !text.startsWith(QLatin1Char('(')) || !text.endsWith(QLatin1Char(')')))
        return {};
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char(','));
    if (parts.size() < 2)
        return {};
    bool okX = false, okY = false;
    const double x = parts[0].toDouble(&okX);
    const double y = parts[1].toDouble(&okY);
    // The string class reads "nan" and "inf" as numbers; no stored coordinate is either.
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y))
        return {};
    double z = 0;
    if (parts.size() == 3) {
        bool okZ = false;
        z = parts[2].toDouble(&okZ);
        if (!okZ || !std::isfinite(z))
            return {};
    }
    return {x, y, z};
}

// Takes one to three numbers parted by a comma or white space: "1.5, 2" gives (1.5, 2, 0), but a
// single "5" sets all three axes, (5, 5, 5). Exponents and a trailing point ("5.") do not match
// and give the unset Coordinate.
Coordinate Coordinate::fromUserText(const QString &input)
{
    // Compiled once, on first use.
    static const QRegularExpression three(QStringLiteral(
        "^([+-]?[0-9]*\\.?[0-9]+)(?:\\s*,\\s*|\\s+)([+-]?[0-9]*\\.?[0-9]+)(?:\\s*,\\s*|\\s+)([+-]?[0-9]*\\.?[0-9]+)$"));
    static const QRegularExpression two(
        QStringLiteral("^([+-]?[0-9]*\\.?[0-9]+)(?:\\s*,\\s*|\\s+)([+-]?[0-9]*\\.?[0-9]+)$"));
    static const QRegularExpression one(QStringLiteral("^([+-]?[0-9]*[.]?[0-9]+)$"));

    // A run of 400 digits matches the expressions but overflows to infinity.
    const auto finite = [](const Coordinate &c) {
        return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) ? c : Coordinate();
    };
    const QString text = input.trimmed();
    QRegularExpressionMatch m = three.match(text);
    if (m.hasMatch())
        return finite({m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble()});
    m = two.match(text);
    if (m.hasMatch())
        return finite({m.captured(1).toDouble(), m.captured(2).toDouble(), 0});
    m = one.match(text);
    if (m.hasMatch()) {
        const double d = m.captured(1).toDouble();
        return finite({d, d, d});
    }
    return {};
}

AxisMask Coordinate::differenceMask(const Coordinate &a, const Coordinate &b, double tolerance)
{
    // Written as !(|d| <= T) so that a NaN difference counts as more than the tolerance.
    AxisMask mask = 0;
    if (!(std::fabs(a.x - b.x) <= tolerance))
        mask |= AxisX;
    if (!(std::fabs(a.y - b.y) <= tolerance))
        mask |= AxisY;
    if (!(std::fabs(a.z - b.z) <= tolerance))
        mask |= AxisZ;
    return mask;
}

AxisMask Coordinate::exactDifferenceMask(const Coordinate &a, const Coordinate &b)
{
    return differenceMask(a, b, 0);
}

bool Coordinate::isNearXY(const Coordinate &a, const Coordinate &b, double tolerance)
{
    // The limit itself counts as near, as in differenceMask, and a NaN difference is not near. z
    // is ignored.
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// Radians, from just above -Pi/2 up to 3*Pi/2 rather than a full turn from 0: offset (1,-1) gives
// -Pi/4, (-1,-1) gives 5*Pi/4, and (0,-1) gives 3*Pi/2. Coincident points give 0.
double Coordinate::angleXY(const Coordinate &from, const Coordinate &to)
{
    const double dx = to.x - from.x;
    const double dy = to.y - from.y;
    if (dx == 0 && dy == 0)
        return 0;
    if (dx == 0)
        return dy > 0 ? Pi / 2 : 3 * Pi / 2;
    if (dy == 0)
        return dx < 0 ? Pi : 0;
    // atan alone covers the right half plane; mirroring about the y axis gives the left: (-1,1) is
    // Pi - Pi/4 = 3*Pi/4.
    if (dx < 0)
        return Pi - std::atan(dy / std::fabs(dx));
    return std::atan(dy / dx);
}

// Goes through polar form: (2,1) about (1,1) by Pi/2 has r = 1 and t = Pi/2, giving (1,2) up to
// rounding. A point on the centre stays there, since r is 0; z is kept.
Coordinate Coordinate::rotatedAbout(const Coordinate &point, double angle, const Coordinate &centre)
{
    const double r = std::hypot(point.x - centre.x, point.y - centre.y);
    const double t = angleXY(centre, point) + angle;
    return {centre.x + r * std::cos(t), centre.y + r * std::sin(t), point.z};
}

Coordinate Coordinate::mappedXY(const Coordinate &point, const QTransform &transform)
{
    qreal nx = 0, ny = 0;
    transform.map(point.x, point.y, &nx, &ny);
    // The transform is planar, and the point's z is dropped, not carried over.
    return {nx, ny, 0};
}

Coordinate Coordinate::fromVariant(const QVariant &value)
{
    if (!value.isValid())
        return {};
    if (g_typeId && value.userType() == g_typeId)
        return value.value<Coordinate>();
    // Lists and maps are kept away from the text path and end as unset. A plain number becomes
    // text without brackets, which fromString refuses.
    if (value.canConvert<QString>() && value.userType() != QMetaType::QVariantList
        && value.userType() != QMetaType::QVariantMap)
        return fromString(value.toString());
    return {};
}

void Coordinate::registerType()
{
    if (g_typeId)
        return;
    g_typeId = qRegisterMetaType<Coordinate>("Coordinate");
    qRegisterMetaTypeStreamOperators<Coordinate>("Coordinate");
    QMetaType::registerConverter<Coordinate, QString>([](const Coordinate &c) { return toString(c); });
    // Malformed text converts to the unset Coordinate, so callers must check isSet rather than
    // rely on the conversion failing.
    QMetaType::registerConverter<QString, Coordinate>([](const QString &s) { return fromString(s); });
    QMetaType::registerEqualsComparator<Coordinate>();
    QMetaType::registerDebugStreamOperator<Coordinate>();
}

int Coordinate::typeId()
{
    // The fallback obtains an id without setting g_typeId, so a later registerType still installs
    // the converters.
    return g_typeId ? g_typeId : qMetaTypeId<Coordinate>();
}

QDataStream &operator<<(QDataStream &stream, const Coordinate &c)
{
    // The order x, y, z is the stored layout and must match the reading operator below.
    return stream << c.x << c.y << c.z;
}

QDataStream &operator>>(QDataStream &stream, Coordinate &c)
{
    return stream >> c.x >> c.y >> c.z;
}

QDebug operator<<(QDebug debug, const Coordinate &c)
{
    // Restores the caller's quoting and spacing, which noquote would otherwise leave changed for
    // the rest of the line.
    QDebugStateSaver saver(debug);
    debug.noquote() << Coordinate::toString(c);
    return debug;
}
