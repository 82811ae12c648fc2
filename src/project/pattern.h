#pragma once
// One drawing to be printed: an ordered list of layers with their items, the pattern's own
// settings (file path, origin, feature width, multipliers, canvas, flags) and the bounds of the
// items. Loaded from a pattern file or a DXF drawing; stored in the project file as a reference
// to its file plus the user's layer settings. Owns its layers, which own their items.

#include "boundingbox.h"
#include "propertyobject.h"

#include <QList>

class PatternItem;
class SolutionLayer;
class QDomElement;

class Pattern : public PropertyObject
{
    Q_OBJECT
public:
    explicit Pattern(QObject *parent = nullptr);
    ~Pattern() override;

    // "path" loads its file, even when the value is the stored one; a reload replaces the layers
    // and items (the layers' settings are kept for same-named layers).
    void setProperty(const QString &name, const QVariant &value) override;
    // "origin" falls back to the centre of the bounds (the unset Coordinate when they are empty).
    QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const override;
    // The file's base name without its last suffix.
    QString name() const override;
    void notifyChanged(const QString &name) override;
    // The project-file form: properties as attributes plus a "layers" element of "layer"s.
    void readXml(const QDomElement &element) override;
    void writeXml(QDomElement &element) const override;

    Coordinate origin() const;
    double featureWidth() const;
    QString path() const;

    // Takes ownership; relays the layer's property and item changes.
    void addLayer(SolutionLayer *layer);
    // Removes and deletes the layer.
    void removeLayer(SolutionLayer *layer);
    // Deletes every layer (and with them the items).
    void clearLayers();
    const QList<SolutionLayer *> &layers() const { return m_layers; }
    // First layer with that name (case-sensitive), or null.
    SolutionLayer *layer(const QString &name) const;
    QList<SolutionLayer *> enabledLayers() const;
    QList<PatternItem *> selectedItems() const;
    // Every item of every layer, in layer and item order.
    int itemCount() const;

    BoundingBox bounds() const { return m_bounds; }
    void setBounds(const BoundingBox &bounds) { m_bounds = bounds; }
    BoundingBox extentRelativeTo(const Coordinate &p) const;

    // Scale factors from the pattern file (default 1, 1, 1).
    Coordinate multiplier() const { return m_multiplier; }
    void setMultiplier(const Coordinate &multiplier) { m_multiplier = multiplier; }
    Coordinate canvasSize() const { return m_canvasSize; }
    void setCanvasSize(const Coordinate &size) { m_canvasSize = size; }
    double gridSpacing() const { return m_gridSpacing; }
    void setGridSpacing(double spacing) { m_gridSpacing = spacing; }
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool on) { m_continuous = on; }
    bool enableSpraying() const { return m_enableSpraying; }
    void setEnableSpraying(bool on) { m_enableSpraying = on; }
    bool noReturn() const { return m_noReturn; }
    void setNoReturn(bool on) { m_noReturn = on; }

    // Empties the bounds and adds the file's layers and items: a DXF drawing for the suffix
    // "dxf" in any case, else a pattern file. Existing layers stay.
    void load(const QString &path);
    void readPatternFile(const QString &path);
    // What the last pattern-file load left out, for the operator: one line per reason with its
    // count of dropped items, or why the file gave nothing; empty when nothing was lost.
    QStringList loadProblems() const { return m_loadProblems; }
    int droppedItemCount() const { return m_droppedItems; }
    // For the readers of other formats (DXF): a line the operator is shown after the load.
    void addLoadProblem(const QString &problem);
    // Why the last load refused its file (not a regular file, too large, nested too deep, not
    // XML); empty when it was read.
    QString loadError() const { return m_loadError; }

    // Parentless copies; the caller owns them. scaled: every item scaled, multiplier (1, 1, 1).
    // optimized: every layer's items in print order (the optimiser).
    Pattern *scaled(double factor) const;
    Pattern *optimized() const;

signals:
    void changed();
    void itemChanged(PatternItem *item);
    void layerChanged(SolutionLayer *layer, const QString &prop);

private:
    void placeItem(PatternItem *item);
    void applyLayerEntries(const QList<QVariantMap> &entries);
    void copyPropertiesOf(const Pattern &other);

    void dropItems(int count, const QString &why);
    // The file gave nothing: the reason is the load error, the one problem and a warning.
    void refuseFile(const QString &reason);

    QList<SolutionLayer *> m_layers;
    QStringList m_loadProblems;
    int m_droppedItems = 0;
    BoundingBox m_bounds;
    Coordinate m_multiplier{1, 1, 1};
    Coordinate m_canvasSize;
    double m_gridSpacing = 0;
    bool m_continuous = false;
    bool m_enableSpraying = false;
    bool m_noReturn = false;
    // "layer" entries of the project file that matched no layer, written back unchanged
    // (their attributes, in file order).
    QList<QVariantMap> m_unmatchedLayerEntries;
    QString m_loadError;
};
