#pragma once
// The project's named robot positions as a list: "+" records the robot's current position,
// "-" deletes the current one, go-to (or activating a row) sends the robot there by the safe
// route. Every action is an undoable command; the rows come from the project's PositionModel.

#include <QWidget>

class QModelIndex;
class QToolButton;
class QTreeView;

class PositionsView : public QWidget
{
    Q_OBJECT
public:
    explicit PositionsView(QWidget *parent = nullptr);
    ~PositionsView() override;

    QTreeView *tree() const { return m_tree; }
    QSize sizeHint() const override;

private:
    void addPosition();
    void deletePosition();
    void goTo(const QModelIndex &index);
    void updateButtons();

    QTreeView *m_tree = nullptr;
    QToolButton *m_add = nullptr;
    QToolButton *m_remove = nullptr;
    QToolButton *m_goTo = nullptr;
};
