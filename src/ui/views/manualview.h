#pragma once
// The jog panel: the robot's position, twelve direction buttons (small and large steps both
// ways on X, Y and Z), Abort/Stop on Escape, an X/Y and a Z trackball that move the robot
// continuously while dragged, and the two step sizes, which are robot properties edited
// through undoable commands. Follows Hardware::robot; the robot is not owned.

#include "clock.h"
#include "coordinate.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class CoordinateField;
class QAction;
class DirectionButton;
class QToolButton;
class Robot;
class Trackball;

class ManualView : public QWidget
{
    Q_OBJECT
public:
    explicit ManualView(QWidget *parent = nullptr);
    ~ManualView() override;

    QSize sizeHint() const override { return QSize(320, 320); }

    Robot *robot() const;
    void setRobot(Robot *robot);
    void updateStepSizes();
    // Abort/Stop: ends any trackball drag, drops the queued moves and stops the motors.
    void stop();

    CoordinateField *positionField() const { return m_position; }
    CoordinateField *smallStepField() const { return m_smallStep; }
    CoordinateField *largeStepField() const { return m_largeStep; }
    Trackball *xyTrackball() const { return m_xyTrackball; }
    Trackball *zTrackball() const { return m_zTrackball; }
    QToolButton *abortButton() const { return m_abort; }
    QAction *abortAction() const { return m_abortAction; }
    QList<DirectionButton *> directionButtons() const { return m_buttons; }
    DirectionButton *directionButton(int axis, int index) const;

    // The target of a jog by that button from the robot's position, or the unset Coordinate
    // when the jog must not run (no robot, no platen box, no usable step or position).
    // *limited tells whether the platen box cut the step short.
    Coordinate jogTarget(const DirectionButton *button, bool *limited = nullptr) const;

signals:
    // What the operator should know about a jog that did not go as clicked (the main window
    // shows it in its status bar): the platen's edge, a platen box that is not configured, a
    // trackball that has no manual velocity to move at.
    void jogMessage(const QString &text);

private:
    void jog();
    void jogBy(DirectionButton *button);
    void trackballMoved(const QPointF &speed);
    void stepFieldChanged(const Coordinate &value);
    void robotPropertyChanged(const QString &name);
    void settingChanged(const QString &key);
    void applyAxisMask();

    QPointer<Robot> m_robot;
    // Since the last trackball tick (or the press): how far a target may lie ahead.
    Stopwatch m_sinceTick;
    CoordinateField *m_position = nullptr;
    Trackball *m_xyTrackball = nullptr;
    Trackball *m_zTrackball = nullptr;
    CoordinateField *m_smallStep = nullptr;
    CoordinateField *m_largeStep = nullptr;
    QToolButton *m_abort = nullptr;
    QAction *m_abortAction = nullptr;
    QList<DirectionButton *> m_buttons;
};
