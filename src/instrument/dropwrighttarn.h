#pragma once
// The Tarn family of robots: closed-loop stepper controllers, one per axis, on one line at
// 115200 baud. A command is "#n" (n = 1 X, 2 Y, 3 Z, * all), the command text and CR; every
// controller answers each command with one line. The stage type stored in each controller
// (HIWIN or IKO) decides its microstepping and lead. Homing is in dropwrighttarnhoming.cpp.

#include "robot.h"

#include <QByteArray>
#include <QMap>
#include <QString>

class DropwrightTarn : public Robot
{
    Q_OBJECT
public:
    static const QString ModelName;

    explicit DropwrightTarn(QObject *parent = nullptr);
    ~DropwrightTarn() override;

    // Per axis, unset until a successful connect.
    Coordinate microsteps() const { return m_microsteps; }
    Coordinate micronsPerRevolution() const { return m_micronsPerRevolution; }
    Coordinate micronsPerStep() const { return m_micronsPerStep; }

    // ---- Robot ----
    bool hasUnknownStageType() const override;
    // Throws a QString (the text for the operator) when the controller cannot be reached or did
    // not keep the new type.
    void assignStageType(int axis, int stageType) override;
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
    SerialPort *openMotorPort() override;
    bool initializeMotors() override;
    void moveAxis(int axis, double motorValue) override;
    void moveTo(const Coordinate &target, int mask) override;
    double worldToMotor(double value, int axis) const override;
    double motorToWorld(double value, int axis) const override;
    void stopMotors() override;

    virtual void updateTuning();

    // ---- Protocol ----
    // axis 0..2 for one controller, 3 for all of them.
    static QByteArray frame(int axis, const QString &command);
    // Writes the frame; then reads byteCount bytes, or (byteCount 0) one reply line, trimmed.
    // Empty when the write was incomplete or nothing came back.
    static QByteArray query(SerialPort *port, const QByteArray &frame, int byteCount = 0);
    // Record n of a controller ("Z<n>|"): every "<key>+<digits>" of the reply.
    static QMap<QString, int> readMotorRecord(SerialPort *port, int axis, int record);
    // The stage type kept in record 2; 0 (unknown) when absent or not a type we know.
    static int readStageType(SerialPort *port, int axis);

    // The status word ("$"); 0 when the reply is missing or too short.
    int readStatus(int axis);
    // After a limit stop: sets the controller's counter to the position it reports.
    void resyncPosition(int axis);

    // Status words of the controllers.
    static bool isMovingStatus(int status) { return status == 160 || status == 162; }
    static bool isLimitStatus(int status) { return status >= 164 && status <= 166; }

protected:
    // Sends one command to one controller (3: all) on the motor port and returns its reply.
    QByteArray command(int axis, const QString &text);
    // The reply of "ZC": motor position in microsteps; false when missing or not a number.
    bool readAxisCounts(int axis, double *counts);

private:
    // Homing (dropwrighttarnhoming.cpp).
    bool homeAxes(Progress *progress);
    bool homeZ(Progress *progress);
    bool homeXY(Progress *progress);
    bool runUntilSwitch(int mask, double seconds, Progress *progress, const char *what);
    bool waitHoming(int mask, double seconds, Progress *progress, const char *what);
    double homingTimeout(int mask, double velocity) const;
    void sendAll(int axis, const QStringList &commands);

    Coordinate m_microsteps;
    Coordinate m_micronsPerRevolution;
    Coordinate m_micronsPerStep;
    double m_lastCounts[3] = {0, 0, 0};
    bool m_haveCounts[3] = {false, false, false};
};
