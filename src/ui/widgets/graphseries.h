#pragma once
// One data series of a GraphWidget: its points and how they are drawn (style 1 a line
// through them, style 0 a triangle marker at each, anything else nothing). The widget asks
// for points through size() and point(), so a subclass may keep them its own way (the sample
// ring of the diagnostics and humidity views).

#include <QObject>
#include <QPen>
#include <QPointF>
#include <QVector>

class GraphSeries : public QObject
{
    Q_OBJECT
public:
    enum Style { Markers = 0, Line = 1 };

    explicit GraphSeries(int style, QObject *parent = nullptr);

    int style() const { return m_style; }
    QPen pen() const { return m_pen; }
    void setColor(const QColor &color) { m_pen.setColor(color); }
    QVector<QPointF> points() const { return m_points; }

    virtual int size() const;
    virtual QPointF point(int index) const;
    // Also repaints the graph the series belongs to (its parent, when that is a GraphWidget).
    virtual void clear();
    virtual void append(const QPointF &point);
    virtual void remove(int index);
    virtual void setPoints(const QVector<QPointF> &points);
    // Appends without going through the virtual append.
    void addPoint(double x, double y) { m_points.append(QPointF(x, y)); }

private:
    int m_style;
    QPen m_pen;
    QVector<QPointF> m_points;
};
