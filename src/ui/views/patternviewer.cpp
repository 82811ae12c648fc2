#include "patternviewer.h"

#include "command.h"
#include "mainwindow.h"
#include "pattern.h"
#include "patternitem.h"
#include "solutionlayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace {
constexpr int Inset = 10;
// Rows each band paints beyond its own, so that no band's edge falls where its pixels are kept:
// the rows kept are then exactly those one painter over the whole picture would give.
constexpr int BandOverlap = 4;
constexpr int MinBandRows = 64;
constexpr int MaxBands = 8;
// Beyond this many changed items one new picture is cheaper than a patch each.
constexpr int MaxPatches = 64;

bool fitsPixel(double v)
{
    return std::isfinite(v) && std::abs(v) < 1e9;
}

// How one item is drawn: a polyline stroked with a round pen of the feature width, a dot (a
// segment shorter than the feature width, such as a point's, which the round caps make about a
// disc), a polygon filled, or (curves, several subpaths) the path kept whole.
struct ItemShape
{
    enum Kind : quint8 { Stroke, Dot, Fill, StrokePath, FillPath };
    Kind kind = Stroke;
    Qt::FillRule rule = Qt::OddEvenFill;
    // Stroke, Dot, Fill: the first of count points; the paths: their index.
    int first = 0;
    int count = 0;
    // Pattern micrometres before the half-width shift, the stroke's width included.
    QRectF bounds;
};
} // namespace

struct PatternViewer::Shapes
{
    struct Layer
    {
        SolutionLayer *layer = nullptr;
        QVector<PatternItem *> items;
        int first = 0; // the first item's index in shapes
    };
    QVector<Layer> layers;
    QVector<ItemShape> shapes;
    // Each item's flags as last announced: read here, a picture of many items does not visit
    // every item object in memory.
    QVector<int> flags;
    // Items and their shapes' indexes, sorted by item; made when an item first announces a change.
    std::vector<std::pair<PatternItem *, int>> byItem;
    QVector<QPointF> points;
    QVector<QPainterPath> paths;
    double width = -1;
};

struct PatternViewer::DrawnItem
{
    int shape;
    QRgb colour;
    bool faded;
    // The shape's vertical extent (pattern micrometres), all that a band looks at.
    double top, bottom;
};

namespace {
// The same path in storage of its own, for a thread that must not share the original's caches.
QPainterPath copied(const QPainterPath &path)
{
    QPainterPath copy;
    copy.setFillRule(path.fillRule());
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element &e = path.elementAt(i);
        if (e.isMoveTo()) {
            copy.moveTo(e);
        } else if (e.isLineTo()) {
            copy.lineTo(e);
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            copy.cubicTo(e, path.elementAt(i + 1), path.elementAt(i + 2));
            i += 2;
        }
    }
    return copy;
}
} // namespace

namespace {
// Adds to the image (premultiplied ARGB, within pixels) a square of side a device pixels centred
// at c, each pixel by the part of it the square covers, in colour at an opacity: what an
// antialiased fill makes of a shape under a pixel, for a fraction of a fill's cost.
void blendSquare(uchar *bits, qsizetype stride, const QRect &pixels, const QPointF &c, double a, QRgb colour,
                 double opacity)
{
    const double x0 = c.x() - a / 2, x1 = x0 + a, y0 = c.y() - a / 2, y1 = y0 + a;
    if (!(x1 > pixels.left() && x0 < pixels.right() + 1 && y1 > pixels.top() && y0 < pixels.bottom() + 1))
        return;
    const QRgb source = qPremultiply(colour);
    const int i0 = std::max(int(std::floor(x0)), pixels.left()),
              i1 = std::min(int(std::ceil(x1)) - 1, pixels.right());
    const int j0 = std::max(int(std::floor(y0)), pixels.top()),
              j1 = std::min(int(std::ceil(y1)) - 1, pixels.bottom());
    for (int j = j0; j <= j1; ++j) {
        const double cy = std::min(y1, j + 1.0) - std::max(y0, double(j));
        auto *line = reinterpret_cast<QRgb *>(bits + j * stride);
        for (int i = i0; i <= i1; ++i) {
            const double cx = std::min(x1, i + 1.0) - std::max(x0, double(i));
            const int k = int(cx * cy * opacity * 255 + 0.5);
            if (k <= 0)
                continue;
            const int keep = 255 - (qAlpha(source) * k + 127) / 255;
            const QRgb d = line[i];
            auto mix = [&](int s, int t) { return (s * k + t * keep + 127) / 255; };
            line[i] = qRgba(mix(qRed(source), qRed(d)), mix(qGreen(source), qGreen(d)),
                            mix(qBlue(source), qBlue(d)), mix(qAlpha(source), qAlpha(d)));
        }
    }
}
} // namespace

