/*
 * Shows one pattern at a time and turns edits into commands. Everything passes through setPattern:
 * it drops the connections to the previous pattern, hands the new one to the tree's model, fills
 * the labels and fields, and connects again. Edits go the other way: the two fields push a
 * SetPropertyCommand, and an origin change comes back through patternPropertyChanged. Tree
 * selection is written straight to the items' Selected flag. The pattern is held by a QPointer, so
 * the slots that use it test it first.
 */
#include "patterninfoview.h"

#include "command.h"
#include "config.h"
#include "coordinatefield.h"
#include "mainwindow.h"
#include "pattern.h"
#include "patternitem.h"
#include "patternmodel.h"
#include "project.h"
#include "solutionlayer.h"
#include "solutionwelldelegate.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// The constructor reads this key and the destructor writes it, so the column layout carries over
// from one panel to the next.
const QString HeaderKey = QStringLiteral("patternInfoView/header/state");
}

PatternInfoView::PatternInfoView(QWidget *parent)
    : QWidget(parent)
{
    m_model = new PatternModel(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("patternTree"));
    m_tree->setModel(m_model);
    // Only a click on an already selected cell opens an editor, so the click that selects a row
    // cannot start an edit.
    m_tree->setEditTriggers(QAbstractItemView::SelectedClicked);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_delegate = new SolutionWellDelegate(this);
    m_tree->setItemDelegateForColumn(1, m_delegate);

    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("patternName"));
    m_width = new QLabel(this);
    m_width->setObjectName(QStringLiteral("patternWidth"));
    m_height = new QLabel(this);
    m_height->setObjectName(QStringLiteral("patternHeight"));
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("itemCount"));
    m_featureWidth = new QSpinBox(this);
    m_featureWidth->setObjectName(QStringLiteral("featureWidth"));
    m_featureWidth->setRange(0, 1000);
    m_featureWidth->setSuffix(QStringLiteral(" μm"));
    m_origin = new CoordinateField(this);
    m_origin->setObjectName(QStringLiteral("origin"));
    m_origin->setAxisMask(AxisXY);
    m_origin->setFixedSize(m_origin->sizeHint());

    auto *form = new QFormLayout;
    form->setContentsMargins(4, 4, 4, 4);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(tr("Pattern:"), m_name);
    auto *dimensions = new QHBoxLayout;
    dimensions->addWidget(m_width);
    dimensions->addWidget(new QLabel(QStringLiteral("x"), this));
    dimensions->addWidget(m_height);
    dimensions->addWidget(new QLabel(QStringLiteral("μm"), this));
    dimensions->addStretch();
    form->addRow(tr("Dimensions:"), dimensions);
    form->addRow(tr("Feature width:"), m_featureWidth);
    auto *originRow = new QHBoxLayout;
    originRow->addWidget(m_origin);
    originRow->addSpacing(8);
    originRow->addWidget(new QLabel(tr("Items:"), this));
    originRow->addWidget(m_count);
    originRow->addStretch();
    form->addRow(tr("Origin:"), originRow);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(form);
    layout->addWidget(m_tree, 1);

    // Restored after setModel, when the header has its columns. With nothing stored the state is
    // empty, restoreState refuses it and the default widths stay.
    if (Config *config = Config::instance())
        m_tree->header()->restoreState(config->value(HeaderKey).toByteArray());

    if (Project *project = Project::instance())
        connect(project, &Project::patternSelected, this, &PatternInfoView::setPattern);
    connect(m_model, &QAbstractItemModel::modelReset, this, &PatternInfoView::updateItemCount);
    // The selection model is created by setModel, so this connection must come after it, and
    // another setModel on the tree would leave it behind.
    connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PatternInfoView::selectionChanged);
    // valueChanged fires while typing and editingFinished once at the end, even if nothing was
    // typed. The flag joins them: many keystrokes make one command, an untouched box none.
    connect(m_featureWidth, qOverload<int>(&QSpinBox::valueChanged), this,
            [this] { m_featureWidthChanged = true; });
    connect(m_featureWidth, &QSpinBox::editingFinished, this, &PatternInfoView::featureWidthEdited);
    connect(m_origin, &CoordinateField::changed, this, &PatternInfoView::originEdited);

    setPattern(nullptr);
}

PatternInfoView::~PatternInfoView()
{
    // The tree is a child widget, deleted only later by the base destructor, so its header can
    // still be read here.
    if (Config *config = Config::instance())
        config->setValue(HeaderKey, m_tree->header()->saveState());
}

Pattern *PatternInfoView::pattern() const
{
    return m_pattern;
}

