#pragma once
// The editor of the pattern tree's solution column: a layer's cell shows the name of the project
// solution that prints it, or "Solution in dispenser", with a drop-down mark; editing pops up a
// menu of the project's solutions whose choice becomes the layer's undoable "solution" change.

#include <QStyledItemDelegate>

class SolutionWellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SolutionWellDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // A QMenu for a layer row (child of parent), null for an item row.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    // The menu writes the choice itself.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    // The text a layer cell shows for its edit-role value.
    static QString solutionText(const QVariant &value);
};
