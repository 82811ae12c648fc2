/*
 * Serves the planned steps as a flat, read-only table of three columns: a check mark, the action
 * and the information. The steps are replaced as a whole, and the views and the copied text both
 * take their wording from the same cell function, so they cannot drift apart. The state of a step
 * decides its check mark, its error colour and whether its row is enabled.
 */
#include "printchecklist.h"

#include "position.h"
#include "solution.h"

#include <QColor>
#include <QStringList>

QString CheckListStep::kindName(int kind)
{
    static const char *const names[] = {"NONE",     "GO",    "LOAD",  "EMPTY", "FIND",
                                        "DISPENSE", "SPRAY", "PRINT", "CURE"};
    // The table is indexed by kind, so its order has to follow the kind values and CheckCure has
    // to stay the last entry.
    if (kind < 0 || kind > CheckCure)
        return QStringLiteral("NONE");
    return QLatin1String(names[kind]);
}

PrintCheckList::PrintCheckList(QObject *parent)
    : QAbstractItemModel(parent)
{
}

PrintCheckList *PrintCheckList::instance()
{
    // Lives until the program ends; views attach to it whenever they are created.
    static PrintCheckList *list = new PrintCheckList;
    return list;
}

void PrintCheckList::setSteps(const QVector<CheckListStep> &steps)
{
    // The reset makes attached views drop their old indexes; the steps may change only between the
    // two calls.
    beginResetModel();
    m_steps = steps;
    endResetModel();
}

QString PrintCheckList::cellText(int row, int column) const
{
    if (row < 0 || row >= m_steps.size())
        return QString();
    const CheckListStep &step = m_steps.at(row);
    if (column == 1)
        return CheckListStep::kindName(step.kind);
    if (column != 2)
        return QString();

    // The first source that is present wins: explicit text, then position, solution and bare
    // coordinate. Parameters follow it, so the text "Load" with time=5 reads "Load - time=5", and
    // without any base just "time=5".
    QString base;
    if (!step.text.isEmpty()) {
        base = step.text;
    } else if (step.position) {
        base = QStringLiteral("Position: %1 [%2]")
                   .arg(step.position->property(QStringLiteral("name")).toString(),
                        step.position->coordinate().toString());
    } else if (step.solution) {
        base =
            QStringLiteral("Solution: %1 [%2]")
                .arg(step.solution->property(QStringLiteral("name")).toString(), step.solution->targetText());
    } else if (step.coordinate.isSet()) {
        base = step.coordinate.toString();
    }
    if (step.parameters.isEmpty())
        return base;
    QStringList parts;
    for (auto it = step.parameters.cbegin(); it != step.parameters.cend(); ++it)
        parts << QStringLiteral("%1=%2").arg(it.key(), it.value().toString());
    const QString joined = parts.join(QLatin1Char(','));
    return base.isEmpty() ? joined : base + QStringLiteral(" - ") + joined;
}

QString PrintCheckList::toText() const
{
    QStringList lines;
    lines.reserve(m_steps.size());
    for (int row = 0; row < m_steps.size(); ++row)
        lines << cellText(row, 1) + QLatin1Char('\t') + cellText(row, 2);
    return lines.join(QLatin1Char('\n'));
}

QModelIndex PrintCheckList::index(int row, int column, const QModelIndex &parent) const
{
    // A valid parent gets no children, which keeps the model a plain table even in a tree view.
    if (parent.isValid() || row < 0 || row >= m_steps.size() || column < 0 || column >= 3)
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex PrintCheckList::parent(const QModelIndex &) const
{
    return QModelIndex();
}

int PrintCheckList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_steps.size();
}

int PrintCheckList::columnCount(const QModelIndex &) const
{
    return 3;
}

QVariant PrintCheckList::data(const QModelIndex &index, int role) const
{
    // The row is checked again because an index kept from a longer list may point past the present
    // end.
    if (!index.isValid() || index.row() >= m_steps.size())
        return QVariant();
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    if (role == Qt::CheckStateRole && index.column() == 0)
        return m_steps.at(index.row()).state == CheckListStep::Done ? Qt::Checked : Qt::Unchecked;
    if (m_steps.at(index.row()).state == CheckListStep::Error) {
        if (role == Qt::ForegroundRole)
            return QColor(Qt::red);
        // The tooltip prefers the "error" parameter and falls back to the step's own text.
        if (role == Qt::ToolTipRole)
            return m_steps.at(index.row())
                .parameters.value(QStringLiteral("error"), m_steps.at(index.row()).text);
    }
    return QVariant();
}

Qt::ItemFlags PrintCheckList::flags(const QModelIndex &index) const
{
    // Only enabling is ever granted: no row can be selected or edited, and a finished one shows as
    // disabled.
    Qt::ItemFlags result = Qt::ItemNeverHasChildren;
    if (index.isValid() && index.row() < m_steps.size() &&
        m_steps.at(index.row()).state != CheckListStep::Done)
        result |= Qt::ItemIsEnabled;
    return result;
}

QVariant PrintCheckList::headerData(int section, Qt::Orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (section == 1)
        return QStringLiteral("Action");
    if (section == 2)
        return QStringLiteral("Information");
    return QVariant();
}
