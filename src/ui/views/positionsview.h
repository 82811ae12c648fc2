#pragma once
// The project's named robot positions as a list: "+" records the robot's current position,
// "-" deletes the current one, go-to (or activating a row) sends the robot there by the safe
// route. Every action is an undoable command; the rows come from the project's PositionModel.

#include "recordlistview.h"

class QModelIndex;

class PositionsView : public RecordListView
{
    Q_OBJECT
public:
    explicit PositionsView(QWidget *parent = nullptr);

private:
    void addPosition();
    void deletePosition();
    void goTo(const QModelIndex &index);
    void updateButtons();
};
