#pragma once
// One pattern as a two-level tree for the pattern info view: its layers (name, colour, enabled
// check box, solution id) with their items as children. Keeps no copy: every answer reads the
// pattern. Edits become undoable property commands; the views update from the pattern's signals.

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>

class Pattern;
class PatternItem;
class SolutionLayer;

class PatternModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit PatternModel(QObject *parent = nullptr);

    Pattern *pattern() const { return m_pattern; }
    // Null shows nothing. The model also empties itself when the pattern is destroyed.
    void setPattern(Pattern *pattern);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    SolutionLayer *layerAt(const QModelIndex &index) const;
    PatternItem *itemAt(const QModelIndex &index) const;

private:
    void onLayerChanged(SolutionLayer *layer);
    void onItemChanged(PatternItem *item);
    // Layers and items can be replaced without the model being told row by row (a reload of
    // the pattern's file deletes its layers). The model then resets, so views never keep
    // indexes of deleted records: on a change of the layer list or of a layer's item count,
    // and when a layer is destroyed. A destroyed layer opens the reset at once and closes it
    // from the event loop, when the pattern is whole again.
    void checkStructure();
    void onLayerDestroyed();
    void finishReset();
    void watchLayers();
    void forgetLayers();
    bool isLayerPointer(const void *pointer) const;

    QPointer<Pattern> m_pattern;
    QList<const void *> m_layerSnapshot;
    QList<int> m_countSnapshot;
    QList<QMetaObject::Connection> m_layerConnections;
    bool m_resetPending = false;
};
