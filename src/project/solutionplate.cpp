/*
 * Derives a well plate's geometry from a single stored property, the type index. Rows, columns,
 * pitch and well offsets are computed from it at each call, so nothing has to be updated when the
 * type changes. The index is checked on each way in: the constructor replaces a bad one, while
 * setProperty and readAttribute keep the present type. In files the type stands as its name, in
 * memory as its index.
 */
#include "solutionplate.h"

#include <QDebug>
#include <QDomAttr>
#include <QDomElement>

namespace {
const QString kType = QStringLiteral("type");

// The gate for type indexes, used by the constructor and setProperty. A new plate type has to be
// added here as well as in the switches for name, pitch, rows and columns, and in typeFromName.
bool namesPlate(int typeIndex)
{
    return typeIndex == SolutionPlate::Well96 || typeIndex == SolutionPlate::Well384;
}

// Well pitch in micrometres; 0 for a type without geometry.
double pitchOf(int typeIndex)
{
    switch (typeIndex) {
    case SolutionPlate::Well96:
        return 9000;
    case SolutionPlate::Well384:
        return 4500;
    default:
        return 0;
    }
}
} // namespace

SolutionPlate::SolutionPlate(int typeIndex, QObject *parent)
    : PropertyObject(parent)
{
    if (!namesPlate(typeIndex)) {
        qWarning().noquote()
            << QStringLiteral("Unknown plate type %1, using \"%2\"").arg(typeIndex).arg(typeName(Well384));
        // Replaced before the two lines below, so the object name and the stored type agree from
        // the start.
        typeIndex = Well384;
    }
    setObjectName(typeName(typeIndex));
    PropertyObject::setProperty(kType, typeIndex);
}

int SolutionPlate::type() const
{
    return property(kType).toInt();
}

QString SolutionPlate::typeName(int typeIndex)
{
    switch (typeIndex) {
    case Well96:
        return QStringLiteral("96 Well");
    case Well384:
        return QStringLiteral("384 Well");
    default:
        return QString();
    }
}

int SolutionPlate::typeFromName(const QString &name)
{
    if (name == typeName(Well96))
        return Well96;
    if (name == typeName(Well384))
        return Well384;
    // Plate indexes start at 0, so a negative answer cannot be mistaken for a type; readAttribute
    // relies on this.
    return -1;
}

int SolutionPlate::rows() const
{
    switch (type()) {
    case Well96:
        return 8;
    case Well384:
        return 16;
    default:
        return 0;
    }
}

int SolutionPlate::columns() const
{
    switch (type()) {
    case Well96:
        return 12;
    case Well384:
        return 24;
    default:
        return 0;
    }
}

Coordinate SolutionPlate::pitch() const
{
    const double p = pitchOf(type());
    // The signs match wellOffsetAt: one row further lowers X, one column further raises Y.
    return p > 0 ? Coordinate(-p, p, 0) : Coordinate();
}

Coordinate SolutionPlate::wellOffset(const Coordinate &well) const
{
    if (!well.isSet())
        return Coordinate();
    // Fractions are cut off, so the offset always belongs to a whole row and column.
    return wellOffsetAt(Coordinate::truncated(well.x), Coordinate::truncated(well.y));
}

Coordinate SolutionPlate::wellOffsetAt(int row, int column) const
{
    const double p = pitchOf(type());
    // Tested before the multiplication: a zero pitch would otherwise put every well at A1 instead
    // of giving an unset result.
    if (p <= 0)
        return Coordinate();
    // On a 96-well plate row 1, column 4 gives (-9000, 36000, 0); on a 384-well plate the same
    // well gives (-4500, 18000, 0). Row and column are taken as given, without comparing them with
    // rows() and columns().
    return Coordinate(-p * row, p * column, 0);
}

QString SolutionPlate::wellName(const Coordinate &well)
{
    if (!well.isSet())
        return QString();
    // In 64 bits: a well read from a file can sit at the edge of the int range.
    const QChar row(static_cast<ushort>(QLatin1Char('A').unicode() + qint64(Coordinate::truncated(well.x))));
    // Well (1, 4, 0) becomes "B5". Row and column are both truncated to whole numbers first, as in
    // wellOffset.
    return QStringLiteral("%1%2").arg(row).arg(qint64(Coordinate::truncated(well.y)) + 1);
}

void SolutionPlate::setProperty(const QString &name, const QVariant &value)
{
    if (name == kType) {
        bool ok = false;
        const int typeIndex = value.toInt(&ok);
        // The test for ok matters because a failed conversion yields 0, which would pass as the
        // 96-well type. Returning here leaves the property and the object name both untouched.
        if (!ok || !namesPlate(typeIndex)) {
            qWarning().noquote() << QStringLiteral("Plate type %1 names no plate, keeping \"%2\"")
                                        .arg(PropertyObject::valueText(value), typeName(type()));
            return;
        }
        // The object name repeats the type, so the two have to change together.
        setObjectName(typeName(typeIndex));
    }
    PropertyObject::setProperty(name, value);
}

void SolutionPlate::readAttribute(const QDomAttr &attribute)
{
    if (attribute.name() != kType) {
        PropertyObject::readAttribute(attribute);
        return;
    }
    const int typeIndex = typeFromName(attribute.value());
    if (typeIndex < 0) {
        qWarning().noquote() << QStringLiteral("Unknown plate type \"%1\", keeping \"%2\"")
                                    .arg(attribute.value(), typeName(type()));
        return;
    }
    // Goes through this class's setProperty rather than the base, so the object name follows the
    // type read from the file.
    setProperty(kType, typeIndex);
}

void SolutionPlate::writeAttribute(QDomElement &element, const QString &name, const QVariant &value) const
{
    // Index 1 is written as "384 Well", the exact text typeFromName accepts when the file is read
    // again.
    if (name == kType)
        element.setAttribute(kType, typeName(value.toInt()));
    else
        PropertyObject::writeAttribute(element, name, value);
}
