#pragma once
// The project's positions as a flat table for the views: name and coordinate. Keeps no copy:
// every answer reads the project. A rename becomes an undoable property command; the view
// updates when the project relays the change back.

#include "recordlistmodel.h"

class Position;

class PositionModel : public RecordListModel
{
    Q_OBJECT
public:
    explicit PositionModel(Project *project);

    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Pushes the rename and answers false: the data changes when the command runs.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    Position *positionAt(const QModelIndex &index) const;

protected:
    int recordCount() const override;
    QObject *recordAt(int row) const override;

private:
    // The project announces its list changes through these.
    friend class Project;
};
