#pragma once
// The check list the operator reviews before a print: the planned rows for the check-list
// view, and their text for the "Copy Check-List" button. One instance for the program,
// created on first use; every new plan replaces all rows in one model reset.

#include "checkliststep.h"

#include <QAbstractItemModel>
#include <QVector>

class PrintCheckList : public QAbstractItemModel
{
    Q_OBJECT
public:
    static PrintCheckList *instance();

    void setSteps(const QVector<CheckListStep> &steps);
    const QVector<CheckListStep> &steps() const { return m_steps; }
    // One line per row: the action, a tab, the information; no newline after the last.
    QString toText() const;
    QString cellText(int row, int column) const;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    explicit PrintCheckList(QObject *parent = nullptr);
    QVector<CheckListStep> m_steps;
};
