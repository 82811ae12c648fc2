#include "doubleslider.h"

#include <QMouseEvent>

#include <cmath>
#include <limits>

DoubleSlider::DoubleSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int p) { emit valueChanged(p / 100.0); });
    connect(this, &QSlider::sliderReleased, this, [this] {
        m_releasedHandle = true;
        emit finalValue(value());
    });
}

int DoubleSlider::position(double x)
{
    const double p = std::trunc(x * 100 + 0.5);
    if (std::isnan(p))
        return 0;
    if (p >= std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (p <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(p);
}

void DoubleSlider::setRange(double a, double b)
{
    QSlider::setRange(position(a), position(b));
}

void DoubleSlider::setValue(double x)
{
    QSlider::setValue(position(x));
}

void DoubleSlider::mousePressEvent(QMouseEvent *event)
{
    m_pressPosition = QSlider::value();
    m_releasedHandle = false;
    QSlider::mousePressEvent(event);
}

void DoubleSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    // A click on the groove pages the slider without ever holding the handle; its release
    // ends the gesture all the same, or the slider would show a value its owner never took.
    if (!m_releasedHandle && QSlider::value() != m_pressPosition)
        emit finalValue(value());
    m_releasedHandle = false;
    m_pressPosition = QSlider::value();
}
