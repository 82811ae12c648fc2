#pragma once
// One layer of a pattern: the items printed with one solution, plus the layer's name, colour,
// enabled flag and solution id. The layer owns its items (object parent) and relays their
// changes as itemChanged.

#include "propertyobject.h"

#include <QColor>
#include <QList>

class CheckedXmlReader;
class PatternItem;
class QDomAttr;

class SolutionLayer : public PropertyObject
{
    Q_OBJECT
public:
    // Object name "SolutionLayer", "enabled" true, no items.
    explicit SolutionLayer(QObject *parent = nullptr);
    // From a pattern file's "solutionlayer" element, read from its start to its end:
    // "solutionname" and the colour fractions "solutionlayercolorred", "...green", "...blue".
    // Leaves the object name alone.
    explicit SolutionLayer(CheckedXmlReader &reader, QObject *parent = nullptr);
    ~SolutionLayer() override;

    // Project-file attributes keep their types: "enabled" a bool, "color" a colour, "solution"
    // an int.
    void readAttribute(const QDomAttr &attribute) override;

    // Takes ownership.
    void addItem(PatternItem *item);
    const QList<PatternItem *> &items() const { return m_items; }
    QList<PatternItem *> enabledItems() const;
    // Deletes every item.
    void clearItems();

    bool isEnabled() const;
    void setEnabled(bool enabled);
    QColor color() const;
    void setColor(const QColor &color);
    // Id of the project solution printed with this layer; 0 for none.
    int solutionId() const;

signals:
    void itemChanged(PatternItem *item);

protected:
    // An item deleted or given another parent leaves the list.
    void childEvent(QChildEvent *event) override;

private:
    QList<PatternItem *> m_items;
};
