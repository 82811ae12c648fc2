/*
 * Edits the solution of a top-level row through a popup menu used as the cell's editor. The cell's
 * edit value is a solution id, or no value for the dispenser. createEditor() builds the menu,
 * setEditorData() ticks the current entry and updateEditorGeometry() pops it up at the cell. The
 * choice goes to the model from the menu's own signal, and closing the menu ends the edit.
 */
#include "solutionwelldelegate.h"

#include "project.h"
#include "solution.h"

#include <QAbstractItemView>
#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>

namespace {
// Rows with a parent are neither painted nor given an editor.
bool isLayerRow(const QModelIndex &index)
{
    return index.isValid() && !index.parent().isValid();
}

// The menu entry's value matches the cell's: no value matches only no value; ids compare as
// integers.
bool sameSolution(const QVariant &entry, const QVariant &cell)
{
    if (!entry.isValid() || !cell.isValid())
        return !entry.isValid() && !cell.isValid();
    bool ok = false;
    const int id = cell.toInt(&ok);
    return ok && id == entry.toInt();
}
} // namespace

SolutionWellDelegate::SolutionWellDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

QString SolutionWellDelegate::solutionText(const QVariant &value)
{
    Project *project = Project::instance();
    bool ok = false;
    const int id = value.toInt(&ok);
    // No value, a value that is not a number and an id the project does not know all read as the
    // dispenser.
    const Solution *solution = project && value.isValid() && ok ? project->solutionById(id) : nullptr;
    return solution ? solution->name() : tr("Solution in dispenser");
}

void SolutionWellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    if (!isLayerRow(index))
        return;
    const QString text = solutionText(index.data(Qt::EditRole));
    painter->save();
    painter->fillRect(option.rect, option.backgroundBrush);
    painter->drawText(option.rect, int(option.displayAlignment), text);
    // Keeps the vertical part and swaps only the horizontal one, so the marker sits at the right
    // edge on the text's line.
    const Qt::Alignment right = (option.displayAlignment & ~Qt::AlignHorizontal_Mask) | Qt::AlignRight;
    painter->drawText(option.rect, int(right), QString(QChar(0x25BC)));
    painter->restore();
}

QWidget *SolutionWellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                            const QModelIndex &index) const
{
    if (!isLayerRow(index))
        return nullptr;
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("solutionMenu"));
    // This entry gets no data, so choosing it writes an invalid QVariant, which stands for no
    // solution.
    QAction *dispenser = menu->addAction(tr("Solution in dispenser"));
    dispenser->setCheckable(true);
    if (Project *project = Project::instance()) {
        for (Solution *solution : project->solutions()) {
            QAction *entry = menu->addAction(solution->name());
            entry->setCheckable(true);
            entry->setData(solution->id());
        }
    }
    // Rows may move and the model may go while the menu is open; both guards are tested before the
    // write.
    const QPersistentModelIndex target(index);
    QPointer<QAbstractItemModel> model(const_cast<QAbstractItemModel *>(index.model()));
    connect(menu, &QMenu::triggered, menu, [target, model](QAction *action) {
        if (model && target.isValid())
            model->setData(target, action->data(), Qt::EditRole);
    });
    // A menu that closes ends the edit; later, since the chosen entry triggers after the hide.
    auto *self = const_cast<SolutionWellDelegate *>(this);
    connect(
        menu, &QMenu::aboutToHide, self,
        [self, menu = QPointer<QMenu>(menu)] {
            if (menu)
                emit self->closeEditor(menu, QAbstractItemDelegate::NoHint);
        },
        Qt::QueuedConnection);
    return menu;
}

void SolutionWellDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *menu = qobject_cast<QMenu *>(editor);
    if (!menu)
        return;
    const QVariant cell = index.data(Qt::EditRole);
    for (QAction *action : menu->actions())
        action->setChecked(sameSolution(action->data(), cell));
}

// Empty because the menu's triggered handler writes the choice.
void SolutionWellDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
}

void SolutionWellDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                const QModelIndex &) const
{
    auto *menu = qobject_cast<QMenu *>(editor);
    if (!menu)
        return;
    // Item views lay their cells out in the viewport.
    const QWidget *view = option.widget;
    if (const auto *itemView = qobject_cast<const QAbstractItemView *>(view))
        view = itemView->viewport();
    // A menu is a window of its own, placed in screen coordinates, while the cell's rectangle is
    // relative to the viewport.
    const QPoint corner = view ? view->mapToGlobal(option.rect.topLeft()) : option.rect.topLeft();
    // popup() returns at once, unlike exec(), so the view is not held up in the middle of opening
    // the editor.
    menu->popup(corner);
}
