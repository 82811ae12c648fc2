/*
 * Paints a graph from axes and series held through guarded pointers, so one deleted elsewhere
 * reads as null and is passed over. A paint fills the background, measures the tick labels while a
 * cached width is 0, derives the plot area from those widths, then draws grid, series and message
 * in that order. Grid and series both go through mapToPlot, which keeps them aligned. The setters
 * only store their value and schedule a repaint.
 */
#include "graphwidget.h"

#include "graphaxis.h"
#include "graphseries.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace {
bool finitePoint(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Equal ends would make mapToPlot divide by zero. A maximum below the minimum passes and mirrors
// the axis.
bool usableAxis(const GraphAxis *axis)
{
    return axis && std::isfinite(axis->minimum()) && std::isfinite(axis->maximum()) &&
           axis->maximum() != axis->minimum();
}
} // namespace

// Background, text and grid colours are fixed here, so a later palette change does not reach them;
// the message and the fallback line colour read the palette at each paint.
GraphWidget::GraphWidget(QWidget *parent)
    : QWidget(parent)
    , m_background(palette().color(QPalette::Window), Qt::SolidPattern)
    , m_textColor(palette().color(QPalette::WindowText))
    , m_majorPen(QColor::fromRgbF(0, 0, 0, 0.5))
    , m_minorPen(QColor::fromRgbF(0, 0, 0, 0.25))
{
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The paint event fills the background itself.
    setAutoFillBackground(false);
}

GraphWidget::~GraphWidget() = default;

GraphAxis *GraphWidget::xAxis() const
{
    return m_xAxis;
}

GraphAxis *GraphWidget::yAxis() const
{
    return m_yAxis;
}

void GraphWidget::setXAxis(GraphAxis *axis)
{
    m_xAxis = axis;
    update();
}

void GraphWidget::setYAxis(GraphAxis *axis)
{
    m_yAxis = axis;
    update();
}

void GraphWidget::addSeries(GraphSeries *series)
{
    m_series.append(series);
    update();
}

QList<GraphSeries *> GraphWidget::series() const
{
    // A deleted series leaves a null entry in m_series that is dropped here, so positions in the
    // result can differ from those in m_series.
    QList<GraphSeries *> list;
    for (const QPointer<GraphSeries> &s : m_series)
        if (s)
            list.append(s);
    return list;
}

void GraphWidget::setMessage(const QString &message)
{
    // An empty text must stay distinct from "no message".
    m_message = message.isNull() ? QStringLiteral("") : message;
    update();
}

void GraphWidget::clearMessage()
{
    // Has to be a null string: hasMessage() and the paint test for null, not for empty.
    m_message = QString();
    update();
}

QString GraphWidget::labelText(double value) const
{
    return m_locale.toString(value, 'f', 1);
}

// Measures with the widget's own font, while drawGrid usually draws the labels two points smaller,
// which leaves some slack. A missing axis or one without ticks gives 0, and the next paint
// measures again.
void GraphWidget::measureLabels()
{
    const QFontMetrics metrics(font());
    auto widest = [&](const GraphAxis *axis) {
        int width = 0;
        if (axis)
            for (double value : axis->majorTicks())
                width = qMax(width, metrics.horizontalAdvance(labelText(value)));
        return width;
    };
    m_xLabelWidth = widest(m_xAxis);
    m_yLabelWidth = widest(m_yAxis);
}

// Leaves room for the turned y title and y labels on the left, x labels and x title below, and
// half an x label on the right, as labels are centred on their ticks. With a 640 x 480 widget,
// font height 16, y labels 30 and x labels 40 wide, left is 16 + 12 + 30 = 58, top 12, width 558
// and height 432.
QRect GraphWidget::plotArea() const
{
    const int fh = fontMetrics().height();
    const int m = m_margin;
    const int left = fh + 3 * m + m_yLabelWidth;
    const int top = fh / 2 + m;
    const int w = width() - m_xLabelWidth / 2 - left - m;
    const int h = height() - fh / 2 - 2 * fh - 2 * m;
    return QRect(left, top, w, h);
}

bool GraphWidget::mapToPlot(const QPointF &data, QPointF *pixel) const
{
    if (!usableAxis(m_xAxis) || !usableAxis(m_yAxis))
        return false;
    const QRect area = plotArea();
    // Not QRect::bottom(), which is top + height - 1 and would put the minimum one pixel off.
    const double bottom = area.top() + area.height();
    const double x = area.left() + area.width() * (data.x() - m_xAxis->minimum()) /
                                       (m_xAxis->maximum() - m_xAxis->minimum());
    // Pixel y grows downwards, so the share is taken off the bottom: on a 0 to 100 axis, with
    // height 432 and bottom 444, the value 25 lands at 444 - 108 = 336. Nothing is clamped; values
    // outside the range map outside the area.
    const double y =
        bottom - area.height() * (data.y() - m_yAxis->minimum()) / (m_yAxis->maximum() - m_yAxis->minimum());
    *pixel = QPointF(x, y);
    return true;
}

