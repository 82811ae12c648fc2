#include "manualview.h"

#include "clock.h"
#include "command.h"
#include "config.h"
#include "coordinatefield.h"
#include "directionbutton.h"
#include "hardware.h"
#include "mainwindow.h"
#include "progressview.h"
#include "robot.h"
#include "trackball.h"

#include <QAction>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// Grid places of the buttons by axis and index: row, column.
constexpr int buttonPlaces[3][4][2] = {
    {{2, 0}, {2, 1}, {2, 3}, {2, 4}}, // X: left Large, left Small, right Small, right Large
    {{0, 2}, {1, 2}, {3, 2}, {4, 2}}, // Y: up Large, up Small, down Small, down Large
    {{0, 4}, {1, 4}, {3, 4}, {4, 4}}, // Z: up Large, up Small, down Small, down Large
};

const int axisBits[3] = {AxisX, AxisY, AxisZ};

// Larger than any stage; a step beyond it is a broken setting, not a jog.
constexpr double maximumStep = 1e9;
} // namespace

ManualView::ManualView(QWidget *parent)
    : QWidget(parent)
{
    m_position = new CoordinateField(this);
    m_position->setObjectName(QStringLiteral("position"));
    m_position->setReadOnly(true);
    QFont big = m_position->font();
    if (big.pointSize() > 0)
        big.setPointSize(static_cast<int>(big.pointSize() * 1.5));
    m_position->setFont(big);

    m_xyTrackball = new Trackball(Trackball::XYMode, this);
    m_xyTrackball->setObjectName(QStringLiteral("xyTrackball"));
    m_xyTrackball->setToolTip(tr("X/Y Trackball"));
    m_zTrackball = new Trackball(Trackball::ZMode, this);
    m_zTrackball->setObjectName(QStringLiteral("zTrackball"));
    m_zTrackball->setToolTip(tr("Z Trackball"));
    for (Trackball *ball : {m_xyTrackball, m_zTrackball}) {
        connect(ball, &Trackball::beginEditing, this, [this, ball] {
            m_sinceTick.restart();
            const Coordinate velocity = m_robot ? m_robot->velocity(Robot::ManualMode) : Coordinate();
            const bool still = ball == m_zTrackball
                                   ? !velocity.isSet() || velocity.z == 0
                                   : !velocity.isSet() || (velocity.x == 0 && velocity.y == 0);
            if (m_robot && still)
                emit jogMessage(tr("The trackball cannot move the stage: the robot has no manual velocity "
                                   "(manualVelocity)"));
        });
        connect(ball, &Trackball::changed, this, &ManualView::trackballMoved);
        // The stage must not run on to the last target once the operator lets go.
        connect(ball, &Trackball::endEditing, this, [this] {
            if (m_robot)
                m_robot->cancelMoves();
        });
    }

    m_smallStep = new CoordinateField(this);
    m_smallStep->setObjectName(QStringLiteral("smallStepSize"));
    m_largeStep = new CoordinateField(this);
    m_largeStep->setObjectName(QStringLiteral("largeStepSize"));
    connect(m_smallStep, &CoordinateField::changed, this, &ManualView::stepFieldChanged);
    connect(m_largeStep, &CoordinateField::changed, this, &ManualView::stepFieldChanged);

    // Escape goes through an action: it fires at once, where a button's own shortcut would
    // animate a click and stop the stage only 100 ms later.
    m_abortAction = new QAction(QIcon(QStringLiteral(":Abort")), tr("Abort/Stop"), this);
    m_abortAction->setObjectName(QStringLiteral("abortAction"));
    m_abortAction->setToolTip(tr("Abort/Stop"));
    m_abortAction->setStatusTip(tr("Abort/Stop"));
    m_abortAction->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(m_abortAction, &QAction::triggered, this, &ManualView::jog);
    // Also on the window the panel is made for (the main window, before the dock takes it):
    // Escape stops the stage from anywhere in it, even with this dock closed.
    if (parent)
        parent->window()->addAction(m_abortAction);
    m_abort = new QToolButton(this);
    m_abort->setObjectName(QStringLiteral("abort"));
    m_abort->setDefaultAction(m_abortAction);
    m_abort->setIconSize(QSize(24, 24));
    m_abort->setFixedSize(32, 32);
    // In reach, and in view, while a long operation runs (Escape included).
    ProgressView::setReachable(m_abort);
    ProgressView::setReachable(m_abortAction);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    for (int axis = 0; axis < 3; ++axis) {
        for (int index = 0; index < 4; ++index) {
            auto *button = new DirectionButton(axis, index, this);
            connect(button, &QToolButton::clicked, this, &ManualView::jog);
            grid->addWidget(button, buttonPlaces[axis][index][0], buttonPlaces[axis][index][1]);
            m_buttons.append(button);
        }
    }
    grid->addWidget(m_abort, 2, 2);

    auto *layout = new QVBoxLayout(this);
    // Which number is which axis, in the readout's own columns.
    auto *axes = new QLabel(
        QStringLiteral("%1  %2  %3").arg(tr("X µm"), 7).arg(tr("Y µm"), 7).arg(tr("Z µm"), 7), this);
    axes->setObjectName(QStringLiteral("positionAxes"));
    axes->setFont(big);
    axes->setAlignment(Qt::AlignCenter);
    axes->setEnabled(false);
    m_position->setToolTip(tr("Robot position X, Y, Z in µm"));
    layout->addWidget(axes, 0, Qt::AlignHCenter);
    layout->addWidget(m_position, 0, Qt::AlignHCenter);
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_xyTrackball, 100, Qt::AlignVCenter);
    controls->addWidget(m_zTrackball);
    auto *buttonColumn = new QVBoxLayout;
    buttonColumn->addStretch();
    buttonColumn->addLayout(grid);
    buttonColumn->addStretch();
    controls->addLayout(buttonColumn);
    layout->addLayout(controls, 100);
    // One step per row: a field holds three numbers of up to seven digits.
    auto *steps = new QGridLayout;
    steps->setContentsMargins(0, 0, 0, 0);
    steps->addWidget(new QLabel(tr("Small Step"), this), 0, 0);
    steps->addWidget(m_smallStep, 0, 1);
    steps->addWidget(new QLabel(tr("Large Step"), this), 1, 0);
    steps->addWidget(m_largeStep, 1, 1);
    steps->setColumnStretch(2, 100);
    layout->addLayout(steps);

    Hardware *hardware = Hardware::instance();
    if (hardware)
        connect(hardware, &Hardware::changed, this, [this] {
            Hardware *h = Hardware::instance();
            setRobot(h ? h->robot() : nullptr);
        });
    if (Config *config = Config::instance())
        connect(config, &Config::changed, this, &ManualView::settingChanged);
    // Start without a robot so that setRobot below wires the first one up completely.
    setEnabled(false);
    m_position->setValue(Coordinate());
    setRobot(hardware ? hardware->robot() : nullptr);
}

