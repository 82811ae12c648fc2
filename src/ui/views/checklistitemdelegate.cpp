/*
 * Turns an index's check state into style flags and lets the widget style draw the box, so it
 * looks like other check boxes of that style; the delegate keeps no state between calls.
 */
#include "checklistitemdelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

CheckListItemDelegate::CheckListItemDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void CheckListItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    if (index.column() != 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionButton box;
    box.state = QStyle::State_Enabled;
    switch (index.data(Qt::CheckStateRole).toInt()) {
    case Qt::PartiallyChecked:
        box.state |= QStyle::State_NoChange;
        break;
    case Qt::Checked:
        box.state |= QStyle::State_On;
        break;
    // An index without a check state ends here too: its invalid value converts to 0, which is
    // Qt::Unchecked.
    default:
        box.state |= QStyle::State_Off;
        break;
    }
    // The style supplies the indicator's size; its position is then replaced, so a 16 pixel box in
    // a 24 pixel wide cell starts 4 pixels in.
    QRect indicator = style->subElementRect(QStyle::SE_CheckBoxIndicator, &box, option.widget);
    indicator.moveCenter(option.rect.center());
    box.rect = indicator;
    painter->save();
    style->drawControl(QStyle::CE_CheckBox, &box, painter, option.widget);
    painter->restore();
}
