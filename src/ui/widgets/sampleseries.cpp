#include "sampleseries.h"

SampleSeries::SampleSeries(int style, QObject *parent)
    : GraphSeries(style, parent)
{
}

QPointF SampleSeries::point(int index) const
{
    if (index < 0 || index >= m_count)
        return QPointF();
    // Once the ring is full the oldest sample sits at the write position.
    const int slot = m_count < capacity ? index : (m_head + index) % capacity;
    return QPointF(index, m_ring[slot]);
}

void SampleSeries::clear()
{
    m_count = 0;
    m_head = 0;
    GraphSeries::clear();
}

void SampleSeries::addSample(float value)
{
    m_ring[m_head] = value;
    m_head = (m_head + 1) % capacity;
    if (m_count < capacity)
        ++m_count;
}