void PatternViewer::paintItems(QPainter &painter, QImage &image, const QRect &pixels, const Shapes &shapes,
                               const QVector<DrawnItem> &drawn, const QRectF &area, double d)
{
    // A pen of width 0 would be cosmetic (one pixel whatever the scale): without a usable feature
    // width the bands are one micrometre wide.
    QPen pen(Qt::black, d > 0 ? d : 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    const QPointF *points = shapes.points.constData();
    const double top = area.top(), bottom = area.bottom();
    // A pen narrower than a pixel is drawn as a hairline of proportionate opacity: right for a
    // band, but a dot comes out as a short hairline whose ink depends on where it falls, up to
    // several times its disc's. Such dots are put into the image as squares of the disc's area.
    const QTransform device = painter.deviceTransform();
    const double radius = pen.widthF() / 2 * std::abs(device.m11());
    const bool hairline = 2 * radius <= 1;
    const double side = radius * std::sqrt(M_PI);
    uchar *const bits = hairline ? image.bits() : nullptr;
    const qsizetype stride = image.bytesPerLine();
    bool faded = false, styled = false, stroking = false;
    QRgb colour = 0;
    painter.setOpacity(1.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::NoBrush);
    for (const DrawnItem &item : drawn) {
        if (item.bottom < top || item.top > bottom)
            continue;
        const ItemShape &shape = shapes.shapes.at(item.shape);
        if (shape.kind == ItemShape::Dot && hairline) {
            const QPointF c = device.map((points[shape.first] + points[shape.first + 1]) / 2);
            blendSquare(bits, stride, pixels, c, side, item.colour, item.faded ? 0.33 : 1.0);
            continue;
        }
        if (item.faded != faded) {
            faded = item.faded;
            painter.setOpacity(faded ? 0.33 : 1.0);
        }
        // Pen and brush change only with the colour or between strokes and fills.
        const bool stroke = shape.kind != ItemShape::Fill && shape.kind != ItemShape::FillPath;
        if (!styled || stroke != stroking || item.colour != colour) {
            styled = true;
            stroking = stroke;
            colour = item.colour;
            if (stroke) {
                pen.setColor(QColor::fromRgba(colour));
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(QColor::fromRgba(colour));
            }
        }
        switch (shape.kind) {
        case ItemShape::Stroke:
        case ItemShape::Dot:
            painter.drawPolyline(points + shape.first, shape.count);
            break;
        case ItemShape::Fill:
            painter.drawPolygon(points + shape.first, shape.count, shape.rule);
            break;
        case ItemShape::StrokePath:
        case ItemShape::FillPath:
            painter.drawPath(copied(shapes.paths.at(shape.first)));
            break;
        }
    }
    painter.setOpacity(1.0);
}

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
    m_exactTimer = new QTimer(this);
    m_exactTimer->setSingleShot(true);
    m_exactTimer->setInterval(0);
    connect(m_exactTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
}

PatternViewer::~PatternViewer() = default;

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
    m_shapes.reset();
    m_pictureValid = false;
    m_dirtyShapes.clear();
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
    const int shape = shapeOf(item);
    if (shape >= 0) {
        m_shapes->flags[shape] = item->flags();
        // One more than the patches drawn is enough to know that a new picture is due.
        if (m_dirtyShapes.size() <= MaxPatches && !m_dirtyShapes.contains(shape))
            m_dirtyShapes.append(shape);
    }
    update();
}

