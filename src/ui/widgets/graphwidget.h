#pragma once
// The program's small plotting widget: one x and one y axis with a major and minor grid, tick
// labels and titles, any number of series drawn in the order added, and an optional message
// over the plot ("Humidity Sensor Not Found"). Axes and series are not owned; a series whose
// parent is the widget repaints it when cleared, other data changes are repainted by the owner.

// The axis and series come with the widget: every user of the one needs the others.
#include "graphaxis.h"
#include "graphseries.h"

#include <QBrush>
#include <QColor>
#include <QList>
#include <QLocale>
#include <QPen>
#include <QPointer>
#include <QWidget>

class GraphWidget : public QWidget
{
    Q_OBJECT
public:
    explicit GraphWidget(QWidget *parent = nullptr);
    ~GraphWidget() override;

    void setXAxis(GraphAxis *axis);
    void setYAxis(GraphAxis *axis);
    GraphAxis *xAxis() const;
    GraphAxis *yAxis() const;
    // The same series may be added more than once; it is then drawn once per entry.
    void addSeries(GraphSeries *series);
    QList<GraphSeries *> series() const;

    // A null text means no message; an empty one is still drawn (as nothing).
    void setMessage(const QString &message);
    void clearMessage();
    QString message() const { return m_message; }
    bool hasMessage() const { return !m_message.isNull(); }

    QSize sizeHint() const override { return QSize(640, 480); }

    // Tick label text: one decimal, no group separators.
    QString labelText(double value) const;
    // The widest x and y label in pixels as measured by the first paint (0 before it); later
    // axis changes keep them, so the plot does not jump.
    int xLabelWidth() const { return m_xLabelWidth; }
    int yLabelWidth() const { return m_yLabelWidth; }
    // The plot area for the widget's size and the cached label widths.
    QRect plotArea() const;
    // Data to pixels; false (and nothing written) when an axis is missing or has equal ends.
    bool mapToPlot(const QPointF &data, QPointF *pixel) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void measureLabels();
    void drawGrid(QPainter &painter, const QRect &area);

    QPointer<GraphAxis> m_xAxis;
    QPointer<GraphAxis> m_yAxis;
    QList<QPointer<GraphSeries>> m_series;
    QString m_message;

    QBrush m_background;
    QColor m_textColor;
    QPen m_majorPen;
    QPen m_minorPen;
    const int m_margin = 4;
    QLocale m_locale;
    int m_xLabelWidth = 0;
    int m_yLabelWidth = 0;
};
