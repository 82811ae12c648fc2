#include "graphaxis.h"

#include <QVector>

#include <cmath>

namespace {
// More ticks than any plot can show; a guard against a step far too small for the range.
constexpr int maximumTicks = 10000;
} // namespace

GraphAxis::GraphAxis(QObject *parent)
    : QObject(parent)
{
}

void GraphAxis::setRange(double a, double b, double step)
{
    m_minimum = a;
    m_maximum = b;
    setTicks(a, b, step);
}

void GraphAxis::setTicks(double a, double b, double step)
{
    m_first = a;
    m_last = b;
    m_step = step < 0 ? (b - a) / 10 : step;
}

QVector<double> GraphAxis::majorTicks() const
{
    QVector<double> ticks;
    // A zero, negative or non-finite step would never reach `last`.
    if (!(m_step > 0) || !std::isfinite(m_first) || !std::isfinite(m_last))
        return ticks;
    if ((m_last - m_first) / m_step > maximumTicks)
        return ticks;
    // Counted, not summed, so that rounding cannot drop or add the last tick.
    const double tolerance = m_step * 1e-9;
    for (int i = 0;; ++i) {
        const double value = m_first + i * m_step;
        if (value > m_last + tolerance)
            break;
        ticks.append(value);
    }
    return ticks;
}
