/*
 * Paints the platen at one scale into the widget and turns clicks back into platen coordinates.
 * Signals from the hardware, project, calibration and robot merely schedule a repaint, and
 * paintEvent() reads the current values afresh each time. It also stores m_platenRect, which
 * mousePressEvent() needs to invert the mapping, so a click can move the robot only after a paint
 * that found a drawable platen.
 */
#include "robotview.h"

#include "hardware.h"
#include "project.h"
#include "robot.h"
#include "solution.h"
#include "solutionplate.h"
#include "surfacecalibration.h"
#include "wellposition.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// Finiteness is tested for x and y alone because the view is flat; an infinite or NaN z does not
// stop a point from being drawn.
bool isSetXY(const Coordinate &c)
{
    return c.isSet() && std::isfinite(c.x) && std::isfinite(c.y);
}

// A plate box whose corners come from configured values (an unset plate origin gives corners
// at the lowest double).
bool isUsableBox(const BoundingBox &box)
{
    return !box.isEmptyXY() && isSetXY(box.min) && isSetXY(box.max);
}
} // namespace

RobotView::RobotView(QWidget *parent)
    : QWidget(parent)
{
    // Move events then arrive without a button held, which the hover cross-hair needs.
    setMouseTracking(true);
    // A click takes the focus from the field last typed in, so Home and Backspace move the
    // stage again instead of that field's cursor.
    setFocusPolicy(Qt::ClickFocus);
    // The captured pointer is also the sender, so it is valid whenever the lambda runs.
    if (Hardware *hardware = Hardware::instance())
        connect(hardware, &Hardware::changed, this, [this, hardware] { setRobot(hardware->robot()); });
    if (Project *project = Project::instance()) {
        // update() only schedules a paint, so a burst of signals ends in one repaint.
        // qOverload<>() picks the overload without arguments.
        connect(project, &Project::changed, this, qOverload<>(&QWidget::update));
        // Colour and well edits of a solution do not change the project's lists.
        connect(project, &Project::solutionChanged, this, qOverload<>(&QWidget::update));
        connect(project, &Project::plateChanged, this, qOverload<>(&QWidget::update));
    }
    if (SurfaceCalibration *surface = SurfaceCalibration::instance())
        connect(surface, &SurfaceCalibration::changed, this, qOverload<>(&QWidget::update));
    setRobot(Hardware::instance() ? Hardware::instance()->robot() : nullptr);
}

Robot *RobotView::robot() const
{
    return m_robot;
}

void RobotView::setRobot(Robot *robot)
{
    if (robot != m_robot) {
        // The stored handles drop just the connections made below. Disconnecting one whose robot
        // has since been deleted does nothing.
        for (const QMetaObject::Connection &c : qAsConst(m_robotConnections))
            disconnect(c);
        m_robotConnections.clear();
        m_robot = robot;
        if (robot) {
            m_robotConnections << connect(robot, &Robot::positionChanged, this,
                                          qOverload<>(&QWidget::update));
            m_robotConnections << connect(robot, &Robot::a1Changed, this, qOverload<>(&QWidget::update));
            m_robotConnections << connect(robot, &PropertyObject::propertyChanged, this,
                                          qOverload<>(&QWidget::update));
        }
        update();
    }
    // Kept outside the comparison: the constructor may pass null while m_robot is still null, and
    // the view must be disabled then too.
    setEnabled(robot != nullptr);
}

QSize RobotView::sizeHint() const
{
    return QSize(320, 240);
}

void RobotView::mouseMoveEvent(QMouseEvent *event)
{
    m_hover = event->pos();
    update();
    QWidget::mouseMoveEvent(event);
}

void RobotView::leaveEvent(QEvent *event)
{
    // The corner pixel lies outside the drawn platen, which starts at least 10 pixels in from the
    // left and top, so paintEvent() draws no hover lines.
    m_hover = QPoint(0, 0);
    update();
    QWidget::leaveEvent(event);
}

