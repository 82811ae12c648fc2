/*
 * Builds a tree above a row of buttons and carries the header's layout from one instance to the
 * next through the settings. The constructor restores it under the key the list passed in, and the
 * destructor writes it back. The model goes into the tree before the restore, so the header has
 * its columns by then.
 */
#include "recordlistview.h"

#include "config.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

RecordListView::RecordListView(const QString &treeName, QAbstractItemModel *model, const QString &goToToolTip,
                               const QString &headerKey, QWidget *parent)
    : QWidget(parent)
    , m_headerKey(headerKey)
{
    m_tree = new QTreeView(this);
    m_tree->setObjectName(treeName);
    m_tree->setRootIsDecorated(false);
    m_tree->setAlternatingRowColors(true);
    m_tree->setEditTriggers(QAbstractItemView::SelectedClicked);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without a model the tree's model() and selectionModel() both stay null, so subclasses test
    // them before connecting.
    if (model)
        m_tree->setModel(model);

    m_add = new QToolButton(this);
    m_add->setObjectName(QStringLiteral("add"));
    m_add->setText(QStringLiteral("+"));
    m_remove = new QToolButton(this);
    m_remove->setObjectName(QStringLiteral("remove"));
    m_remove->setText(QStringLiteral("-"));
    m_goTo = new QToolButton(this);
    m_goTo->setObjectName(QStringLiteral("goTo"));
    m_goTo->setIcon(QIcon(QStringLiteral(":goTo")));
    m_goTo->setToolTip(goToToolTip);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addStretch();
    buttons->addWidget(m_goTo);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The button row has stretch 0, so spare height goes to the tree.
    layout->addWidget(m_tree, 100);
    layout->addLayout(buttons);

    // A key with nothing stored gives an empty byte array, which restoreState() refuses, leaving
    // the default columns.
    if (Config *config = Config::instance())
        m_tree->header()->restoreState(config->value(m_headerKey).toByteArray());
}

RecordListView::~RecordListView()
{
    // Child widgets are deleted later, by the QWidget destructor, so the tree and its header still
    // exist here.
    if (Config *config = Config::instance())
        config->setValue(m_headerKey, m_tree->header()->saveState());
}

QSize RecordListView::sizeHint() const
{
    return QSize(200, 400);
}
