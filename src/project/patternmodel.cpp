/*
 * Presents a pattern's layers as top-level rows and their items as child rows, with the layer or
 * item pointer itself stored in each index. An index carries no mark of its kind: isLayerPointer()
 * compares its pointer with the current layer list, and layerAt(), itemAt() and parent() build on
 * that. Edits are pushed as undo commands, and the views are refreshed when the pattern's signals
 * reach onLayerChanged() or onItemChanged(). Structural changes are found by comparing the pattern
 * with a snapshot of layer addresses and item counts, and lead to a full model reset. While
 * m_resetPending is set, a reset is already open, and other methods must not begin or end one.
 */
#include "patternmodel.h"

#include "command.h"
#include "pattern.h"
#include "patternitem.h"
#include "project.h"
#include "solution.h"
#include "solutionlayer.h"

PatternModel::PatternModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

void PatternModel::setPattern(Pattern *pattern)
{
    if (pattern == m_pattern)
        return;
    // With a reset pending, the begin has already been sent. The new pattern is then just stored,
    // and finishReset() takes its snapshot and sends the end.
    if (!m_resetPending)
        beginResetModel();
    // Without this, signals of the previous pattern would still reach the handlers and be judged
    // against the new one.
    if (m_pattern)
        disconnect(m_pattern, nullptr, this, nullptr);
    m_pattern = pattern;
    if (pattern) {
        connect(pattern, &Pattern::layerChanged, this,
                [this](SolutionLayer *layer, const QString &) { onLayerChanged(layer); });
        connect(pattern, &Pattern::itemChanged, this, &PatternModel::onItemChanged);
        connect(pattern, &Pattern::changed, this, &PatternModel::checkStructure);
        // Runs while the pattern is being torn down, so it clears the pointer and the snapshot
        // without asking the pattern for its layers.
        connect(pattern, &QObject::destroyed, this, [this] {
            // The layers went first and may have opened the reset already.
            if (!m_resetPending)
                beginResetModel();
            m_pattern = nullptr;
            forgetLayers();
            if (!m_resetPending)
                endResetModel();
        });
    }
    if (!m_resetPending) {
        watchLayers();
        endResetModel();
    }
}

// Takes the snapshot afresh and connects to each layer's destruction. The old connections go
// first, so repeated calls do not connect a layer twice.
void PatternModel::watchLayers()
{
    forgetLayers();
    if (!m_pattern)
        return;
    for (SolutionLayer *layer : m_pattern->layers()) {
        m_layerSnapshot.append(layer);
        m_countSnapshot.append(layer->items().size());
        m_layerConnections.append(connect(layer, &QObject::destroyed, this, &PatternModel::onLayerDestroyed));
    }
}

void PatternModel::forgetLayers()
{
    // Disconnected one by one through the stored handles, since the layers in the snapshot may
    // already be deleted and must not be dereferenced.
    for (const QMetaObject::Connection &c : qAsConst(m_layerConnections))
        disconnect(c);
    m_layerConnections.clear();
    m_layerSnapshot.clear();
    m_countSnapshot.clear();
}

// Called on every changed() of the pattern, so the usual case, where only a value changed, has to
// end without a reset: that would cost the views their selection and expanded rows.
void PatternModel::checkStructure()
{
    if (!m_pattern || m_resetPending)
        return;
    QList<const void *> layers;
    QList<int> counts;
    for (SolutionLayer *layer : m_pattern->layers()) {
        layers.append(layer);
        counts.append(layer->items().size());
    }
    // Order counts in both lists. Going from item counts 3, 5 to 3, 6 resets the model, and so
    // does swapping two layers, because the addresses then differ by position.
    if (layers == m_layerSnapshot && counts == m_countSnapshot)
        return;
    beginResetModel();
    watchLayers();
    endResetModel();
}

void PatternModel::onLayerDestroyed()
{
    if (m_resetPending)
        return;
    // Set before the reset begins, so that further layers destroyed in the same reload return
    // early and do not open a second, nested reset.
    m_resetPending = true;
    beginResetModel();
    // Queued, because the layer is only part of the way through its destruction here and the
    // pattern's list may still hold it. The event loop calls finishReset() once the current work
    // has returned.
    QMetaObject::invokeMethod(this, &PatternModel::finishReset, Qt::QueuedConnection);
}

void PatternModel::finishReset()
{
    if (!m_resetPending)
        return;
    // The snapshot must match the pattern before endResetModel(), since views query the model
    // again as soon as that signal arrives.
    watchLayers();
    m_resetPending = false;
    endResetModel();
}

// Compares addresses and never dereferences the argument, so it can be asked about a pointer of
// unknown kind.
bool PatternModel::isLayerPointer(const void *pointer) const
{
    if (!m_pattern)
        return false;
    for (SolutionLayer *layer : m_pattern->layers()) {
        if (layer == pointer)
            return true;
    }
    return false;
}

