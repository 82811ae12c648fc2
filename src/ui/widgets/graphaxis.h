#pragma once
// One axis of a GraphWidget: the view range mapped onto the plot area, the major ticks with
// their labels, the number of minor grid lines between two major ones, and the title. A plain
// value holder; the widget reads it at every paint.

#include <QObject>
#include <QString>

class GraphAxis : public QObject
{
    Q_OBJECT
public:
    explicit GraphAxis(QObject *parent = nullptr);

    // View range and ticks at once: minimum = first = a, maximum = last = b; a negative step
    // gives ten intervals.
    void setRange(double a, double b, double step = -1);
    // Ticks only; the view range stays.
    void setTicks(double a, double b, double step = -1);
    void setMinimum(double value) { m_minimum = value; }
    void setMaximum(double value) { m_maximum = value; }
    // Negative: no grid lines on this axis, only labels.
    void setMinorTicks(int count) { m_minorTicks = count; }
    void setTitle(const QString &title) { m_title = title; }

    QString title() const { return m_title; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double first() const { return m_first; }
    double last() const { return m_last; }
    double step() const { return m_step; }
    int minorTicks() const { return m_minorTicks; }

    // The major tick values first, first + step, ... up to last; none for a step that is not
    // positive or a range too wide to label.
    QVector<double> majorTicks() const;

private:
    QString m_title;
    double m_minimum = 0;
    double m_maximum = 100;
    double m_first = 0;
    double m_last = 100;
    double m_step = 10;
    int m_minorTicks = 0;
};
