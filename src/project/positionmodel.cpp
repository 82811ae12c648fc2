/*
 * Answers a view's queries straight from the project's position list, with the row as the list
 * index. Edits take a detour: setData pushes a command, the changed property makes the project
 * emit positionChanged, and that signal refreshes the row. The project itself brackets inserts and
 * removals with the begin and end calls.
 */
#include "positionmodel.h"

#include "command.h"
#include "position.h"
#include "project.h"

PositionModel::PositionModel(Project *project)
    : RecordListModel(project)
{
    connect(project, &Project::positionChanged, this, [this](Position *position, const QString &) {
        rowChanged(m_project->positions().indexOf(position));
    });
}

int PositionModel::recordCount() const
{
    return m_project->positions().size();
}

QObject *PositionModel::recordAt(int row) const
{
    return m_project->positions().at(row);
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
    // Only column 0, the name, accepts an edit; for the coordinate column nothing is pushed.
    if (position && role == Qt::EditRole && index.column() == 0)
        UndoHistory::push(new SetPropertyCommand(position, QStringLiteral("name"), value.toString()));
    return false;
}

Position *PositionModel::positionAt(const QModelIndex &index) const
{
    const int row = recordRow(index);
    // A negative row means the index names no record; null then tells data and setData to stop.
    return row >= 0 ? m_project->positions().at(row) : nullptr;
}
