#pragma once
// The small colour swatch button of the solution form: paints its whole rectangle in its colour
// (the disabled Button colour when disabled) and emits clicked; the owner picks the colour.

#include <QAbstractButton>
#include <QColor>

class ColorControl : public QAbstractButton
{
    Q_OBJECT
public:
    explicit ColorControl(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::blue;
};
