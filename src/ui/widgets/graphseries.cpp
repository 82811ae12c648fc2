/*
 * Holds the points in a vector and hands them out by index, with clear() as the one change that
 * reaches the parent graph.
 */
#include "graphseries.h"

#include "graphwidget.h"

// A fully transparent pen stands for "no colour set": the graph then strokes a line series in a
// palette colour.
GraphSeries::GraphSeries(int style, QObject *parent)
    : QObject(parent)
    , m_style(style)
    , m_pen(QBrush(Qt::transparent), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
{
}

int GraphSeries::size() const
{
    return m_points.size();
}

QPointF GraphSeries::point(int index) const
{
    // value() gives (0, 0) for an index out of range.
    return m_points.value(index);
}

void GraphSeries::clear()
{
    m_points.clear();
    if (auto *graph = qobject_cast<GraphWidget *>(parent()))
        graph->update();
}

void GraphSeries::append(const QPointF &point)
{
    m_points.append(point);
}

void GraphSeries::remove(int index)
{
    if (index >= 0 && index < m_points.size())
        m_points.remove(index);
}

void GraphSeries::setPoints(const QVector<QPointF> &points)
{
    m_points = points;
}