// There is no early return for the pattern already shown, so calling it again with the same one
// refreshes every field.
void PatternInfoView::setPattern(Pattern *pattern)
{
    setEnabled(pattern != nullptr);
    for (const QMetaObject::Connection &c : qAsConst(m_patternConnections))
        disconnect(c);
    m_patternConnections.clear();
    // Set before the model, because a model reset calls updateItemCount, which must count the new
    // pattern's items.
    m_pattern = pattern;
    m_model->setPattern(pattern);
    // Layer names in full: the name column is at least as wide as its longest root entry.
    if (pattern) {
        // Fitting to contents can also shrink the column. At 180 pixels with contents of 120 it
        // goes back to 180; with contents of 240 it stays at 240.
        const int before = m_tree->columnWidth(0);
        m_tree->resizeColumnToContents(0);
        if (m_tree->columnWidth(0) < before)
            m_tree->setColumnWidth(0, before);
    }

    // The feature width box keeps its last number here, but it is disabled and featureWidthEdited
    // does nothing without a pattern.
    if (!pattern) {
        m_name->clear();
        m_origin->setValue(Coordinate());
        m_width->clear();
        m_height->clear();
        m_count->clear();
        return;
    }

    m_name->setText(pattern->name());
    const BoundingBox extent = pattern->extentRelativeTo(Coordinate(0, 0, 0));
    if (extent.isEmptyXY()) {
        // No items: no dimensions to show.
        m_width->clear();
        m_height->clear();
    } else {
        // Six significant digits: an extent from -500 to 1500 shows 2000, and 12.34567 shows
        // 12.3457.
        m_width->setText(QString::number(extent.max.x - extent.min.x, 'g', 6));
        m_height->setText(QString::number(extent.max.y - extent.min.y, 'g', 6));
    }
    m_origin->setValue(pattern->origin());
    m_featureWidth->setValue(int(pattern->featureWidth()));
    // Must follow setValue, which sets the flag through valueChanged whenever the number differs
    // from the one shown before.
    m_featureWidthChanged = false;
    updateItemCount();
    m_patternConnections << connect(pattern, &PropertyObject::propertyChanged, this,
                                    &PatternInfoView::patternPropertyChanged);
    m_patternConnections << connect(pattern, &Pattern::changed, this, &PatternInfoView::updateItemCount);
    // A pattern closed while shown leaves nothing to show.
    m_patternConnections << connect(pattern, &QObject::destroyed, this, [this] { setPattern(nullptr); });
}

void PatternInfoView::updateItemCount()
{
    // Without a pattern the label stays empty, also when the model resets later (a closed
    // pattern's model finishes its reset from the event loop).
    if (!m_pattern) {
        m_count->clear();
        return;
    }
    int count = 0;
    // An enabled item in a disabled layer does not count: with 10 and 20 enabled items in two
    // layers and the second layer off, the label shows 10.
    for (SolutionLayer *layer : m_pattern->enabledLayers())
        count += layer->enabledItems().size();
    m_count->setText(QString::number(count));
}

void PatternInfoView::patternPropertyChanged(const QString &name)
{
    // Only the origin is followed here; name, dimensions and feature width are read in setPattern
    // alone.
    if (name != QLatin1String("origin") || !m_pattern)
        return;
    m_origin->setValue(Coordinate::fromVariant(m_pattern->property(QStringLiteral("origin"))));
}

void PatternInfoView::featureWidthEdited()
{
    // Leaving the box untouched is no edit: it shows the width truncated and limited to
    // 1000, and after an undo it still shows the undone value; pushing that would change
    // the pattern behind the operator's back.
    if (!m_pattern || !m_featureWidthChanged)
        return;
    // Cleared with the push, so Enter followed by leaving the box gives one command, not two.
    m_featureWidthChanged = false;
    MainWindow::pushCommand(
        new SetPropertyCommand(m_pattern, QStringLiteral("featureWidth"), m_featureWidth->value()));
}

void PatternInfoView::originEdited(const Coordinate &origin)
{
    if (!m_pattern)
        return;
    MainWindow::pushCommand(new SetPropertyCommand(m_pattern, QStringLiteral("origin"), origin.toVariant()));
}

// A selected row brings an index for each of its columns, so an item may come up repeatedly;
// setting the same flag value again is harmless to the result. Indexes without an item are
// skipped. A model reset empties the selection without this signal, so no flag is changed here
// then.
void PatternInfoView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    for (const QModelIndex &index : deselected.indexes()) {
        if (PatternItem *item = m_model->itemAt(index))
            item->setFlag(ItemFlag::Selected, false);
    }
    for (const QModelIndex &index : selected.indexes()) {
        if (PatternItem *item = m_model->itemAt(index))
            item->setFlag(ItemFlag::Selected, true);
    }
}