ManualView::~ManualView() = default;

Robot *ManualView::robot() const
{
    return m_robot;
}

DirectionButton *ManualView::directionButton(int axis, int index) const
{
    for (DirectionButton *button : m_buttons)
        if (button->axis() == axis && button->index() == index)
            return button;
    return nullptr;
}

void ManualView::setRobot(Robot *robot)
{
    if (robot == m_robot) {
        if (!robot) {
            // Also a robot deleted under us lands here: the panel must not stay live.
            m_position->setValue(Coordinate());
            setEnabled(false);
            return;
        }
        setEnabled(true);
    } else {
        if (m_robot) {
            disconnect(m_robot, nullptr, this, nullptr);
            disconnect(m_robot, nullptr, m_position, nullptr);
        }
        m_robot = robot;
        if (!robot) {
            m_position->setValue(Coordinate());
            setEnabled(false);
            return;
        }
        connect(robot, &Robot::positionChanged, m_position, &CoordinateField::setValue);
        connect(robot, &PropertyObject::propertyChanged, this, &ManualView::robotPropertyChanged);
        m_position->setValue(robot->readPosition());
        updateStepSizes();
        setEnabled(true);
    }
    applyAxisMask();
}

void ManualView::applyAxisMask()
{
    const int mask = m_robot->axisMask();
    m_position->setAxisMask(mask);
    m_xyTrackball->setEnabled((mask & (AxisX | AxisY)) != 0);
    for (DirectionButton *button : m_buttons)
        button->setEnabled((mask & axisBits[button->axis()]) != 0);
    m_zTrackball->setEnabled(true);
}

