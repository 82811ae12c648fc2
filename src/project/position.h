#pragma once
// A named stage coordinate the operator keeps for going back to. Owned by the project while it
// is in the project's list; the undo commands hold removed positions for a later re-insert.

#include "coordinate.h"
#include "propertyobject.h"

class Position : public PropertyObject
{
    Q_OBJECT
public:
    // "coordinate" unset and no name; the project file reader fills it from the element.
    explicit Position(QObject *parent = nullptr);
    Position(const QString &name, const Coordinate &coordinate, QObject *parent = nullptr);

    // Micrometres; the unset Coordinate when the property holds nothing convertible.
    Coordinate coordinate() const;
    void setCoordinate(const Coordinate &coordinate);

    void readAttribute(const QDomAttr &attribute) override;
};
