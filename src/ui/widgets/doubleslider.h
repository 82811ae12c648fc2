#pragma once
// A horizontal slider over real values in hundredths: value v sits at position
// trunc(v * 100 + 0.5). valueChanged follows every move; finalValue comes only when the
// operator lets go of the mouse, so an owner can change a model once per gesture.

#include <QSlider>

class DoubleSlider : public QSlider
{
    Q_OBJECT
public:
    explicit DoubleSlider(QWidget *parent = nullptr);

    void setRange(double a, double b);
    void setValue(double x);
    double value() const { return QSlider::value() / 100.0; }
    double maximum() const { return QSlider::maximum() / 100.0; }
    double minimum() const { return QSlider::minimum() / 100.0; }

    // The slider position of a value (values beyond the integer range are held at its ends).
    static int position(double x);

signals:
    void valueChanged(double v);
    void finalValue(double v);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_pressPosition = 0;
    bool m_releasedHandle = false;
};
