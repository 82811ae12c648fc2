#pragma once
// A to-scale top view of the robot's platen: the platen, the calibrated substrate area, the
// solution plates with their wells and the solutions in them, the robot's position and the
// mouse position as cross-hairs. Alt+left click sends the robot to the clicked platen point by
// the safe route. Follows the hardware's robot; draws nothing without one.

#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class Robot;

class RobotView : public QWidget
{
    Q_OBJECT
public:
    explicit RobotView(QWidget *parent = nullptr);

    Robot *robot() const;
    void setRobot(Robot *robot);

    // The platen in widget pixels at the last paint (empty before the first paint).
    QRectF platenRect() const { return m_platenRect; }
    QPoint hoverPoint() const { return m_hover; }

    QSize sizeHint() const override;

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<Robot> m_robot;
    QList<QMetaObject::Connection> m_robotConnections;
    QRectF m_platenRect;
    QPoint m_hover;
    int m_left = 10;
    int m_top = 10;
    int m_right = 10;
    int m_bottom = 10;
};
