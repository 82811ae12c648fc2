/*
 * Supplies the structural half of a flat Qt item model, with every answer built on the subclass
 * hooks recordCount and recordAt. Views get indexes from index(), and subclasses turn them back
 * into list rows with recordRow before they touch a record.
 */
#include "recordlistmodel.h"

RecordListModel::RecordListModel(Project *project)
    : m_project(project)
{
}

QModelIndex RecordListModel::index(int row, int column, const QModelIndex &parent) const
{
    // The range check must come before recordAt, which is handed the row as it is.
    if (parent.isValid() || row < 0 || row >= recordCount() || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(row, column, recordAt(row));
}

QModelIndex RecordListModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: rows have no children, or tree views would nest the list in itself.
    return parent.isValid() ? 0 : recordCount();
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

int RecordListModel::recordRow(const QModelIndex &index) const
{
    // An index held since before the list shrank can point past its end, so the row is compared
    // with the present count.
    if (!index.isValid() || index.model() != this || index.row() >= recordCount())
        return -1;
    return index.row();
}

void RecordListModel::rowChanged(int row)
{
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}
