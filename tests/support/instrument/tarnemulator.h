#pragma once
// An emulated Tarn-family motor line ("Dual RS232 B", 115200 baud): up to three closed-loop
// stepper controllers "#1" X, "#2" Y, "#3" Z ("#*" all), each answering every command with one
// line (an echo of its number and the command, then any value). Each axis is a stage between a
// reference switch (physical 0) and a far limit switch (physical length); the controller keeps
// its position counter and its stage type (record 2, "P"). Motion advances with the Clock,
// which the line moves on by the wire time of every byte; it is worked out whenever a command
// arrives, so loops that only query the status see the axis move.

#include "deviceemulator.h"

#include <QMap>
#include <QSet>
#include <QStringList>

class TarnEmulator : public DeviceEmulator
{
public:
    enum class Run { None, Position, Reference, Leave };

    struct Axis
    {
        bool present = true;
        // Stage type kept in record 2 (0 unknown, 1 HIWIN, 2 IKO); "P<n>" sets the pending one,
        // ">2" stores it.
        int stageType = 1;
        int pendingStageType = -1;
        int microsteps = 32;
        int mode = 2;            // "p": 2 absolute positioning, 3 leave a switch, 4 reference run
        int direction = 0;       // "d"
        int current = 0;         // "i"
        double velocity = 20000; // "o", microsteps per second
        int ramp = 0;            // "b"
        double target = 0;       // "s", counter units
        // Physical position in microsteps from the reference switch. The counter runs the same
        // way when the reference switch lies at the low-count end ("d0" runs towards it),
        // the other way otherwise: counter = sign * physical + offset. "d1" always counts up.
        double physical = 50000;
        double offset = 0;
        double length = 400000;     // far limit switch
        int referenceDirection = 0; // the "d" value that runs towards the reference switch
        double releaseMargin = 100; // how far past a switch's edge a "leave" run stops
        double overtravel = 2000;   // hard stop beyond each switch
        bool brokenSwitch = false;  // the reference switch never closes
        bool referenced = false;
        bool switchLatched = false; // stopped by a switch; cleared by "A" and "D"
        Run run = Run::None;
        int runSign = 0;
        double runGoal = 0;
        bool pushing = false;              // a "leave" run into the switch it stands on never ends
        QMap<QString, QString> registers;  // last value of other commands (":CL_KP_s_Z", "g", ...)
        QSet<QString> muted;               // commands answered with nothing
        QMap<QString, QByteArray> garbled; // commands answered with this line

        int counterSign() const { return referenceDirection == 0 ? 1 : -1; }
        double counter() const { return counterSign() * physical + offset; }
        bool onReferenceSwitch() const { return physical <= 0 && !brokenSwitch; }
        bool onFarSwitch() const { return physical >= length; }
        bool isMoving() const { return run != Run::None; }
    };

    explicit TarnEmulator(const QString &description = QStringLiteral("Dual RS232 B"));
    ~TarnEmulator() override;

    Axis &axis(int index) { return m_axes[index]; }
    const Axis &axis(int index) const { return m_axes[index]; }
    // Place an axis at a physical position with its counter reading `counter` there.
    void place(int axis, double physical, double counter);

    // Every command executed, as "1p2", "*A", in order.
    QStringList frames() const { return m_frames; }
    void clearFrames() { m_frames.clear(); }
    // The commands sent to one controller (0..2), broadcasts ("#*") included, without prefix.
    QStringList commands(int axis) const;

    int status(int axis) const;
    // Lets time pass for the motors (without any traffic).
    void update();

protected:
    void received(const QByteArray &bytes) override;

private:
    void execute(int axis, const QString &command);
    QByteArray apply(int axis, const QString &command);
    void start(int axis);
    void chargeWireTime(int bytes);

    Axis m_axes[3];
    QByteArray m_pending;
    QStringList m_frames;
    qint64 m_lastUpdate = 0;
    double m_wireMicroseconds = 0;
};
