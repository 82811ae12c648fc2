#pragma once
// The Brook family of robots: three servo motor controllers (one per axis) on one serial line,
// each addressed by a one-byte prefix (0x81 X, 0x82 Y, 0x83 Z, 0x80 all) and echoing every
// byte it receives. "Dropwright Brook" is the oldest model (registered disabled); "Dropwright
// Creek" and "Dropwright Fjord" extend it with other units and command names.

#include "robot.h"

#include <QByteArray>
#include <QString>

class DropwrightBrook : public Robot
{
    Q_OBJECT
public:
    static const QString ModelName;

    // One per-axis parameter as the controller takes it: "<command><n>" with
    // n = round(value * scale), never below minimum.
    struct Scaling
    {
        QString command;
        double scale = 1.0;
        int minimum = 0;
    };

    explicit DropwrightBrook(QObject *parent = nullptr);
    ~DropwrightBrook() override;

    // ---- Robot ----
    SerialPort *openMotorPort() override;
    void migrateSettings() override;
    Coordinate defaultHomePosition() const override;
    Coordinate readPosition() override;
    double resolution() const override;
    Coordinate travel() const override;
    double fastApproachStep() const override { return 10.0; }
    double slowApproachStep() const override { return 5.0; }
    double retryLift() const override { return 5.0; }
    void setAxisVelocity(double value, int axis) override;
    void setAxisAcceleration(double value, int axis) override;
    int movingAxes(int mask, bool ignoreLimits) override;
    bool needsHoming() override;
    void home(Progress *progress) override;
    void moveAxis(int axis, double motorValue) override;
    void moveTo(const Coordinate &target, int mask) override;
    double worldToMotor(double value, int axis) const override;
    double motorToWorld(double value, int axis) const override;
    void stopMotors() override;

    // ---- Family operations ----
    virtual void updateTuning();
    virtual QString positionCommand() const;
    virtual QString targetCommand() const;
    virtual int limitBit() const;
    virtual int busyBit() const;

    // Seconds between the tuning stages and after starting a homing run.
    double tuningDelay() const { return m_tuningDelay; }
    double resetDelay() const { return m_resetDelay; }

    // ---- Protocol ----
    // axis 0..2 for one controller, 3 for all of them.
    static QByteArray frame(int axis, const QString &command);
    // Writes the frame and reads back as many bytes; true when they equal the frame
    // (timeoutMs -1: the port's default of 10 s).
    static bool writeAndCheckEcho(SerialPort *port, const QByteArray &frame, int timeoutMs = -1);
    // Writes the frame and reads the reply up to CR: the value after the echo, trimmed; empty
    // when nothing (or only the echo) came back.
    static QByteArray writeAndGetResult(SerialPort *port, const QByteArray &frame);
    // Starts the controller's stored program (its homing run).
    static void runProgram(SerialPort *port, int axis);

    // Halves away from zero, clamped to the int range; 0 for NaN.
    static qint64 rounded(double value);

protected:
    virtual Scaling velocityScaling() const;
    virtual Scaling accelerationScaling() const;
    // Sends one command to one axis (3: all) on the motor port; the echo is not examined.
    bool send(int axis, const QString &command);
    // The motor counts of one axis; false (and a warning) when the controller gave no reply or
    // one that is not a number.
    bool readAxisCounts(int axis, double *counts);
    // The time one homing wait may take for the axes of mask: twice the platen's extent at the
    // homing velocity, plus a margin for the controller's own back-off.
    double homingTimeout(int mask) const;

private:
    bool homeAxes(Progress *progress);
    bool waitForHoming(int mask, Progress *progress);

    double m_tuningDelay = 0.5;
    double m_resetDelay = 0.5;
    // The last counts each controller reported: a failed read falls back to them.
    double m_lastCounts[3] = {0, 0, 0};
    bool m_haveCounts[3] = {false, false, false};
};
