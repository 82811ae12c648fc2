#include "positionmodel.h"

#include "command.h"
#include "position.h"
#include "project.h"

PositionModel::PositionModel(Project *project)
    : m_project(project)
{
    connect(project, &Project::positionChanged, this, [this](Position *position, const QString &) {
        const int row = m_project->positions().indexOf(position);
        if (row >= 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

QModelIndex PositionModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= m_project->positions().size() || column < 0 ||
        column >= columnCount())
        return QModelIndex();
    return createIndex(row, column, m_project->positions().at(row));
}

QModelIndex PositionModel::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int PositionModel::rowCount(const QModelIndex &parent) const
{
    // A flat table: rows have no children, or tree views would nest the list in itself.
    return parent.isValid() ? 0 : m_project->positions().size();
}

int PositionModel::columnCount(const QModelIndex &) const
{
    return 2;
}

QVariant PositionModel::data(const QModelIndex &index, int role) const
{
    Position *position = positionAt(index);
    if (!position || role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return position->name();
    case 1:
        return Coordinate::toString(position->coordinate());
    default:
        return QVariant();
    }
}

Qt::ItemFlags PositionModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    if (index.isValid() && index.column() == 0)
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant PositionModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Coordinate");
    default:
        return QVariant();
    }
}

bool PositionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Position *position = positionAt(index);
    if (position && role == Qt::EditRole && index.column() == 0)
        UndoHistory::push(new SetPropertyCommand(position, QStringLiteral("name"), value.toString()));
    return false;
}

Position *PositionModel::positionAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() >= m_project->positions().size())
        return nullptr;
    return m_project->positions().at(index.row());
}
