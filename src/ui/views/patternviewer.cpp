#include "patternviewer.h"

#include "command.h"
#include "mainwindow.h"
#include "pattern.h"
#include "patternitem.h"
#include "solutionlayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QResizeEvent>

#include <utility>

#include <cmath>
#include <limits>

namespace {
constexpr int Inset = 10;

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
    m_canvasColor =
        m_foreground.lightnessF() > window.lightnessF() ? window.lighter(200) : window.darker(250);
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus); // a click takes Home and Backspace back from the last field
}

Pattern *PatternViewer::pattern() const
{
    return m_pattern;
}

void PatternViewer::setPattern(Pattern *pattern)
{
    if (pattern == m_pattern)
        return;
    for (const QMetaObject::Connection &c : qAsConst(m_patternConnections))
        disconnect(c);
    m_patternConnections.clear();
    m_pattern = pattern;
    m_shapes.clear();
    m_shapesWidth = -1;
    m_pictureValid = false;
    m_dirtyItems.clear();
    m_unexplainedChanges = 0;
    if (pattern) {
        m_patternConnections << connect(pattern, &Pattern::changed, this, &PatternViewer::patternChanged);
        m_patternConnections << connect(pattern, &Pattern::itemChanged, this, &PatternViewer::itemChanged);
        // The origin is drawn over the picture: its change (announced before Pattern::changed)
        // needs no new picture.
        m_patternConnections << connect(pattern, &PropertyObject::propertyChanged, this,
                                        [this](const QString &name) {
                                            if (name == QLatin1String("origin"))
                                                --m_unexplainedChanges;
                                        });
    }
    m_path = QPainterPath();
    update();
}

void PatternViewer::patternChanged()
{
    ++m_unexplainedChanges;
    update();
}

