#pragma once
// The shared frame of the project's flat record tables (positions, solutions): one row per record
// of a project list, no children, the name column (0) editable. Keeps no copy: subclasses answer
// from the project's list; the project announces its row inserts and removes itself.

#include <QAbstractItemModel>

class Project;

class RecordListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

protected:
    explicit RecordListModel(Project *project);

    // The project's list the rows show.
    virtual int recordCount() const = 0;
    virtual QObject *recordAt(int row) const = 0;

    // The list row of index, or -1 for an invalid index, one of another model or one past the end.
    int recordRow(const QModelIndex &index) const;
    // Tells the views that every column of row changed; a negative row (a record not listed) is ignored.
    void rowChanged(int row);

    Project *m_project;
};
