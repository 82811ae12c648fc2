/*
 * Derives a jog button's icon, tips and object name from its axis and step index, and records the
 * modifiers of each mouse press.
 */
#include "directionbutton.h"

#include "robot.h"

#include <QMouseEvent>

DirectionButton::DirectionButton(int axis, int index, QWidget *parent)
    : QToolButton(parent)
    , m_axis(axis)
    , m_index(index)
{
    // Axis 0 with index 3 gives ":rightLarge".
    setIcon(QIcon(QStringLiteral(":%1%2").arg(directionWord(), sizeWord())));
    const QString tip = QStringLiteral("%1 %2").arg(Robot::axisName(axis), sizeWord());
    setToolTip(tip);
    setStatusTip(tip);
    setIconSize(QSize(24, 24));
    setFixedSize(32, 32);
    setObjectName(QStringLiteral("%1%2%3").arg(Robot::axisName(axis).toLower(), directionWord(), sizeWord()));
}

QString DirectionButton::directionWord() const
{
    if (m_axis == 0)
        return isNegative() ? QStringLiteral("left") : QStringLiteral("right");
    return isNegative() ? QStringLiteral("up") : QStringLiteral("down");
}

QString DirectionButton::sizeWord() const
{
    return isLarge() ? QStringLiteral("Large") : QStringLiteral("Small");
}

void DirectionButton::mousePressEvent(QMouseEvent *event)
{
    // Stored before the base class handles the press, so a slot on pressed already reads the
    // modifiers of this press.
    m_modifiers = event->modifiers();
    QToolButton::mousePressEvent(event);
}
