#pragma once
// Paints column 0 of the check-list view as a check box centred in its cell (off, partly or
// on from the index's check state); every other column is painted as usual.

#include <QStyledItemDelegate>

class CheckListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CheckListItemDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