QModelIndex PatternModel::index(int row, int column, const QModelIndex &parent) const
{
    // rowCount() gives 0 without a pattern, so every row is refused here and the code below can
    // use m_pattern unchecked.
    if (row < 0 || column < 0 || column >= columnCount() || row >= rowCount(parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, m_pattern->layers().at(row));
    // The parent must be a layer. Items have no children, so layerAt() yields null for them and
    // the result is an invalid index.
    SolutionLayer *layer = layerAt(parent);
    return layer ? createIndex(row, column, layer->items().at(row)) : QModelIndex();
}

QModelIndex PatternModel::parent(const QModelIndex &child) const
{
    // The layer test has to come before the cast below: a layer's pointer must not be read as an
    // item, and layers have no parent row.
    if (!child.isValid() || !m_pattern || isLayerPointer(child.internalPointer()))
        return QModelIndex();
    auto *item = static_cast<PatternItem *>(child.internalPointer());
    // An item finds its layer through its QObject parent, so it has to be parented to the layer
    // that lists it. Otherwise the row is -1 and the item appears as top-level.
    const int row = m_pattern->layers().indexOf(qobject_cast<SolutionLayer *>(item->parent()));
    return row >= 0 ? createIndex(row, 0, m_pattern->layers().at(row)) : QModelIndex();
}

int PatternModel::rowCount(const QModelIndex &parent) const
{
    if (!m_pattern)
        return 0;
    if (!parent.isValid())
        return m_pattern->layers().size();
    // Children hang under column 0 only, as Qt's views expect of a tree; parent() likewise returns
    // column 0.
    if (parent.column() != 0)
        return 0;
    SolutionLayer *layer = layerAt(parent);
    return layer ? layer->items().size() : 0;
}

int PatternModel::columnCount(const QModelIndex &) const
{
    return 2;
}

SolutionLayer *PatternModel::layerAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || !isLayerPointer(index.internalPointer()))
        return nullptr;
    return static_cast<SolutionLayer *>(index.internalPointer());
}

PatternItem *PatternModel::itemAt(const QModelIndex &index) const
{
    // Whatever is not a current layer is taken to be an item, so the index must come from the
    // present structure. The resets keep views from holding older ones.
    if (!index.isValid() || index.model() != this || !m_pattern || isLayerPointer(index.internalPointer()))
        return nullptr;
    return static_cast<PatternItem *>(index.internalPointer());
}

QVariant PatternModel::data(const QModelIndex &index, int role) const
{
    if (SolutionLayer *layer = layerAt(index)) {
        // The solution-well delegate shows and edits the id. Other roles stay empty, so an id
        // of 1 or 2 is never taken for a check state or a size hint.
        if (index.column() == 1)
            return role == Qt::DisplayRole || role == Qt::EditRole
                       ? layer->property(QStringLiteral("solution"))
                       : QVariant();
        switch (role) {
        case Qt::DisplayRole:
            return layer->name();
        case Qt::CheckStateRole:
            return layer->isEnabled() ? Qt::Checked : Qt::Unchecked;
        case Qt::DecorationRole:
            return Solution::colorOf(layer->property(QStringLiteral("color")));
        default:
            return QVariant();
        }
    }
    PatternItem *item = itemAt(index);
    if (!item || index.column() != 0)
        return QVariant();
    if (role == Qt::DisplayRole) {
        const QString description = item->description();
        // The type name stands alone when the kind has no description; otherwise it is followed by
        // a colon and the description.
        return description.isEmpty() ? item->name() : item->name() + QStringLiteral(": ") + description;
    }
    if (role == Qt::CheckStateRole)
        return item->isEnabled() ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

Qt::ItemFlags PatternModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (!index.isValid())
        return f;
    // Column 0 carries the check box for layers and items alike, while column 1 is editable for
    // layers only, matching what setData() accepts.
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    else if (index.column() == 1 && layerAt(index))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant PatternModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Layer Name");
    case 1:
        return tr("Solution");
    default:
        return QVariant();
    }
}

// Pushes commands and emits no dataChanged() itself; that follows from the pattern's change
// signals, so undo and redo refresh the views by the same route.
bool PatternModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (index.column() == 1) {
        SolutionLayer *layer = layerAt(index);
        if (!layer)
            return false;
        // Named for the operator: the layer and the solution, not the solution's id.
        const Project *project = Project::instance();
        // An invalid value, an id the project does not know, or no project at all leaves this
        // null, and the undo text then names the solution in the dispenser. The command stores the
        // value as given in each case.
        const Solution *solution =
            project && value.isValid() ? project->solutionById(value.toInt()) : nullptr;
        const QString text =
            tr("Set Solution of %1: %2")
                .arg(layer->name(), solution ? solution->property(QStringLiteral("name")).toString()
                                             : tr("Solution in dispenser"));
        UndoHistory::push(new SetPropertyCommand(layer, QStringLiteral("solution"), value, text));
        return true;
    }
    if (index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    const bool ticked = value.toInt() == Qt::Checked;
    if (SolutionLayer *layer = layerAt(index)) {
        UndoHistory::push(new SetPropertyCommand(layer, QStringLiteral("enabled"), ticked));
    } else if (PatternItem *item = itemAt(index)) {
        // The macro makes the whole change one undo step. With items A, B and C selected, ticking
        // A pushes three commands that a single undo takes back.
        UndoHistory::beginMacro(QStringLiteral("Set Item Enable State"));
        UndoHistory::push(new SetPropertyCommand(item, QStringLiteral("enabled"), ticked));
        for (PatternItem *selected : m_pattern->selectedItems()) {
            // The clicked item has its command already, and may or may not be part of the
            // selection.
            if (selected != item)
                UndoHistory::push(new SetPropertyCommand(selected, QStringLiteral("enabled"), ticked));
        }
        UndoHistory::endMacro();
    }
    return true;
}

void PatternModel::onLayerChanged(SolutionLayer *layer)
{
    const int row = m_pattern ? m_pattern->layers().indexOf(layer) : -1;
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 1));
}

void PatternModel::onItemChanged(PatternItem *item)
{
    if (!m_pattern)
        return;
    // An item without a parent, or with one that is not a layer, gives null here; the lookup then
    // returns -1 and the signal is dropped.
    auto *layer = qobject_cast<SolutionLayer *>(item->parent());
    const int layerRow = m_pattern->layers().indexOf(layer);
    if (layerRow < 0)
        return;
    const int row = layer->items().indexOf(item);
    if (row < 0)
        return;
    const QModelIndex parentIndex = index(layerRow, 0);
    emit dataChanged(index(row, 0, parentIndex), index(row, 1, parentIndex));
}
