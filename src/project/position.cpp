/*
 * Keeps the coordinate as a property instead of in a member, so the getter, the setter and the
 * attribute reader all meet in the one "coordinate" entry.
 */
#include "position.h"

#include <QDomAttr>

Position::Position(QObject *parent)
    : PropertyObject(parent)
{
    setCoordinate(Coordinate());
}

Position::Position(const QString &name, const Coordinate &coordinate, QObject *parent)
    : PropertyObject(parent)
{
    setName(name);
    setCoordinate(coordinate);
}

Coordinate Position::coordinate() const
{
    return Coordinate::fromVariant(property(QStringLiteral("coordinate")));
}

void Position::setCoordinate(const Coordinate &coordinate)
{
    setProperty(QStringLiteral("coordinate"), coordinate.toVariant());
}

void Position::readAttribute(const QDomAttr &attribute)
{
    // This attribute is text that must be parsed into a Coordinate; the base class takes the
    // others.
    if (attribute.name() == QLatin1String("coordinate"))
        setCoordinate(Coordinate::fromString(attribute.value()));
    else
        PropertyObject::readAttribute(attribute);
}