// Comes right after the Pattern::changed that it explains.
void PatternViewer::itemChanged(PatternItem *item)
{
    --m_unexplainedChanges;
    if (!m_dirtyItems.contains(item))
        m_dirtyItems.append(item);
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

namespace {
double usableWidth(double d)
{
    return std::isfinite(d) && d > 0 && d < 1e12 ? d : 0;
}
} // namespace

bool PatternViewer::viewTransform(QTransform *transform) const
{
    if (!m_pattern)
        return false;
    const BoundingBox extent = m_pattern->extentRelativeTo(Coordinate(0, 0, 0));
    for (int a = 0; a < 3; ++a) {
        if (!(extent.max[a] >= extent.min[a]))
            return false;
    }
    const double w = width() - 2 * Inset;
    const double h = height() - 2 * Inset;
    const double dx = extent.max.x - extent.min.x;
    const double dy = extent.max.y - extent.min.y;
    if (w <= 0 || h <= 0)
        return false;
    // A single point (no width, no height) has no scale to show it at.
    const double itemScale = std::min(w / dx, h / dy);
    if (!std::isfinite(itemScale) || itemScale <= 0 || !std::isfinite(extent.min.x) ||
        !std::isfinite(extent.min.y))
        return false;
    // The canvas reaches a feature width beyond the extent: it is what must fit, centred in the
    // space the widget has.
    const double d = usableWidth(m_pattern->featureWidth());
    const double s = std::min(w / (dx + d), h / (dy + d));
    if (!std::isfinite(s) || s <= 0)
        return false;
    QTransform t;
    t.translate(Inset + (w - s * (dx + d)) / 2, Inset + (h - s * (dy + d)) / 2);
    t.scale(s, s);
    t.translate(-extent.min.x, -extent.min.y);
    *transform = t;
    return true;
}

bool PatternViewer::shapesCurrent() const
{
    if (m_shapesWidth != usableWidth(m_pattern->featureWidth()))
        return false;
    const QList<SolutionLayer *> layers = m_pattern->layers();
    if (layers.size() != m_shapes.size())
        return false;
    for (int l = 0; l < layers.size(); ++l) {
        const LayerShapes &cached = m_shapes.at(l);
        const QList<PatternItem *> &items = layers.at(l)->items();
        if (cached.layer != layers.at(l) || cached.items.size() != items.size())
            return false;
        for (int i = 0; i < items.size(); ++i) {
            if (cached.items.at(i) != items.at(i))
                return false;
        }
    }
    return true;
}

bool PatternViewer::itemBrush(int flags, const QColor &layerColor, QColor *brush) const
{
    if (flags & ItemFlag::Selected) {
        *brush = m_selectionColor;
    } else if (!(flags & ItemFlag::StatusMask)) {
        if (!(flags & ItemFlag::Enabled))
            return false;
        *brush = layerColor;
    } else if ((flags & ItemFlag::Done) && (flags & ItemFlag::Curing)) {
        *brush = m_curedColor;
    } else {
        *brush = m_statusColor;
    }
    return true;
}

void PatternViewer::buildShapes(QPainter *painter)
{
    const double d = usableWidth(m_pattern->featureWidth());
    QPainterPathStroker stroker;
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setWidth(d);
    m_shapes.clear();
    for (SolutionLayer *layer : m_pattern->layers()) {
        LayerShapes cached;
        cached.layer = layer;
        const bool drawn = painter && layer->isEnabled();
        const QColor layerColor = layer->color();
        const QList<PatternItem *> &items = layer->items();
        cached.items.reserve(items.size());
        cached.shapes.reserve(items.size());
        cached.bounds.reserve(items.size());
        for (PatternItem *item : items) {
            const QPainterPath path = item->painterPath();
            QPainterPath shape;
            if (item->isFilled()) {
                shape = path;
            } else if (path.elementCount() == 2 && path.elementAt(1).isLineTo() &&
                       QLineF(path.elementAt(0), path.elementAt(1)).length() * 100 < d) {
                // A dot (a point's tiny segment): the round caps make a disc of the feature
                // width, built directly rather than by the stroker.
                const QPointF c = (QPointF(path.elementAt(0)) + QPointF(path.elementAt(1))) / 2;
                shape.addEllipse(c, d / 2, d / 2);
            } else {
                shape = stroker.createStroke(path);
            }
            // Drawn while it is at hand: the first picture costs one pass over the items.
            QColor brush;
            if (drawn && itemBrush(item->flags(), layerColor, &brush)) {
                painter->setOpacity(item->flags() & ItemFlag::Enabled ? 1.0 : 0.33);
                painter->fillPath(shape, brush);
            }
            cached.items.append(item);
            cached.bounds.append(shape.boundingRect());
            cached.shapes.append(std::move(shape));
        }
        m_shapes.append(std::move(cached));
    }
    m_shapesWidth = d;
    if (painter)
        painter->setOpacity(1.0);
}

void PatternViewer::prepareItemPainter(QPainter &painter, const QTransform &view, double d) const
{
    const BoundingBox extent = m_pattern->extentRelativeTo(Coordinate(0, 0, 0));
    const double dx = extent.max.x - extent.min.x;
    const double dy = extent.max.y - extent.min.y;
    painter.setTransform(view);
    painter.fillRect(
        QRectF(std::trunc(extent.min.x), std::trunc(extent.min.y), std::trunc(dx + d), std::trunc(dy + d)),
        m_canvasColor);
    painter.translate(d / 2, d / 2);
    painter.setPen(Qt::NoPen);
}

void PatternViewer::drawItems(QPainter &painter, const QTransform &view, const QRectF &clip) const
{
    prepareItemPainter(painter, view, m_shapesWidth);
    for (const LayerShapes &cached : m_shapes) {
        if (!cached.layer->isEnabled())
            continue;
        const QColor layerColor = cached.layer->color();
        for (int i = 0; i < cached.items.size(); ++i) {
            if (!clip.isNull() && !cached.bounds.at(i).intersects(clip))
                continue;
            const int flags = cached.items.at(i)->flags();
            QColor brush;
            if (!itemBrush(flags, layerColor, &brush))
                continue;
            painter.setOpacity(flags & ItemFlag::Enabled ? 1.0 : 0.33);
            painter.fillPath(cached.shapes.at(i), brush);
        }
    }
    painter.setOpacity(1.0);
}

void PatternViewer::renderPicture(const QTransform &view)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (m_picture.size() != pixels || m_picture.devicePixelRatioF() != ratio) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
    }
    QPainter painter(&m_picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    if (shapesCurrent()) {
        drawItems(painter, view, QRectF());
    } else {
        prepareItemPainter(painter, view, usableWidth(m_pattern->featureWidth()));
        buildShapes(&painter);
    }
    m_pictureView = view;
    m_pictureValid = true;
    m_dirtyItems.clear();
}

