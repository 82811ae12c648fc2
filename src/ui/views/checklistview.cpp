/*
 * Puts the shared check list model into a tree view and fixes the header's layout, once at
 * construction and again after each model reset.
 */
#include "checklistview.h"

#include "checklistitemdelegate.h"
#include "printchecklist.h"

#include <QHeaderView>

CheckListView::CheckListView(QWidget *parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    PrintCheckList *model = PrintCheckList::instance();
    setModel(model);
    QHeaderView *head = header();
    head->setSectionResizeMode(0, QHeaderView::Fixed);
    head->resizeSection(0, 24);
    head->resizeSection(1, 64);
    head->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    head->setSectionResizeMode(2, QHeaderView::Stretch);
    head->setStretchLastSection(true);
    head->setSectionHidden(0, true);
    setItemDelegate(new CheckListItemDelegate(this));
    // Connected after setModel, so this slot runs after the view's own handling of the same signal
    // and its widths stay in force.
    connect(model, &QAbstractItemModel::modelReset, this, &CheckListView::resetColumns);
}

CheckListView::~CheckListView() = default;

QSize CheckListView::sizeHint() const
{
    QSize size = QTreeView::sizeHint();
    // Multiplying first keeps the integer division exact for longer: a hint of 256 becomes 384.
    size.setWidth(size.width() * 3 / 2);
    return size;
}

void CheckListView::resetColumns()
{
    QHeaderView *head = header();
    head->setSectionHidden(0, true);
    head->resizeSection(0, 24);
    head->resizeSection(1, 64);
}
