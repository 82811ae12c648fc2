/*
 * Stores the swatch colour and repaints on each change; the fixed size keeps layouts from
 * stretching the 32 by 16 pixel button.
 */
#include "colorcontrol.h"

#include <QPainter>

ColorControl::ColorControl(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(32, 16);
}

void ColorControl::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void ColorControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), isEnabled() ? m_color : palette().color(QPalette::Disabled, QPalette::Button));
}