void RobotView::paintEvent(QPaintEvent *)
{
    // Cleared first so that each early return below leaves it empty, which makes mousePressEvent()
    // ignore clicks.
    m_platenRect = QRectF();
    Robot *robot = m_robot;
    if (!robot)
        return;

    const BoundingBox platen = robot->platenBounds();
    const QRectF area = QRectF(rect()).adjusted(m_left, m_top, -m_right, -m_bottom);
    const double dx = platen.max.x - platen.min.x;
    const double dy = platen.max.y - platen.min.y;
    // The tighter axis sets the scale. In a 340 x 260 widget the area is 320 x 240; a platen with
    // x from 100 to 500 and y from 0 to 200 allows 1.2 by height and 0.8 by width, so s is 0.8. It
    // is drawn 320 x 160 and centred, with its top left at (10, 50). A widget smaller than its
    // margins gives a negative s, refused below.
    const double s = std::min(area.height() / dy, area.width() / dx);
    // An unconfigured platen has no scale to draw at.
    if (platen.isEmptyXY() || !std::isfinite(s) || s <= 0)
        return;
    // Centred in the space the view has, at one scale for both axes.
    const QSizeF drawn(s * dx, s * dy);
    m_platenRect = QRectF(
        area.topLeft() + QPointF((area.width() - drawn.width()) / 2, (area.height() - drawn.height()) / 2),
        drawn);

    // The steps apply to a point in reverse order: shift by the platen's minimum, scale, then move
    // to the drawn rectangle. In the example above, platen point (300, 100) becomes (200, 100),
    // then (160, 80), then pixel (170, 130).
    QTransform mapping;
    mapping.translate(m_platenRect.left(), m_platenRect.top());
    mapping.scale(s, s);
    mapping.translate(-platen.min.x, -platen.min.y);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(palette().brush(QPalette::Midlight));
    painter.drawRect(m_platenRect);

    if (SurfaceCalibration *surface = SurfaceCalibration::instance()) {
        const Coordinate ul = surface->ul();
        const Coordinate size = surface->size();
        if (surface->type() == 1 && isSetXY(ul) && isSetXY(size)) {
            painter.save();
            painter.setTransform(mapping);
            // Moving to ul before rotating makes the area turn about ul instead of the platen's
            // origin. rotation() is converted from radians to the degrees QPainter expects, so pi
            // / 2 turns it by 90.
            painter.translate(ul.x, ul.y);
            painter.rotate(surface->rotation() * 180.0 / M_PI);
            painter.fillRect(QRectF(0, 0, size.x, size.y), Qt::gray);
            painter.restore();
        }
        const Coordinate origin = surface->origin();
        if (isSetXY(origin)) {
            // Mapped by hand and drawn with the painter in widget pixels, so the cross keeps its
            // size at any scale.
            const QPointF o = mapping.map(QPointF(origin.x, origin.y));
            painter.setPen(QPen(Qt::red, 1));
            painter.drawLine(QPointF(o.x() - 1, o.y()), QPointF(o.x() + 1, o.y()));
            painter.drawLine(QPointF(o.x(), o.y() - 1), QPointF(o.x(), o.y() + 1));
        }
    }

    Project *project = Project::instance();
    const QList<SolutionPlate *> plates = project ? project->plates() : QList<SolutionPlate *>();
    // Kept in widget pixels and labelled after the loop, because text drawn under the mapping
    // would be scaled with it.
    QList<QRectF> unsetPlates;
    const int plateCount = robot->plateCount();
    for (int i = 0; i < plateCount; ++i) {
        // The robot can have more plates than the project. Such a plate gets a null here and shows
        // its box without wells.
        const SolutionPlate *plate = i < plates.size() ? plates.at(i) : nullptr;
        const BoundingBox box = robot->plateBounds(i);
        const Coordinate a1 =
            plates.isEmpty() ? Coordinate() : wellPosition(robot, plates, i, Coordinate(0, 0, 0));
        painter.save();
        painter.setTransform(mapping);
        // Width 0 and the cosmetic flag keep the line one pixel wide under the scaled mapping.
        QPen grey(Qt::gray, 0);
        grey.setCosmetic(true);
        if (plate && isSetXY(a1)) {
            // Slightly under half the pitch, so neighbouring wells do not touch: a pitch of 9
            // gives a radius of about 4.09 and a gap of about 0.82. The absolute value covers a
            // negative pitch.
            const double r = std::abs(plate->pitch().x) / 2.2;
            painter.setPen(Qt::NoPen);
            // Solutions are filled before the outlines are drawn, so the grid stays visible over
            // them. project is non-null here, since a non-null plate came from its list.
            for (const Solution *solution : project->solutions()) {
                const Coordinate well = solution->well();
                if (solution->plate() != i || !isSetXY(well))
                    continue;
                const Coordinate centre = a1 + plate->wellOffset(well);
                if (!isSetXY(centre))
                    continue;
                painter.setBrush(solution->color());
                painter.drawEllipse(QPointF(centre.x, centre.y), r, r);
            }
            painter.setPen(grey);
            painter.setBrush(Qt::NoBrush);
            for (int row = 0; row < plate->rows(); ++row) {
                for (int column = 0; column < plate->columns(); ++column) {
                    const Coordinate centre = a1 + plate->wellOffsetAt(row, column);
                    painter.drawEllipse(QPointF(centre.x, centre.y), r, r);
                }
            }
        }
        if (isUsableBox(box)) {
            painter.setPen(grey);
            painter.setBrush(Qt::NoBrush);
            const QRectF plateRect(QPointF(box.min.x, box.min.y), QPointF(box.max.x, box.max.y));
            painter.drawRect(plateRect);
            if (!isSetXY(a1))
                unsetPlates << mapping.mapRect(plateRect);
        }
        painter.restore();
    }

    painter.setPen(Qt::gray);
    for (const QRectF &box : qAsConst(unsetPlates))
        painter.drawText(box, Qt::AlignCenter, tr("A1 not set"));

    const Coordinate position = robot->readPosition();
    if (isSetXY(position)) {
        const QPointF p = mapping.map(QPointF(position.x, position.y));
        // Converting a double beyond the range of int is undefined, and a far-off position could
        // give one. The limit of 1e9 stays below the int maximum of 2147483647.
        if (std::abs(p.x()) < 1e9 && std::abs(p.y()) < 1e9) {
            const int px = int(p.x());
            const int py = int(p.y());
            painter.setOpacity(0.85);
            painter.setPen(
                QPen(palette().brush(QPalette::Highlight), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            // The lines span the whole widget, so a position beside the platen still shows as long
            // as one of its axes falls inside the view.
            painter.drawLine(px, 0, px, height());
            painter.drawLine(0, py, width(), py);
        }
    }

    if (m_platenRect.contains(m_hover)) {
        painter.setOpacity(0.5);
        painter.setPen(QPen(Qt::green));
        painter.drawLine(m_hover.x(), 0, m_hover.x(), height());
        painter.drawLine(0, m_hover.y(), width(), m_hover.y());
    }
}

void RobotView::mousePressEvent(QMouseEvent *event)
{
    Robot *robot = Hardware::instance() ? Hardware::instance()->robot() : nullptr;
    // The modifiers are compared for equality, so Alt must be held alone; Ctrl+Alt goes to the
    // base class.
    if (event->button() != Qt::LeftButton || event->modifiers() != Qt::AltModifier || !robot ||
        m_platenRect.isEmpty()) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Clicks beside the drawn platen are refused rather than clamped somewhere unexpected.
    if (!m_platenRect.contains(event->localPos())) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The bounds are read again here, after the paint that set m_platenRect, so they are tested
    // for empty again.
    const BoundingBox platen = robot->platenBounds();
    if (platen.isEmptyXY())
        return;
    const double dx = platen.max.x - platen.min.x;
    const double dy = platen.max.y - platen.min.y;
    // The inverse of the paint mapping. With the platen from the example in paintEvent(), pixel
    // (170, 130) gives x = 160 * 400 / 320 + 100 = 300 and y = 80 * 200 / 160 + 0 = 100.
    const double x = (event->pos().x() - m_platenRect.left()) * dx / m_platenRect.width() + platen.min.x;
    const double y = (event->pos().y() - m_platenRect.top()) * dy / m_platenRect.height() + platen.min.y;
    // A click carries no height, so z comes from the robot.
    const Coordinate target(x, y, robot->safePickupHeight());
    if (!isSetXY(target))
        return;
    robot->goTo(target, false);
}
