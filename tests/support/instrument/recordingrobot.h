#pragma once
// The simulated robot with a log of every moveTo, setAxisVelocity, setAxisAcceleration and
// setMotionMode call, in call order with their arguments, for tests that check what a caller
// told the stage. Moves still complete at once, as on the simulated robot.

#include "virtualrobot.h"

#include <QStringList>
#include <QVector>

class RecordingRobot : public VirtualRobot
{
    Q_OBJECT
public:
    struct Call
    {
        enum Kind { MoveTo, SetAxisVelocity, SetAxisAcceleration, SetMotionMode };
        Kind kind = MoveTo;
        Coordinate target; // MoveTo
        int mask = 0;      // MoveTo
        double value = 0;  // SetAxisVelocity, SetAxisAcceleration
        int axis = -1;     // SetAxisVelocity, SetAxisAcceleration
        int mode = -1;     // SetMotionMode
        // "moveTo (1000,2000,3000) 7", "setAxisVelocity 5000 0", "setMotionMode 1".
        QString text() const;
    };

    explicit RecordingRobot(QObject *parent = nullptr);

    void moveTo(const Coordinate &target, int mask) override;
    void setAxisVelocity(double value, int axis) override;
    void setAxisAcceleration(double value, int axis) override;
    void setMotionMode(int mode) override;

    const QVector<Call> &calls() const { return m_calls; }
    QVector<Call> calls(Call::Kind kind) const;
    // The calls as text, one per entry.
    QStringList log() const;
    void clear() { m_calls.clear(); }

    // Places the simulated stage without a move, signal or log entry.
    void place(const Coordinate &position);

    // Axes that stall, as a blocked controller does: a move of one leaves it where it stands
    // and reports it moving until the motors are stopped.
    int stalledAxes = 0;
    int movingAxes(int mask, bool) override { return mask & m_stuck; }
    void stopMotors() override { m_stuck = 0; }

private:
    QVector<Call> m_calls;
    int m_stuck = 0;
};