void ManualView::updateStepSizes()
{
    if (!m_robot)
        return;
    const Coordinate small = m_robot->smallStepSize();
    const Coordinate large = m_robot->largeStepSize();
    m_xyTrackball->setSpeedRange(static_cast<float>(small.x), static_cast<float>(large.x));
    m_zTrackball->setSpeedRange(static_cast<float>(small.z), static_cast<float>(large.z));
    m_smallStep->setValue(small);
    m_largeStep->setValue(large);
}

void ManualView::robotPropertyChanged(const QString &name)
{
    if (name == QLatin1String("smallStepSize") || name == QLatin1String("largeStepSize"))
        updateStepSizes();
}

void ManualView::stepFieldChanged(const Coordinate &value)
{
    auto *field = qobject_cast<CoordinateField *>(sender());
    if (!field || !m_robot)
        return;
    MainWindow::pushCommand(
        new SetPropertyCommand(m_robot, field->objectName(), value.toVariant(), QString()));
}

void ManualView::settingChanged(const QString &key)
{
    if (key != QLatin1String("manualVelocity") && key != QLatin1String("manualAcceleration"))
        return;
    // The robot applies a mode's parameters only when it enters it from another mode.
    if (m_robot && m_robot->motionMode() == Robot::ManualMode) {
        m_robot->setMotionMode(Robot::NoMode);
        m_robot->setMotionMode(Robot::ManualMode);
    }
}

void ManualView::jog()
{
    if (sender() == m_abortAction) {
        stop();
        return;
    }
    if (auto *button = qobject_cast<DirectionButton *>(sender()))
        jogBy(button);
}

void ManualView::stop()
{
    // The drags first: a tick between the two would start a new move after the stop.
    m_xyTrackball->cancelDrag();
    m_zTrackball->cancelDrag();
    // During a long operation Stop is its Cancel: the operation stops the motors at its next
    // poll and ends by its own cancel path (a print lifts the head clear). Stopping the motors
    // under it instead would let it take the stopped move for an arrived one and go on.
    if (ProgressView::cancelRunning())
        return;
    if (m_robot)
        m_robot->cancelMoves();
}

Coordinate ManualView::jogTarget(const DirectionButton *button, bool *limited) const
{
    if (limited)
        *limited = false;
    if (!m_robot || !button)
        return Coordinate();
    const Coordinate stepSize = button->isLarge() ? m_robot->largeStepSize() : m_robot->smallStepSize();
    double s = stepSize[button->axis()];
    if (!stepSize.isSet() || !std::isfinite(s) || std::abs(s) > maximumStep)
        return Coordinate();
    if (button->isNegative())
        s = -s;
    if (button->modifiers() & Qt::ShiftModifier)
        s *= 10;
    else if (button->modifiers() & Qt::ControlModifier)
        s /= 10;
    s = std::round(s);

    Coordinate target = m_robot->readPosition();
    if (!target.isSet())
        return Coordinate();
    if (button->axis() == 2)
        target.z -= s;
    else
        target[button->axis()] += s;

    const BoundingBox platen = m_robot->platenBounds();
    if (platen.isEmpty())
        return Coordinate();
    const Coordinate wanted = target;
    for (int axis = 0; axis < 3; ++axis)
        target[axis] = std::max(std::min(target[axis], platen.max[axis]), platen.min[axis]);
    if (limited)
        *limited = target[button->axis()] != wanted[button->axis()];
    return target;
}

