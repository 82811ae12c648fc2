#pragma once
// The common base of every pattern item (point, line, arc, fill, polygon, pause): the layer name,
// the flag word shared by the views and the printer, the geometry operations, reading from a
// pattern file, and the registry that creates an item from its type name.

#include "boundingbox.h"
#include "propertyobject.h"

#include <QList>

class CheckedXmlReader;
class ItemPrinter;
class QDomElement;
class QPainterPath;
class QTransform;

// Bits of PatternItem::flags. 4, 8 and 0x40 are not used.
namespace ItemFlag {
enum : int {
    Selected = 0x01,
    Enabled = 0x02,
    Printing = 0x10, // the printer is working on the item
    Done = 0x20,     // the printer has finished the item
    Curing = 0x80,   // the item is being cured
    StatusMask = 0xb0,
};
} // namespace ItemFlag

class PatternItem : public PropertyObject
{
    Q_OBJECT
public:
    // Makes a new parentless item with its kind's defaults.
    using Creator = PatternItem *(*)();

    // The most points one item may yield (tessellation, serpentine); beyond it the item is invalid.
    static constexpr qint64 MaxPoints = 1000000;

    explicit PatternItem(QObject *parent = nullptr);
    // A parentless copy: object name, layer name, flags and property map.
    PatternItem(const PatternItem &other);
    ~PatternItem() override;

    void setProperty(const QString &name, const QVariant &value) override;
    QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const override;
    // The type name ("point", "horizfill", ...), i.e. the object name.
    QString name() const override;

    // Copies have no parent; the caller owns them until it hands them to a layer.
    virtual PatternItem *clone() const = 0;
    virtual bool isValid() const = 0;
    virtual double featureHeight() const = 0;
    virtual Coordinate startPoint() const = 0;
    // The unset Coordinate for kinds whose print does not end at a fixed point.
    virtual Coordinate endPoint() const = 0;
    virtual double velocity() const = 0;
    virtual double acceleration() const = 0;
    virtual bool surfaceSensing() const = 0;
    virtual BoundingBox boundingBox() const = 0;
    virtual PatternItem *reversed() const = 0;
    virtual PatternItem *scaled(double factor) const = 0;
    // Maps the x and y of the defining points (z becomes 0).
    virtual PatternItem *transformed(const QTransform &transform) const = 0;
    virtual bool isFilled() const;
    // In pattern coordinates (x, y), for the pattern viewer.
    virtual QPainterPath painterPath() const;
    // Base: printPath of points() for the printer's feature width.
    virtual void print(ItemPrinter *printer) const;
    // The path as a polyline for a feature width in micrometres; empty for kinds that print
    // otherwise, and empty (with a warning) when it would exceed MaxPoints.
    virtual QList<Coordinate> points(double featureWidth) const;
    // How many points points(featureWidth) yields, computed without making them.
    virtual qint64 pointCount(double featureWidth) const;
    virtual QString description() const;
    // Reads the item's element of a pattern file, from its start (where the reader stands) to its
    // end: each child element goes to readElement, and when that does not take it, to
    // setAttribute with its text.
    virtual void fromXml(CheckedXmlReader &reader);
    // The same for an element of a DOM (tests, tools): read through its text.
    void fromXml(const QDomElement &element);
    virtual void setAttribute(const QString &tag, const QVariant &value);
    // A child element at its start: true when it was read to its end here; false, having read
    // nothing, to leave it to setAttribute.
    virtual bool readElement(CheckedXmlReader &reader);

    // Why the item is unusable beyond missing values (non-finite values, too many points); empty
    // when there is nothing more to say. Completes the "Invalid item: " message of the readers.
    virtual QString invalidReason() const;

    QString solution() const { return m_solution; }
    void setSolution(const QString &solution) { m_solution = solution; }
    int flags() const { return m_flags; }
    void setFlag(int bits, bool on);
    void setFlags(int value);
    bool isEnabled() const { return m_flags & ItemFlag::Enabled; }

    // Returns the number of names registered. A second registration replaces the first.
    static int registerType(const QString &typeName, Creator creator);
    // A new parentless item, or null for a name that is not registered.
    static PatternItem *create(const QString &typeName);

    // Pattern-file number: locale-independent; text that is not a number gives 0 (non-finite
    // texts such as "nan" and "inf" come through and make the item invalid).
    static double number(const QVariant &value);
    static bool isFinite(const Coordinate &c);

signals:
    void changed();

private:
    QString m_solution;
    int m_flags = ItemFlag::Enabled;
};
