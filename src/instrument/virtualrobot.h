#pragma once
// The robot model "Virtual": a complete robot without hardware, for running the program,
// preparing projects and rehearsing prints. Moves complete at once inside moveTo, the position
// survives restarts ("virtual/position" in the settings store), targets are limited to the
// platen box as on the instrument, and the surface search answers with a synthetic surface
// tilted across the platen.

#include "robot.h"

class VirtualRobot : public Robot
{
    Q_OBJECT
public:
    static const QString ModelName;

    explicit VirtualRobot(QObject *parent = nullptr);
    ~VirtualRobot() override;

    Coordinate defaultHomePosition() const override;
    Coordinate readPosition() override { return m_simulated; }
    Coordinate travel() const override;
    double fastApproachStep() const override { return 10.0; }
    double slowApproachStep() const override { return 5.0; }
    double retryLift() const override { return 5.0; }
    void setAxisVelocity(double, int) override {}
    void setAxisAcceleration(double, int) override {}
    void stopMotors() override {}
    int movingAxes(int, bool) override { return 0; }
    bool needsHoming() override { return false; }
    void home(Progress *progress) override;
    // The surface lies 10000 um high at the platen's minimum corner and rises linearly with the
    // XY distance from it, to 18000 um at the length of the platen's diagonal.
    bool findSurface(Electronics *electronics, Progress *progress, FindSurfaceCallback *callback) override;
    SerialPort *openMotorPort() override { return nullptr; }
    bool initializeMotors() override;
    void moveAxis(int axis, double motorValue) override;
    void moveTo(const Coordinate &target, int mask) override;
    double worldToMotor(double value, int) const override { return value; }
    double motorToWorld(double value, int) const override { return value; }

protected:
    // Places the simulated stage without moving (tests, and restoring a saved position).
    void setSimulatedPosition(const Coordinate &position) { m_simulated = position; }

private:
    void moveToPosition(const Coordinate &position);

    // What the motors would report; the base class keeps its own last known position.
    Coordinate m_simulated;
};