// Requires two usable axes, which paintEvent checks first: both are dereferenced and the results
// of mapToPlot are ignored here.
void GraphWidget::drawGrid(QPainter &painter, const QRect &area)
{
    const int fh = fontMetrics().height();
    const int m = m_margin;
    const double bottom = area.top() + area.height();
    QFont small = font();
    // A font sized in pixels reports -1 here and keeps its size, since setPointSizeF needs a
    // positive value.
    if (small.pointSizeF() > 2)
        small.setPointSizeF(small.pointSizeF() - 2);

    // Opacity multiplies the pen's alpha, so a major line comes out at 0.5 * 0.5 = 0.25 and the
    // first one at 0.5. The exact comparison with first works because i = 0 adds exactly 0 to the
    // major value.
    auto gridLine = [&](double value, bool major, bool vertical, double first) {
        painter.setPen(major ? m_majorPen : m_minorPen);
        painter.setOpacity(value == first ? 1.0 : 0.5);
        QPointF a, b;
        if (vertical) {
            mapToPlot(QPointF(value, m_yAxis->maximum()), &a);
            mapToPlot(QPointF(value, m_yAxis->minimum()), &b);
        } else {
            mapToPlot(QPointF(m_xAxis->minimum(), value), &a);
            mapToPlot(QPointF(m_xAxis->maximum(), value), &b);
        }
        painter.drawLine(a, b);
        // The labels use the same painter and must not inherit the half opacity.
        painter.setOpacity(1.0);
    };

    // Vertical lines and x labels. Minor lines after the last major tick are drawn too.
    for (double major : m_xAxis->majorTicks()) {
        // i = 0 is the major line itself, the others split the step evenly: major 20, step 10 and
        // 4 minor lines give 20, 22, 24, 26 and 28.
        const int minor = m_xAxis->minorTicks();
        if (minor >= 0)
            for (int i = 0; i <= minor; ++i)
                gridLine(major + double(i) / (minor + 1) * m_xAxis->step(), i == 0, true, m_xAxis->first());
        QPointF p;
        mapToPlot(QPointF(major, m_yAxis->minimum()), &p);
        painter.setPen(m_textColor);
        painter.setFont(small);
        // The width is the cached one, so a label that has since grown wider relies on
        // TextDontClip to show whole, still centred on its tick.
        const QRectF rect(p.x() - m_xLabelWidth / 2.0, bottom + m, m_xLabelWidth, fh);
        painter.drawText(rect, Qt::AlignCenter | Qt::TextDontClip, labelText(major));
    }
    painter.setFont(font());
    painter.setPen(m_textColor);
    painter.drawText(QRect(area.left(), height() - m - fh, area.width(), fh), Qt::AlignCenter,
                     m_xAxis->title());

    // Horizontal lines and y labels.
    for (double major : m_yAxis->majorTicks()) {
        const int minor = m_yAxis->minorTicks();
        if (minor >= 0)
            for (int i = 0; i <= minor; ++i)
                gridLine(major + double(i) / (minor + 1) * m_yAxis->step(), i == 0, false, m_yAxis->first());
        QPointF p;
        mapToPlot(QPointF(m_xAxis->minimum(), major), &p);
        painter.setPen(m_textColor);
        painter.setFont(small);
        const QRectF rect(area.left() - m - m_yLabelWidth, p.y() - fh / 2.0, m_yLabelWidth, fh);
        painter.drawText(rect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, labelText(major));
    }
    painter.setFont(font());
    painter.setPen(m_textColor);
    // Moves the origin to the middle of the plot's height and turns counter-clockwise, so the
    // title reads upwards, centred in a box around the origin.
    painter.translate(m + fh / 2, area.top() + area.height() / 2);
    painter.rotate(-90);
    painter.drawText(QRect(-100, -100, 200, 200), Qt::AlignCenter | Qt::TextDontClip, m_yAxis->title());
    // Series and message are drawn in widget coordinates with this painter, so the turn must end
    // here.
    painter.resetTransform();
}

void GraphWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), m_background);

    // Has to come before plotArea(), which uses both widths.
    if (m_xLabelWidth == 0 || m_yLabelWidth == 0)
        measureLabels();
    const QRect area = plotArea();

    // Without two usable axes there is nothing to map onto; the message still shows.
    if (usableAxis(m_xAxis) && usableAxis(m_yAxis)) {
        drawGrid(painter, area);

        for (const QPointer<GraphSeries> &series : m_series) {
            if (!series)
                continue;
            const int count = series->size();
            if (series->style() == GraphSeries::Line) {
                // Works on a copy, so the fallback colour is never stored in the series.
                QPen pen = series->pen();
                if (pen.color().alpha() == 0)
                    pen.setColor(palette().color(QPalette::HighlightedText));
                QPainterPath path;
                bool started = false;
                for (int i = 0; i < count; ++i) {
                    const QPointF data = series->point(i);
                    QPointF p;
                    // A non-finite sample leaves a gap rather than an invalid path.
                    if (!finitePoint(data) || !mapToPlot(data, &p)) {
                        // The next valid point starts a new stretch: for 1, 2, NaN, 4, 5 the path
                        // joins 1 to 2 and 4 to 5.
                        started = false;
                        continue;
                    }
                    if (started) {
                        path.lineTo(p);
                    } else {
                        path.moveTo(p);
                        started = true;
                    }
                }
                painter.strokePath(path, pen);
            } else if (series->style() == GraphSeries::Markers) {
                painter.setPen(Qt::black);
                painter.setBrush(QBrush(series->pen().color(), Qt::SolidPattern));
                for (int i = 0; i < count; ++i) {
                    const QPointF data = series->point(i);
                    QPointF p;
                    if (!finitePoint(data) || !mapToPlot(data, &p))
                        continue;
                    // The size is in pixels, so markers stay 10 wide and high whatever the axis
                    // ranges.
                    const QPolygonF triangle({QPointF(p.x() - 5, p.y() + 5), QPointF(p.x() + 5, p.y() + 5),
                                              QPointF(p.x(), p.y() - 5)});
                    painter.drawPolygon(triangle);
                }
                painter.setBrush(Qt::NoBrush);
            }
        }
    }

    if (!m_message.isNull()) {
        painter.setPen(palette().color(QPalette::Text));
        painter.setFont(font());
        painter.drawText(area, Qt::AlignCenter, m_message);
    }
}
