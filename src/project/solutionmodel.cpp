/*
 * Presents the project's solution list as four read-through columns, of which the name can be
 * edited. Each view request goes from index to row to Solution, and the cell is worked out on the
 * spot. Edits take the opposite way: setData pushes a command, and the project's solutionChanged
 * signal later refreshes the row.
 */
#include "solutionmodel.h"

#include "command.h"
#include "project.h"
#include "solution.h"

SolutionModel::SolutionModel(Project *project)
    : RecordListModel(project)
{
    // A change of any property refreshes the whole row, since the property name is ignored. A
    // solution that is not in the list gives -1, which rowChanged drops. Passing this as context
    // ends the connection with the model.
    connect(project, &Project::solutionChanged, this, [this](Solution *solution, const QString &) {
        rowChanged(m_project->solutions().indexOf(solution));
    });
}

int SolutionModel::recordCount() const
{
    return m_project->solutions().size();
}

QObject *SolutionModel::recordAt(int row) const
{
    return m_project->solutions().at(row);
}

int SolutionModel::columnCount(const QModelIndex &) const
{
    return 4;
}

QVariant SolutionModel::data(const QModelIndex &index, int role) const
{
    // Null covers invalid, foreign and outdated indexes alike, so the code below can use s freely.
    Solution *s = solution(index);
    if (!s)
        return QVariant();
    if (role == Qt::DecorationRole)
        return index.column() == 0 ? QVariant(s->color()) : QVariant();
    if (role != Qt::DisplayRole)
        return QVariant();
    const Coordinate well = s->well();
    switch (index.column()) {
    case 0:
        return s->name();
    case 1:
        // Without a well the plate number means nothing, so this column and the plate column both
        // stay empty.
        if (!well.isSet())
            return QVariant();
        // Well (1, 4, 0) reads "B5". The row is added to 'A' in 64 bits, so an extreme row cannot
        // overflow an int.
        return QStringLiteral("%1%2")
            .arg(QChar(
                static_cast<ushort>(QLatin1Char('A').unicode() + qint64(Coordinate::truncated(well.x)))))
            .arg(well.y + 1, 0, 'g', 15);
    case 2:
        if (!well.isSet())
            return QVariant();
        // Plates are stored from 0 and shown from 1; widening before the addition keeps the
        // largest int from overflowing.
        return QString::number(qint64(s->plate()) + 1);
    case 3: {
        const Coordinate fixed = s->coordinate();
        return fixed.isSet() ? Coordinate::toString(fixed) : tr("N/A");
    }
    default:
        return QVariant();
    }
}

QVariant SolutionModel::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Well");
    case 2:
        return tr("Plate");
    case 3:
        return tr("Coordinate");
    default:
        return QVariant();
    }
}

bool SolutionModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Solution *s = solution(index);
    const QString text = value.toString();
    // Only a non-empty edit of the name column becomes a command; everything else is dropped
    // without a trace in the undo history.
    if (s && role == Qt::EditRole && index.column() == 0 && !text.isEmpty())
        UndoHistory::push(new SetPropertyCommand(s, QStringLiteral("name"), text));
    // No dataChanged is emitted here: the refresh comes through the connection made in the
    // constructor.
    return false;
}

Solution *SolutionModel::solution(const QModelIndex &index) const
{
    const int row = recordRow(index);
    // recordRow has already checked the row against the list's size, so at() stays in range.
    return row >= 0 ? m_project->solutions().at(row) : nullptr;
}

QModelIndex SolutionModel::indexOf(Solution *solution) const
{
    const int row = solution ? m_project->solutions().indexOf(solution) : -1;
    return row >= 0 ? index(row, 0) : QModelIndex();
}
