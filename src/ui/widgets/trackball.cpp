#include "trackball.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int ringCount = 5;

double length(const QPointF &p)
{
    return std::hypot(p.x(), p.y());
}
} // namespace

Trackball::Trackball(int mode, QWidget *parent)
    : QWidget(parent)
    , m_mode(mode)
{
    m_timer = new QTimer(this);
    m_timer->setInterval(m_intervalMs);
    connect(m_timer, &QTimer::timeout, this, &Trackball::tick);
    // A press takes the focus, so that losing it (another widget, a popup, another window)
    // ends the drag.
    setFocusPolicy(Qt::ClickFocus);
    if (m_mode == XYMode)
        setMinimumSize(60, 60);
    else
        setMinimumSize(20, 60);
}

Trackball::~Trackball() = default;

void Trackball::setSpeedRange(float minimum, float maximum)
{
    m_minimumSpeed = minimum;
    m_maximumSpeed = maximum;
}

QSize Trackball::sizeHint() const
{
    if (m_mode == XYMode)
        return QSize(200, 200);
    return QSize(static_cast<int>(m_knobDiameter + 8), 200);
}

float Trackball::ringRadius(int k) const
{
    const double scale = 0.5 / (k + 1);
    if (m_mode == XYMode)
        return static_cast<float>(scale * std::min(width(), height()) - 2);
    return static_cast<float>(height() * scale - 2);
}

float Trackball::outerRadius() const
{
    return std::max(0.0f, ringRadius(0));
}

float Trackball::innerRadius() const
{
    return std::max(0.0f, ringRadius(ringCount - 1));
}

void Trackball::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_dragging)
        return;
    m_pressPosition = event->localPos();
    m_dragging = true;
    m_buttonTracked = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
    // A modal dialog opening blocks the window, and its mouse events (the release among them)
    // go to the dialog instead: the window's own events say so.
    m_watchedWindow = window();
    if (m_watchedWindow && m_watchedWindow != this)
        m_watchedWindow->installEventFilter(this);
    setCursor(Qt::BlankCursor);
    update();
    emit beginEditing();
    m_timer->start(m_intervalMs);
}

void Trackball::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const QPointF drag = event->localPos() - m_pressPosition;
    const double l = length(drag);
    if (l == 0)
        return;
    m_offset = drag / l * std::min(l, double(outerRadius()));
    if (m_mode == ZMode)
        m_offset.setX(0);
    update();
}

void Trackball::mouseReleaseEvent(QMouseEvent *)
{
    if (m_dragging)
        endDrag();
}

void Trackball::cancelDrag()
{
    if (m_dragging)
        endDrag();
}

void Trackball::endDrag()
{
    m_dragging = false;
    m_buttonTracked = false;
    if (m_watchedWindow) {
        m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = nullptr;
    }
    m_timer->stop();
    emit endEditing();
    m_offset = QPointF(0, 0);
    setCursor(Qt::ArrowCursor);
    update();
}

void Trackball::changeEvent(QEvent *event)
{
    // A disabled or hidden widget never sees the release that would end the drag: end it now,
    // or the ticks would go on moving whatever robot the panel is given next.
    if (event->type() == QEvent::EnabledChange && !isEnabled() && m_dragging)
        endDrag();
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && m_dragging)
        endDrag();
    QWidget::changeEvent(event);
}

void Trackball::focusOutEvent(QFocusEvent *event)
{
    if (m_dragging)
        endDrag();
    QWidget::focusOutEvent(event);
}

bool Trackball::eventFilter(QObject *watched, QEvent *event)
{
    if (m_dragging && watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::WindowBlocked:
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            endDrag();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool Trackball::releaseLost() const
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != window())
        return true;
    return m_buttonTracked && !(QGuiApplication::mouseButtons() & Qt::LeftButton);
}

void Trackball::hideEvent(QHideEvent *event)
{
    if (m_dragging)
        endDrag();
    QWidget::hideEvent(event);
}

void Trackball::tick()
{
    if (!m_dragging)
        return;
    // The last line of defence: a drag whose release went elsewhere must not go on driving.
    if (releaseLost()) {
        endDrag();
        return;
    }
    const double l = length(m_offset);
    const double inner = innerRadius();
    const double outer = outerRadius();
    if (l < inner || l == 0) {
        emit changed(QPointF(0, 0));
        return;
    }
    // On a widget too small for a ring between the dead zone and the edge, any drag out of
    // the dead zone is full speed.
    const double t = outer > inner ? std::clamp((l - inner) / (outer - inner), 0.0, 1.0) : 1.0;
    const double speed = m_minimumSpeed + t * (m_maximumSpeed - m_minimumSpeed);
    emit changed(m_offset / l * speed);
}

void Trackball::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(
        QPen(palette().brush(QPalette::WindowText), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const QPoint centre = rect().center();
    const int cx = centre.x();
    const int cy = centre.y();

    for (int k = 0; k < ringCount; ++k) {
        const float r = ringRadius(k);
        if (m_mode == XYMode) {
            painter.drawEllipse(QPointF(cx, cy), r, r);
        } else {
            painter.drawLine(0, static_cast<int>(cy - r), width(), static_cast<int>(cy - r));
            painter.drawLine(0, static_cast<int>(cy + r), width(), static_cast<int>(cy + r));
        }
    }
    if (m_mode == XYMode)
        painter.drawLine(cx, 0, cx, height());
    painter.drawLine(0, cy, width(), cy);

    if (isEnabled()) {
        painter.setBrush(m_dragging ? Qt::green : Qt::red);
        const QPointF knob = QPointF(cx, cy) + m_offset;
        painter.drawEllipse(knob, m_knobDiameter / 2, m_knobDiameter / 2);
    }
}
