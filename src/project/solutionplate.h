#pragma once
// One of the two well plates on the platen. Its type ("96 Well" or "384 Well") fixes the rows,
// columns and well pitch; the robot turns a well into a stage position from the plate's taught
// A1 well and wellOffset. Both plates belong to the project for its whole life.

#include "coordinate.h"
#include "propertyobject.h"

class SolutionPlate : public PropertyObject
{
    Q_OBJECT
public:
    enum Type { Well96 = 0, Well384 = 1 };

    // The object name and the "type" property follow the index: 0 "96 Well", 1 "384 Well". An
    // index that names no plate gives the 384-well plate, with a warning.
    explicit SolutionPlate(int typeIndex, QObject *parent = nullptr);

    // 0 or 1 (the plate never takes another type; 0 when absent or not a number).
    int type() const;
    // "96 Well", "384 Well", or the empty text for an index that names no plate.
    static QString typeName(int typeIndex);
    // -1 for a text that names no plate (exact, case-sensitive).
    static int typeFromName(const QString &name);

    int rows() const;
    int columns() const;
    // (-pitch, +pitch, 0) in micrometres: rows run toward -X, columns toward +Y.
    Coordinate pitch() const;
    // Offset of a well from A1 in micrometres; the unset Coordinate for a plate without geometry.
    Coordinate wellOffset(const Coordinate &well) const;
    Coordinate wellOffsetAt(int row, int column) const;
    // "A1".."P24" for a (row, column, 0) well; empty for the unset Coordinate.
    static QString wellName(const Coordinate &well);

    // A "type" that names no plate is refused with a warning; the plate keeps its type.
    void setProperty(const QString &name, const QVariant &value) override;
    // "type" holds the type name in files.
    void readAttribute(const QDomAttr &attribute) override;
    void writeAttribute(QDomElement &element, const QString &name, const QVariant &value) const override;
};
