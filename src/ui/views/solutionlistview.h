#pragma once
// The project's solutions as a list with add, delete and go-to buttons. The current row follows
// the project's selected solution and an operator's change of row selects the solution; every
// action is an undoable command. Thin: the rows come from the project's SolutionModel.

#include "recordlistview.h"

class QModelIndex;
class Solution;

class SolutionListView : public RecordListView
{
    Q_OBJECT
public:
    explicit SolutionListView(QWidget *parent = nullptr);

private:
    void addSolution();
    void deleteSolution();
    void goToSolution();
    void rowActivated(const QModelIndex &index);
    void currentRowChanged(const QModelIndex &current);
    void solutionSelected(Solution *solution);

    // Set while the model changes its rows: the current row then moves without the operator.
    bool m_modelChanging = false;

    // Set while a view moves its own current row to follow the project; shared by all views.
    static bool s_following;
};