void PatternViewer::redrawItems(const QTransform &view)
{
    const QVector<PatternItem *> dirty = std::exchange(m_dirtyItems, {});
    // Many changes at once (a whole layer selected): one picture is cheaper than many patches.
    if (dirty.size() > 64) {
        renderPicture(view);
        return;
    }
    const double d = m_shapesWidth;
    for (PatternItem *item : dirty) {
        QRectF bounds;
        for (const LayerShapes &cached : qAsConst(m_shapes)) {
            const int i = cached.items.indexOf(item);
            if (i >= 0) {
                bounds = cached.bounds.at(i);
                break;
            }
        }
        if (bounds.isNull())
            continue;
        // The patch in whole device pixels, one pixel wider for the antialiased edge; the items
        // that meet it are drawn again in their order, clipped to it.
        const QRectF device = view.mapRect(bounds.translated(d / 2, d / 2));
        const QRect patch = device.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(rect());
        if (patch.isEmpty())
            continue;
        bool invertible = false;
        const QTransform inverse = view.inverted(&invertible);
        if (!invertible)
            continue;
        const QRectF clip = inverse.mapRect(QRectF(patch)).translated(-d / 2, -d / 2);
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(patch);
        painter.fillRect(patch, palette().brush(QPalette::Window));
        drawItems(painter, view, clip);
    }
}

void PatternViewer::resizeEvent(QResizeEvent *event)
{
    m_pictureValid = false;
    QWidget::resizeEvent(event);
}

void PatternViewer::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QTransform view;
    if (!m_pattern || !viewTransform(&view)) {
        painter.fillRect(rect(), palette().brush(QPalette::Window));
        return;
    }
    if (!m_pictureValid || m_unexplainedChanges > 0 || view != m_pictureView || !shapesCurrent() ||
        m_picture.size() != size() * devicePixelRatioF())
        renderPicture(view);
    else if (!m_dirtyItems.isEmpty())
        redrawItems(view);
    m_unexplainedChanges = 0;
    painter.drawImage(0, 0, m_picture);

    painter.setRenderHint(QPainter::Antialiasing);
    const double d = m_shapesWidth;
    if (!m_path.isEmpty()) {
        painter.setTransform(view);
        painter.translate(d / 2, d / 2);
        painter.setPen(Qt::NoPen);
        QPainterPathStroker pathStroker;
        pathStroker.setCapStyle(Qt::RoundCap);
        pathStroker.setJoinStyle(Qt::RoundJoin);
        pathStroker.setWidth(d * 0.25);
        painter.fillPath(pathStroker.createStroke(m_path), m_pathColor);
    }

    painter.resetTransform();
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
    if (event->modifiers() == Qt::ControlModifier && m_pattern && viewTransform(&view)) {
        bool invertible = false;
        const QTransform inverse = view.inverted(&invertible);
        if (invertible) {
            const QPointF p = inverse.map(QPointF(event->pos()));
            const Coordinate origin(std::round(p.x()), std::round(p.y()), 0);
            if (PatternItem::isFinite(origin))
                MainWindow::pushCommand(
                    new SetPropertyCommand(m_pattern, QStringLiteral("origin"), origin.toVariant()));
        }
    }
    QWidget::mousePressEvent(event);
}
