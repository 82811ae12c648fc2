#pragma once
// One fluid the dispenser can load: where it sits (a well of one of the two solution plates, or
// a fixed stage coordinate), how long loading, emptying and mixing take, how many rinse cycles
// it needs, which solution's well takes its waste and its rinse, and its display colour.

#include "coordinate.h"
#include "propertyobject.h"

#include <QColor>

class Solution : public PropertyObject
{
    Q_OBJECT
public:
    // Sets the nine handling defaults; "id", "name", "plate", "well" and "coordinate" stay absent.
    explicit Solution(QObject *parent = nullptr);

    // A colour value, or a text that names a colour, else an invalid colour. Solution layers
    // read their "color" the same way (see colorOf).
    QColor color() const;
    static QColor colorOf(const QVariant &value);

    // Index of the plate holding the well: 0 or 1 (0 when absent).
    int plate() const;
    void setPlate(int plate);
    // The well as (row, column, 0), both from 0; unset when absent.
    Coordinate well() const;
    void setWell(const Coordinate &well);
    // The fixed stage position that replaces the plate well when set; unset when absent.
    Coordinate coordinate() const;

    // Ids of the solutions whose wells take the waste and the rinse; never negative: a negative
    // or absent reference means this solution's own id.
    int wasteWell() const;
    int rinseWell() const;

    // "(x,y[,z])" for a fixed coordinate, "Plate 1: B5" for a well, else empty.
    QString targetText() const;

    void readAttribute(const QDomAttr &attribute) override;
};
