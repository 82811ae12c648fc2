/*
 * Shows the project's position model in a tree and turns button clicks and activated rows into
 * commands on the undo stack. The slots change neither the model nor the robot directly; the tree
 * picks up changes through the model's own signals. The project, its model and the robot are
 * looked up again at each action, so an action does nothing when one it needs is absent. The
 * header layout is kept in the configuration from one instance of the view to the next.
 */
#include "positionsview.h"

#include "config.h"
#include "hardware.h"
#include "mainwindow.h"
#include "position.h"
#include "positionmodel.h"
#include "project.h"
#include "projectcommands.h"
#include "robot.h"
#include "robotcommands.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {
// Configuration key of the saved header state, read in the constructor and written in the
// destructor.
const QString HeaderKey = QStringLiteral("positionsView/header/state");

// Null while there is no project; callers must check.
PositionModel *positionModel()
{
    return Project::instance() ? Project::instance()->positionModel() : nullptr;
}
} // namespace

PositionsView::PositionsView(QWidget *parent)
    : QWidget(parent)
{
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("positionTree"));
    m_tree->setRootIsDecorated(false);
    m_tree->setAlternatingRowColors(true);
    // Editing starts with a click on a row that is already selected. Double click is left out of
    // the triggers because activating a row sends the robot there.
    m_tree->setEditTriggers(QAbstractItemView::SelectedClicked);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The model must be set before the connections below: without one the tree has no selection
    // model to connect to, and the header has no columns of its own to restore.
    if (PositionModel *model = positionModel())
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
    m_goTo->setToolTip(tr("Go to Position"));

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
    layout->addWidget(m_tree, 100);
    layout->addLayout(buttons);

    // A missing entry gives an empty byte array, which restoreState refuses, so the default header
    // stays.
    if (Config *config = Config::instance())
        m_tree->header()->restoreState(config->value(HeaderKey).toByteArray());

    connect(m_add, &QToolButton::clicked, this, &PositionsView::addPosition);
    connect(m_remove, &QToolButton::clicked, this, &PositionsView::deletePosition);
    connect(m_goTo, &QToolButton::clicked, this, [this] { goTo(m_tree->currentIndex()); });
    connect(m_tree, &QTreeView::activated, this, &PositionsView::goTo);
    if (QItemSelectionModel *selection = m_tree->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &PositionsView::updateButtons);
    if (QAbstractItemModel *model = m_tree->model()) {
        // Removing the selected row or resetting the list need not report a selection change.
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PositionsView::updateButtons);
        connect(model, &QAbstractItemModel::modelReset, this, &PositionsView::updateButtons);
    }
    // Nothing is selected yet, so this first call disables go-to and remove.
    updateButtons();
}

// The tree is a child widget and is deleted by the QWidget destructor after this body, so its
// header can still be read here.
PositionsView::~PositionsView()
{
    if (Config *config = Config::instance())
        config->setValue(HeaderKey, m_tree->header()->saveState());
}

QSize PositionsView::sizeHint() const
{
    return QSize(200, 400);
}

void PositionsView::updateButtons()
{
    const QItemSelectionModel *selection = m_tree->selectionModel();
    const QItemSelection selected = selection ? selection->selection() : QItemSelection();
    // The size of a QItemSelection counts ranges, not cells: one selected row with three columns
    // is a single range, so the size is 1. Without a model the selection is empty and both buttons
    // are disabled.
    m_goTo->setEnabled(selected.size() == 1);
    m_remove->setEnabled(!selected.isEmpty());
}

// The add button is never disabled, so the check here covers a missing project or robot. The robot
// is read at the moment of the click, and the new position is handed over inside the command.
void PositionsView::addPosition()
{
    Project *project = Project::instance();
    Robot *robot = Hardware::instance() ? Hardware::instance()->robot() : nullptr;
    if (!project || !robot)
        return;
    MainWindow::pushCommand(new AddPositionCommand(project->createPosition(robot->readPosition())));
}

void PositionsView::deletePosition()
{
    // Works on the tree's current row, whereas updateButtons enables the button by the selection.
    // When the model finds no position for that index, nothing is pushed.
    PositionModel *model = positionModel();
    if (Position *position = model ? model->positionAt(m_tree->currentIndex()) : nullptr)
        MainWindow::pushCommand(new DeletePositionCommand(position));
}

// Serves both the button, which passes the current index, and the activated signal, which passes
// the row that was activated.
void PositionsView::goTo(const QModelIndex &index)
{
    PositionModel *model = positionModel();
    if (Position *position = model ? model->positionAt(index) : nullptr)
        MainWindow::pushCommand(new GoToCoordinateCommand(position->coordinate(), true));
}