int PatternViewer::shapeOf(PatternItem *item)
{
    // std::less, unlike <, orders any two pointers.
    const auto byPointer = [](const std::pair<PatternItem *, int> &a,
                              const std::pair<PatternItem *, int> &b) {
        return std::less<PatternItem *>()(a.first, b.first);
    };
    if (!m_shapes)
        return -1;
    auto &byItem = m_shapes->byItem;
    if (byItem.empty()) {
        byItem.reserve(size_t(m_shapes->shapes.size()));
        for (const Shapes::Layer &cached : qAsConst(m_shapes->layers)) {
            for (int i = 0; i < cached.items.size(); ++i)
                byItem.emplace_back(cached.items.at(i), cached.first + i);
        }
        std::sort(byItem.begin(), byItem.end(), byPointer);
    }
    const auto found = std::lower_bound(byItem.begin(), byItem.end(), std::make_pair(item, 0), byPointer);
    return found != byItem.end() && found->first == item ? found->second : -1;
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
    if (!m_shapes || m_shapes->width != usableWidth(m_pattern->featureWidth()))
        return false;
    const QList<SolutionLayer *> layers = m_pattern->layers();
    if (layers.size() != m_shapes->layers.size())
        return false;
    for (int l = 0; l < layers.size(); ++l) {
        const Shapes::Layer &cached = m_shapes->layers.at(l);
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

void PatternViewer::buildShapes()
{
    const double d = usableWidth(m_pattern->featureWidth());
    const double half = (d > 0 ? d : 1) / 2;
    auto shapes = std::make_unique<Shapes>();
    shapes->width = d;
    const int count = m_pattern->itemCount();
    shapes->shapes.reserve(count);
    shapes->flags.reserve(count);
    for (SolutionLayer *layer : m_pattern->layers()) {
        Shapes::Layer cached;
        cached.layer = layer;
        cached.first = shapes->shapes.size();
        const QList<PatternItem *> &items = layer->items();
        cached.items.reserve(items.size());
        for (PatternItem *item : items) {
            const QPainterPath path = item->painterPath();
            const int n = path.elementCount();
            const bool filled = item->isFilled();
            ItemShape shape;
            shape.rule = path.fillRule();
            // One subpath of straight lines, as every kind of item gives, is kept as its points.
            bool polyline = n > 0 && path.elementAt(0).isMoveTo();
            for (int i = 1; i < n && polyline; ++i)
                polyline = path.elementAt(i).isLineTo();
            if (!polyline) {
                shape.kind = filled ? ItemShape::FillPath : ItemShape::StrokePath;
                shape.first = shapes->paths.size();
                shape.bounds = path.controlPointRect();
                shapes->paths.append(path);
            } else {
                shape.kind = filled ? ItemShape::Fill : ItemShape::Stroke;
                if (!filled && n == 2 && QLineF(path.elementAt(0), path.elementAt(1)).length() < 2 * half)
                    shape.kind = ItemShape::Dot;
                shape.first = shapes->points.size();
                shape.count = n;
                double x0 = path.elementAt(0).x, x1 = x0, y0 = path.elementAt(0).y, y1 = y0;
                for (int i = 0; i < n; ++i) {
                    const QPainterPath::Element &e = path.elementAt(i);
                    x0 = std::min(x0, e.x);
                    x1 = std::max(x1, e.x);
                    y0 = std::min(y0, e.y);
                    y1 = std::max(y1, e.y);
                    shapes->points.append(QPointF(e.x, e.y));
                }
                shape.bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
            }
            if (!filled)
                shape.bounds.adjust(-half, -half, half, half);
            cached.items.append(item);
            shapes->shapes.append(shape);
            shapes->flags.append(item->flags());
        }
        shapes->layers.append(std::move(cached));
    }
    m_shapes = std::move(shapes);
}

QVector<PatternViewer::DrawnItem> PatternViewer::drawnItems(const QRectF &area) const
{
    QVector<DrawnItem> drawn;
    drawn.reserve(m_shapes->shapes.size());
    for (const Shapes::Layer &cached : qAsConst(m_shapes->layers)) {
        if (!cached.layer->isEnabled())
            continue;
        const QColor layerColor = cached.layer->color();
        const int end = cached.first + cached.items.size();
        for (int shape = cached.first; shape < end; ++shape) {
            const QRectF &bounds = m_shapes->shapes.at(shape).bounds;
            if (!area.isNull() && !bounds.intersects(area))
                continue;
            const int flags = m_shapes->flags.at(shape);
            QColor brush;
            if (itemBrush(flags, layerColor, &brush))
                drawn.append(
                    {shape, brush.rgba(), !(flags & ItemFlag::Enabled), bounds.top(), bounds.bottom()});
        }
    }
    return drawn;
}

namespace {
// The canvas rectangle in pattern units: the extent's corner and size, one feature width more,
// each truncated to whole micrometres.
QRectF canvasRect(const BoundingBox &extent, double d)
{
    return QRectF(std::trunc(extent.min.x), std::trunc(extent.min.y),
                  std::trunc(extent.max.x - extent.min.x + d), std::trunc(extent.max.y - extent.min.y + d));
}

// The pattern area (before the half-width shift) that a device rectangle shows, one device
// pixel wider for the antialiased edges.
QRectF patternArea(const QTransform &device, const QRectF &pixels, double d)
{
    bool invertible = false;
    const QTransform inverse = device.inverted(&invertible);
    if (!invertible)
        return QRectF();
    return inverse.mapRect(pixels.adjusted(-1, -1, 1, 1)).translated(-d / 2, -d / 2);
}
} // namespace

void PatternViewer::renderPicture(const QTransform &view)
{
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (m_picture.size() != pixels || m_picture.devicePixelRatioF() != ratio) {
        m_picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_picture.setDevicePixelRatio(ratio);
    }
    {
        QPainter painter(&m_picture);
        painter.fillRect(rect(), palette().brush(QPalette::Window));
    }
    if (!shapesCurrent())
        buildShapes();
    m_pictureView = view;
    m_pictureSize = size();
    m_pictureValid = true;
    m_dirtyShapes.clear();

    // Everything a band needs, made here: the workers touch no widget, pattern or item.
    const QVector<DrawnItem> drawn = drawnItems(QRectF());
    const Shapes &shapes = *m_shapes;
    const double d = shapes.width;
    const QRectF canvas = canvasRect(m_pattern->extentRelativeTo(Coordinate(0, 0, 0)), d);
    const QColor canvasColor = m_canvasColor;
    const QTransform device = view * QTransform::fromScale(ratio, ratio);
    const int width = pixels.width(), height = pixels.height();
    const int bands = std::max(1, std::min({MaxBands, QThread::idealThreadCount(), height / MinBandRows}));
    const int stride = m_picture.bytesPerLine();
    uchar *const bits = m_picture.bits();
    struct Band
    {
        int top, bottom, from;
        QImage image;
        QTransform transform;
        QRectF area;
    };
    QVector<Band> work(bands);
    for (int b = 0; b < bands; ++b) {
        Band &band = work[b];
        band.top = height * b / bands;
        band.bottom = height * (b + 1) / bands;
        band.from = std::max(0, band.top - BandOverlap);
        const int to = std::min(height, band.bottom + BandOverlap);
        band.image = m_picture.copy(0, band.from, width, to - band.from);
        band.image.setDevicePixelRatio(1);
        band.transform = device * QTransform::fromTranslate(0, -band.from);
        band.area = patternArea(band.transform, QRectF(0, 0, width, to - band.from), d);
    }
    auto paintBand = [&](Band &band) {
        QPainter painter(&band.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setTransform(band.transform);
        painter.fillRect(canvas, canvasColor);
        painter.translate(d / 2, d / 2);
        paintItems(painter, band.image, band.image.rect(), shapes, drawn, band.area, d);
        painter.end();
        // Only this band's own rows, so no two threads write the same memory.
        for (int y = band.top; y < band.bottom; ++y)
            std::memcpy(bits + qsizetype(y) * stride, band.image.constScanLine(y - band.from),
                        size_t(stride));
    };
    QSemaphore done;
    for (int b = 1; b < bands; ++b) {
        Band *band = &work[b];
        QThreadPool::globalInstance()->start([&paintBand, &done, band] {
            paintBand(*band);
            done.release();
        });
    }
    paintBand(work[0]);
    done.acquire(bands - 1);
}

void PatternViewer::redrawItems()
{
    const QVector<int> dirty = std::exchange(m_dirtyShapes, {});
    if (dirty.size() > MaxPatches) {
        renderPicture(m_pictureView);
        return;
    }
    const double d = m_shapes->width;
    const qreal ratio = m_picture.devicePixelRatioF();
    const QRectF canvas = canvasRect(m_pattern->extentRelativeTo(Coordinate(0, 0, 0)), d);
    for (const int shape : dirty) {
        // The patch in whole widget pixels, one pixel wider for the antialiased edge; the items
        // that meet it are drawn again in their order, clipped to it.
        const QRectF shown =
            m_pictureView.mapRect(m_shapes->shapes.at(shape).bounds.translated(d / 2, d / 2));
        const QRect patch =
            shown.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(QRect(QPoint(), m_pictureSize));
        if (patch.isEmpty())
            continue;
        const QRectF area = patternArea(m_pictureView, patch, d);
        // The device pixels wholly inside the patch: only those may take a dot's pixels.
        const QRectF device(QPointF(patch.topLeft()) * ratio, QSizeF(patch.size()) * ratio);
        const QRect pixels(QPoint(int(std::ceil(device.left())), int(std::ceil(device.top()))),
                           QPoint(int(std::floor(device.right())) - 1, int(std::floor(device.bottom())) - 1));
        QPainter painter(&m_picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(patch);
        painter.fillRect(patch, palette().brush(QPalette::Window));
        painter.setTransform(m_pictureView);
        painter.fillRect(canvas, m_canvasColor);
        painter.translate(d / 2, d / 2);
        paintItems(painter, m_picture, pixels, *m_shapes, drawnItems(area), area, d);
    }
}

void PatternViewer::resizeEvent(QResizeEvent *event)
{
    // Rendering a hidden widget repeats the event with the size unchanged: only a new size counts.
    if (event->size() != m_resizedTo) {
        m_resizedTo = event->size();
        if (m_pictureValid)
            m_exactTimer->start();
    }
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
    const bool current = shapesCurrent();
    if (m_unexplainedChanges > 0 && current) {
        // A change that no item announced: the flags are read again with everything else.
        for (const Shapes::Layer &cached : qAsConst(m_shapes->layers)) {
            for (int i = 0; i < cached.items.size(); ++i)
                m_shapes->flags[cached.first + i] = cached.items.at(i)->flags();
        }
    }
    const bool fits = view == m_pictureView && m_pictureSize == size() &&
                      m_picture.devicePixelRatioF() == devicePixelRatioF();
    if (!m_pictureValid || m_unexplainedChanges > 0 || !current || (!fits && !m_exactTimer->isActive()))
        renderPicture(view);
    else if (!m_dirtyShapes.isEmpty())
        redrawItems();
    m_unexplainedChanges = 0;
    if (m_pictureView == view && m_pictureSize == size()) {
        painter.drawImage(0, 0, m_picture);
    } else {
        // Resized a moment ago: the previous picture, scaled pattern point onto pattern point,
        // until the exact one is drawn.
        bool invertible = false;
        const QTransform previous = m_pictureView.inverted(&invertible);
        painter.fillRect(rect(), palette().brush(QPalette::Window));
        if (invertible) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setTransform(previous * view);
            painter.drawImage(0, 0, m_picture);
            painter.resetTransform();
        }
    }

    painter.setRenderHint(QPainter::Antialiasing);
    const double d = m_shapes->width;
    if (!m_path.isEmpty()) {
        painter.setTransform(view);
        painter.translate(d / 2, d / 2);
        // As for the items: one micrometre wide without a usable feature width.
        painter.strokePath(
            m_path, QPen(m_pathColor, d > 0 ? d * 0.25 : 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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
