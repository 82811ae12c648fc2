#pragma once
// The project's solutions as a flat table for the views: name (with the colour), well, plate and
// fixed coordinate. Keeps no copy: every answer reads the project. A rename becomes an undoable
// property command; the view updates when the project relays the change back.

#include "recordlistmodel.h"

class Solution;

class SolutionModel : public RecordListModel
{
    Q_OBJECT
public:
    explicit SolutionModel(Project *project);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Pushes the rename (an empty name is ignored) and answers false.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    Solution *solution(const QModelIndex &index) const;
    // Column 0 of the solution's row; invalid for null or a solution outside the list.
    QModelIndex indexOf(Solution *solution) const;

protected:
    int recordCount() const override;
    QObject *recordAt(int row) const override;

private:
    // The project announces its list changes through these.
    friend class Project;
};