void ManualView::jogBy(DirectionButton *button)
{
    // A click while a move runs is dropped, not queued.
    if (!m_robot || m_robot->isMoving())
        return;
    bool limited = false;
    const Coordinate target = jogTarget(button, &limited);
    if (!target.isSet()) {
        if (!m_robot->hasPlatenBounds()) {
            qWarning().noquote()
                << "Jog refused: the platen limits (platenMin, platenMax) are not configured";
            emit jogMessage(tr("Jog refused: the platen limits (platenMin, platenMax) are not configured"));
        }
        return;
    }
    if (limited) {
        // A click at the edge moves nothing: without a word it would look like a dead button.
        const int axis = button->axis();
        const QString name = Robot::axisName(axis);
        const QString edge = QString::number(target[axis], 'f', 0);
        const bool moves = std::abs(target[axis] - m_robot->readPosition()[axis]) > 0.5;
        const QString text = moves
                                 ? tr("%1 stops at the edge of the platen (%2 µm)").arg(name, edge)
                                 : tr("Jog refused: %1 is at the edge of the platen (%2 µm)").arg(name, edge);
        qInfo().noquote() << text;
        emit jogMessage(text);
    }
    m_robot->goTo(target, true);
}

void ManualView::trackballMoved(const QPointF &speed)
{
    if (!m_robot)
        return;
    Coordinate target = m_robot->readPosition();
    if (!target.isSet() || !std::isfinite(speed.x()) || !std::isfinite(speed.y()))
        return;
    auto *ball = qobject_cast<Trackball *>(sender());
    Coordinate step(0, 0, 0);
    if (ball == m_zTrackball) {
        // Dragging upwards (negative y on screen) raises the head.
        step.z = -speed.y();
    } else {
        step.x = speed.x();
        step.y = speed.y();
    }
    // The speed says how far the head should go per tick, up to the large step. No target may
    // lie further ahead than the stage travels in a tick at the manual velocity: a large step
    // of 100 mm would otherwise put the target 100 mm ahead at every tick, and a stage that
    // lags behind its targets runs on after the drag has ended. A tick is the time since the
    // last one (the serial traffic of a tick delays the next), at most ten timer intervals, so
    // a stalled window never sends a far target. Along the drag's direction, and not at all on
    // an axis with no manual velocity.
    const Coordinate velocity = m_robot->velocity(Robot::ManualMode);
    const qint64 interval = ball ? ball->timer()->interval() : 10;
    const double tick = std::clamp(m_sinceTick.elapsed(), interval, 10 * interval) / 1000.0;
    m_sinceTick.restart();
    double scale = 1;
    for (int axis = 0; axis < 3; ++axis) {
        if (step[axis] == 0)
            continue;
        const double v = velocity.isSet() ? std::abs(velocity[axis]) : 0;
        const double reach = std::isfinite(v) ? v * tick : 0;
        scale = std::min(scale, reach / std::abs(step[axis]));
    }
    for (int axis = 0; axis < 3; ++axis)
        target[axis] += step[axis] * scale;
    // A held drag keeps pushing the target on every 10 ms tick: it stops at the platen box as
    // a jog does, and without a box there is no safe target at all.
    const BoundingBox platen = m_robot->platenBounds();
    if (platen.isEmpty())
        return;
    for (int axis = 0; axis < 3; ++axis)
        target[axis] = std::max(std::min(target[axis], platen.max[axis]), platen.min[axis]);
    m_robot->goTo(target, true);
}
