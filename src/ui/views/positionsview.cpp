/*
 * Turns button clicks and row activation into commands handed to MainWindow::pushCommand, using
 * the tree and buttons that RecordListView supplies. The project, its model and the robot are
 * looked up again at each action instead of being stored, so a missing one simply makes the action
 * do nothing. Selection and model signals lead back to updateButtons, which sets which buttons are
 * live.
 */
#include "positionsview.h"

#include "hardware.h"
#include "mainwindow.h"
#include "position.h"
#include "positionmodel.h"
#include "project.h"
#include "projectcommands.h"
#include "robot.h"
#include "robotcommands.h"

#include <QToolButton>
#include <QTreeView>

namespace {
// Null while there is no project; the constructor passes that null on to the base class, and the
// slots test for it.
PositionModel *positionModel()
{
    return Project::instance() ? Project::instance()->positionModel() : nullptr;
}
} // namespace

PositionsView::PositionsView(QWidget *parent)
    : RecordListView(QStringLiteral("positionTree"), positionModel(), tr("Go to Position"),
                     QStringLiteral("positionsView/header/state"), parent)
{
    connect(m_add, &QToolButton::clicked, this, &PositionsView::addPosition);
    connect(m_remove, &QToolButton::clicked, this, &PositionsView::deletePosition);
    // The click carries no index, so the current row is read at that moment; activation below
    // passes its own.
    connect(m_goTo, &QToolButton::clicked, this, [this] { goTo(m_tree->currentIndex()); });
    connect(m_tree, &QTreeView::activated, this, &PositionsView::goTo);
    if (QItemSelectionModel *selection = m_tree->selectionModel())
        connect(selection, &QItemSelectionModel::selectionChanged, this, &PositionsView::updateButtons);
    if (QAbstractItemModel *model = m_tree->model()) {
        // Removing the selected row or resetting the list need not report a selection change.
        connect(model, &QAbstractItemModel::rowsRemoved, this, &PositionsView::updateButtons);
        connect(model, &QAbstractItemModel::modelReset, this, &PositionsView::updateButtons);
    }
    updateButtons();
}

void PositionsView::updateButtons()
{
    // Without a selection model the selection counts as empty, which disables both buttons.
    const QItemSelectionModel *selection = m_tree->selectionModel();
    const QItemSelection selected = selection ? selection->selection() : QItemSelection();
    m_goTo->setEnabled(selected.size() == 1);
    m_remove->setEnabled(!selected.isEmpty());
}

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
    // Acts on the tree's current index, not on the selection that enabled the button; no position
    // there means no command.
    PositionModel *model = positionModel();
    if (Position *position = model ? model->positionAt(m_tree->currentIndex()) : nullptr)
        MainWindow::pushCommand(new DeletePositionCommand(position));
}

void PositionsView::goTo(const QModelIndex &index)
{
    PositionModel *model = positionModel();
    if (Position *position = model ? model->positionAt(index) : nullptr)
        MainWindow::pushCommand(new GoToCoordinateCommand(position->coordinate(), true));
}
