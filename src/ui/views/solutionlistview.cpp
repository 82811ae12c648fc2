/*
 * Keeps the tree's current row and the project's selected solution in step, and turns clicks into
 * commands. A row picked by the operator goes through currentRowChanged() into a
 * SelectSolutionCommand, while the project's signal reaches solutionSelected(), which moves the
 * row. Since moving the row fires currentRowChanged() again, s_following and m_modelChanging mark
 * the moves that must not push a command.
 */
#include "solutionlistview.h"

#include "mainwindow.h"
#include "project.h"
#include "projectcommands.h"
#include "robotcommands.h"
#include "solution.h"
#include "solutionmodel.h"

#include <QToolButton>
#include <QTreeView>

bool SolutionListView::s_following = false;

SolutionListView::SolutionListView(QWidget *parent)
    : RecordListView(QStringLiteral("solutionTree"),
                     Project::instance() ? Project::instance()->solutionModel() : nullptr,
                     tr("Go to Solution"), QStringLiteral("solutionsView/header/state"), parent)
{
    Project *project = Project::instance();
    connect(m_add, &QToolButton::clicked, this, &SolutionListView::addSolution);
    connect(m_remove, &QToolButton::clicked, this, &SolutionListView::deleteSolution);
    connect(m_goTo, &QToolButton::clicked, this, &SolutionListView::goToSolution);
    connect(m_tree, &QTreeView::activated, this, &SolutionListView::rowActivated);
    if (QItemSelectionModel *selection = m_tree->selectionModel())
        connect(selection, &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex &current) { currentRowChanged(current); });
    if (QAbstractItemModel *model = m_tree->model()) {
        // Removed rows and resets move the current row by themselves; afterwards the view
        // returns to the project's selection.
        auto begin = [this] { m_modelChanging = true; };
        // m_modelChanging can be cleared before the row is set again, because solutionSelected()
        // raises s_following for its own move.
        auto end = [this] {
            m_modelChanging = false;
            solutionSelected(Project::instance() ? Project::instance()->selectedSolution() : nullptr);
        };
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, begin);
        connect(model, &QAbstractItemModel::rowsRemoved, this, end);
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, begin);
        connect(model, &QAbstractItemModel::rowsInserted, this, end);
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, begin);
        connect(model, &QAbstractItemModel::modelReset, this, end);
    }
    if (project)
        connect(project, &Project::solutionSelected, this, &SolutionListView::solutionSelected);

    // Starts with no current row and with the delete and go-to buttons disabled.
    solutionSelected(nullptr);
}

void SolutionListView::addSolution()
{
    Project *project = Project::instance();
    if (!project)
        return;
    Solution *solution = project->createSolution();
    // The macro joins both commands into one undo step. The add comes first so that the solution
    // is in the project by the time it is selected.
    MainWindow::beginMacro(tr("Add Solution"));
    MainWindow::pushCommand(new AddSolutionCommand(solution));
    MainWindow::pushCommand(new SelectSolutionCommand(solution));
    MainWindow::endMacro();
}

void SolutionListView::deleteSolution()
{
    Project *project = Project::instance();
    // Works on the project's selection, not on the tree's current row; the two can differ while
    // the model is changing.
    if (project && project->selectedSolution())
        MainWindow::pushCommand(new DeleteSolutionCommand(project->selectedSolution()));
}

void SolutionListView::goToSolution()
{
    Project *project = Project::instance();
    if (project && project->selectedSolution())
        MainWindow::pushCommand(new GoToSolutionCommand(project->selectedSolution()));
}

// Goes to the activated row's own solution, whatever the project has selected. An index that
// yields no solution pushes nothing.
void SolutionListView::rowActivated(const QModelIndex &index)
{
    Project *project = Project::instance();
    if (Solution *solution = project ? project->solutionModel()->solution(index) : nullptr)
        MainWindow::pushCommand(new GoToSolutionCommand(solution));
}

void SolutionListView::currentRowChanged(const QModelIndex &current)
{
    Project *project = Project::instance();
    if (s_following || m_modelChanging || !project)
        return;
    MainWindow::pushCommand(new SelectSolutionCommand(project->solutionModel()->solution(current)));
}

void SolutionListView::solutionSelected(Solution *solution)
{
    Project *project = Project::instance();
    // The old value is put back at the end instead of false, so a call nested inside another
    // view's update does not end that view's guard early.
    const bool wasFollowing = s_following;
    s_following = true;
    // Both branches emit currentRowChanged synchronously when the row really changes, which is why
    // the flag is raised first. clear() drops the current index along with the selection, so a
    // later click on the same row counts as a change again.
    if (QItemSelectionModel *selection = m_tree->selectionModel()) {
        const QModelIndex index =
            project && solution ? project->solutionModel()->indexOf(solution) : QModelIndex();
        if (index.isValid())
            selection->setCurrentIndex(index,
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            selection->clear();
    }
    m_remove->setEnabled(solution != nullptr);
    m_goTo->setEnabled(solution != nullptr);
    s_following = wasFollowing;
}
