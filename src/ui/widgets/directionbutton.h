#pragma once
// One of the manual view's twelve jog buttons: a tool button that knows its axis (0 X, 1 Y,
// 2 Z) and step index (0 and 3 large, 1 and 2 small; 0 and 1 the negative direction of the
// step value) and keeps the keyboard modifiers of its last mouse press (Shift: ten times the
// step, Control: a tenth).

#include <QToolButton>

class DirectionButton : public QToolButton
{
    Q_OBJECT
public:
    DirectionButton(int axis, int index, QWidget *parent = nullptr);

    int axis() const { return m_axis; }
    int index() const { return m_index; }
    bool isLarge() const { return m_index == 0 || m_index == 3; }
    bool isNegative() const { return m_index == 0 || m_index == 1; }
    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }

    // "left", "right", "up" or "down" for this axis and index; "Small" or "Large".
    QString directionWord() const;
    QString sizeWord() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_axis;
    int m_index;
    Qt::KeyboardModifiers m_modifiers = Qt::NoModifier;
};
