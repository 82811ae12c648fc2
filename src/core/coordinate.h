#pragma once
// A point, offset or per-axis triple: stage positions, pattern geometry, step sizes, and the
// (row, column) address of a plate well. Micrometres for geometry. The default value is the
// unset Coordinate, which stands for "no value" everywhere.

#include <QMetaType>
#include <QString>
#include <QVariant>

class QDataStream;
class QDebug;
class QTransform;

// Bit set over the axes: 1 X, 2 Y, 4 Z; 255 means all axes.
using AxisMask = int;
enum Axis : int { AxisX = 1, AxisY = 2, AxisXY = 3, AxisZ = 4, AxisAll = 255 };

struct Coordinate
{
    static constexpr double Lowest = -1.7976931348623157e308;

    double x = Lowest;
    double y = Lowest;
    double z = 0;

    constexpr Coordinate() = default;
    constexpr Coordinate(double x_, double y_, double z_ = 0) : x(x_), y(y_), z(z_) {}

    bool isSet() const { return x != Lowest && y != Lowest; }
    double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    double &operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }

    bool operator==(const Coordinate &o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Coordinate &o) const { return !(*this == o); }
    Coordinate operator+(const Coordinate &o) const { return {x + o.x, y + o.y, z + o.z}; }
    Coordinate operator-(const Coordinate &o) const { return {x - o.x, y - o.y, z - o.z}; }
    Coordinate operator*(double f) const { return {x * f, y * f, z * f}; }
    Coordinate &operator+=(const Coordinate &o) { return *this = *this + o; }
    Coordinate &operator-=(const Coordinate &o) { return *this = *this - o; }

    static QString toString(const Coordinate &c);
    // Writes the toString text into text, which has room for TextCapacity characters, and
    // returns its length: the same text without a QString, for lines built in a buffer.
    static constexpr int TextCapacity = 40;
    static int writeString(char *text, const Coordinate &c);
    static QString axisText(const Coordinate &c, AxisMask mask);
    static QString axisName(AxisMask mask);
    static Coordinate fromString(const QString &text);
    static Coordinate fromUserText(const QString &text);
    static AxisMask differenceMask(const Coordinate &a, const Coordinate &b, double tolerance);
    static AxisMask exactDifferenceMask(const Coordinate &a, const Coordinate &b);
    static bool isNearXY(const Coordinate &a, const Coordinate &b, double tolerance);
    static double angleXY(const Coordinate &from, const Coordinate &to);
    static Coordinate rotatedAbout(const Coordinate &point, double angle, const Coordinate &centre);
    static Coordinate mappedXY(const Coordinate &point, const QTransform &transform);

    // The Coordinate held in a variant, the one its text converts to, or the unset Coordinate.
    static Coordinate fromVariant(const QVariant &value);
    QVariant toVariant() const { return QVariant::fromValue(*this); }

    // Registers the variant type with its converters, stream operators and comparator. Safe to
    // call more than once; start-up calls it before anything reads a setting.
    static void registerType();
    static int typeId();

    // A component as the 32-bit integer of the text forms: truncated toward zero, clamped to
    // the int range, and 0 for NaN. Out-of-range and non-finite values never reach an int cast.
    static int truncated(double value);

    QString toString() const { return toString(*this); }
};

Q_DECLARE_METATYPE(Coordinate)

QDataStream &operator<<(QDataStream &stream, const Coordinate &c);
QDataStream &operator>>(QDataStream &stream, Coordinate &c);
QDebug operator<<(QDebug debug, const Coordinate &c);
