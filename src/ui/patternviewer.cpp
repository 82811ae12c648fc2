/*
 * Draws the pattern on screen by scaling its extent to the widget and filling items in pattern
 * coordinates, so painting and clicking share one mapping from viewTransform. paintEvent works in
 * layers from back to front: window background, canvas, items, travelled path, origin cross.
 * mousePressEvent runs the same mapping backwards and hands the result to the undo stack instead
 * of changing the pattern itself. The picture then follows through Pattern::changed, which
 * setPattern connects to a repaint.
 */
#include "patternviewer.h"

#include "command.h"
#include "mainwindow.h"
#include "pattern.h"
#include "patternitem.h"
#include "solutionlayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <limits>

namespace {
// Margin in pixels kept free on all four sides: a widget 820 pixels wide leaves 800 for the
// pattern.
constexpr int Inset = 10;

// Guards the conversion to int, which is undefined for NaN, infinity and values beyond the int
// range. The limit of 1e9 also leaves room to add the arms of the origin cross without overflow.
bool fitsPixel(double v)
{
    return std::isfinite(v) && std::abs(v) < 1e9;
}
} // namespace

PatternViewer::PatternViewer(QWidget *parent)
    : QWidget(parent)
{
    m_foreground = palette().color(QPalette::WindowText);
    m_selectionColor = QColor::fromRgbF(0.1875, 0.512, 0.98);
    m_statusColor = QColor::fromRgbF(0, 0.75, 0.25);
    m_pathColor = QColor::fromRgbF(0.25, 0.25, 0.75);
    m_curedColor = QColor::fromRgbF(0.75, 0.25, 0);
    const QColor window = palette().color(QPalette::Window);
    // Text lighter than the window means a dark theme, where the canvas is made lighter than the
    // window; otherwise it is made darker. The choice is made once here, while paintEvent reads
    // the window brush from the palette on each paint.
    m_canvasColor =
        m_foreground.lightnessF() > window.lightnessF() ? window.lighter(200) : window.darker(250);
    setMouseTracking(true);
}

Pattern *PatternViewer::pattern() const
{
    return m_pattern;
}

void PatternViewer::setPattern(Pattern *pattern)
{
    if (pattern == m_pattern)
        return;
    // The old connection goes first, or the previous pattern would keep repainting this view. On
    // the first call the handle is still empty and disconnecting it does nothing.
    disconnect(m_patternConnection);
    m_pattern = pattern;
    if (pattern)
        m_patternConnection = connect(pattern, &Pattern::changed, this, qOverload<>(&QWidget::update));
    m_path = QPainterPath();
    update();
}

void PatternViewer::setPath(const QPainterPath &path)
{
    m_path = path;
    update();
}

QSize PatternViewer::sizeHint() const
{
    return QSize(800, 600);
}

bool PatternViewer::viewTransform(QTransform *transform) const
{
    if (!m_pattern)
        return false;
    const BoundingBox extent = m_pattern->extentRelativeTo(Coordinate(0, 0, 0));
    for (int a = 0; a < 3; ++a) {
        // The negated comparison also catches NaN, for which max < min would be false and let the
        // box through.
        if (!(extent.max[a] >= extent.min[a]))
            return false;
    }
    const double w = width() - 2 * Inset;
    const double h = height() - 2 * Inset;
    const double dx = extent.max.x - extent.min.x;
    const double dy = extent.max.y - extent.min.y;
    if (w <= 0 || h <= 0)
        return false;
    // The smaller ratio makes the whole extent fit and keeps its proportions. With 800 x 600
    // pixels free and an extent of 1000 x 300, the ratios are 0.8 and 2, so 0.8 is used. An extent
    // without width gives infinity for that axis, and the other axis then sets the scale.
    const double s = std::min(w / dx, h / dy);
    // A single point (no width, no height) has no scale to show it at.
    if (!std::isfinite(s) || s <= 0 || !std::isfinite(extent.min.x) || !std::isfinite(extent.min.y))
        return false;
    // QTransform applies the last call to a point first: subtract the minimum, scale, then add the
    // margin. With a minimum of 200 and a scale of 0.8, x = 700 lands at (700 - 200) * 0.8 + 10 =
    // 410 pixels.
    QTransform t;
    t.translate(Inset, Inset);
    t.scale(s, s);
    t.translate(-extent.min.x, -extent.min.y);
    *transform = t;
    return true;
}

void PatternViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().brush(QPalette::Window));

    QTransform view;
    if (!m_pattern || !viewTransform(&view))
        return;
    const BoundingBox extent = m_pattern->extentRelativeTo(Coordinate(0, 0, 0));
    const double d = m_pattern->featureWidth();
    const double dx = extent.max.x - extent.min.x;
    const double dy = extent.max.y - extent.min.y;

    painter.setTransform(view);
    painter.fillRect(
        QRectF(std::trunc(extent.min.x), std::trunc(extent.min.y), std::trunc(dx + d), std::trunc(dy + d)),
        m_canvasColor);
    // A stroke reaches d / 2 to either side of its path. The shift puts the stroke of a path at
    // the extent's minimum inside the canvas, which was made d wider and higher for this.
    painter.translate(d / 2, d / 2);
    painter.setPen(Qt::NoPen);

    QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setWidth(d);

    for (SolutionLayer *layer : m_pattern->layers()) {
        if (!layer->isEnabled())
            continue;
        const QColor layerColor = layer->color();
        for (PatternItem *item : layer->items()) {
            const int flags = item->flags();
            painter.setOpacity(flags & ItemFlag::Enabled ? 1.0 : 0.33);
            QColor brush;
            // The order of the cases sets their priority: selection hides the status, and a status
            // hides the layer colour. A disabled item with neither is skipped, while one that is
            // selected or has a status is drawn faintly.
            if (flags & ItemFlag::Selected) {
                brush = m_selectionColor;
            } else if (!(flags & ItemFlag::StatusMask)) {
                if (!(flags & ItemFlag::Enabled))
                    continue;
                brush = layerColor;
            } else if ((flags & ItemFlag::Done) && (flags & ItemFlag::Curing)) {
                brush = m_curedColor;
            } else {
                brush = m_statusColor;
            }
            const QPainterPath path = item->painterPath();
            // Filled items paint their own area; the others are open paths that first become an
            // outline as wide as the printed feature.
            painter.fillPath(item->isFilled() ? path : stroker.createStroke(path), brush);
        }
    }

    if (!m_path.isEmpty()) {
        QPainterPathStroker pathStroker;
        pathStroker.setCapStyle(Qt::RoundCap);
        pathStroker.setJoinStyle(Qt::RoundJoin);
        pathStroker.setWidth(d * 0.25);
        painter.fillPath(pathStroker.createStroke(m_path), m_pathColor);
    }

    // The cross is drawn in widget pixels so that it keeps its size at any scale; its centre is
    // therefore mapped through the view by hand.
    painter.resetTransform();
    painter.setOpacity(1.0);
    const Coordinate origin = m_pattern->origin();
    if (!origin.isSet())
        return;
    const QPointF o = view.map(QPointF(origin.x, origin.y));
    if (!fitsPixel(o.x()) || !fitsPixel(o.y()))
        return;
    const int ox = int(o.x());
    const int oy = int(o.y());
    painter.setPen(QPen(Qt::red, 1));
    painter.drawLine(ox, oy - 10, ox, oy + 10);
    painter.drawLine(ox - 10, oy, ox + 10, oy);
}

void PatternViewer::mousePressEvent(QMouseEvent *event)
{
    QTransform view;
    // The comparison is exact, so Control together with Shift or another modifier does not move
    // the origin.
    if (event->modifiers() == Qt::ControlModifier && m_pattern && viewTransform(&view)) {
        bool invertible = false;
        const QTransform inverse = view.inverted(&invertible);
        if (invertible) {
            const QPointF p = inverse.map(QPointF(event->pos()));
            // The origin is rounded to whole micrometres and its z is set to 0, whatever z the
            // pattern's origin had before.
            const Coordinate origin(std::round(p.x()), std::round(p.y()), 0);
            if (PatternItem::isFinite(origin))
                MainWindow::pushCommand(
                    new SetPropertyCommand(m_pattern, QStringLiteral("origin"), origin.toVariant()));
        }
    }
    QWidget::mousePressEvent(event);
}
