#pragma once
// An emulated Brook-family motor line ("Dual RS232 B"): up to three servo controllers, addressed
// by 0x81 X, 0x82 Y, 0x83 Z (0x80 all). Each echoes every byte of a frame sent to it, answers a
// query ("R...") with its echo, the value and CR, starts at 9600 baud and hears nothing at any
// other rate until "BAUD38400". Each keeps its motor counts; moves and the stored homing program
// ("RUN") advance with the Clock, which the line moves on by the wire time of every byte.

#include "deviceemulator.h"

#include <QMap>
#include <QSet>
#include <QStringList>

class BrookEmulator : public DeviceEmulator
{
public:
    // Brook: "RP", "P=", "V=", "A=", status bits busy 1 / limit 0x4000. Creek (and Fjord): "RPA",
    // "PT=", "VT=", "AT=", busy 4 / limit 16.
    enum class Flavour { Brook, Creek };

    struct Axis
    {
        bool present = true;
        double counts = 0;   // the controller's position counter
        double target = 0;   // last target command
        bool moving = false; // a move or the homing program runs
        double countsPerSecond = 20000;
        double lastVelocityValue = 0; // the raw "V="/"VT=" value
        char mode = 'P';              // 'P' position, '7' contouring
        bool homed = false;
        bool limitLatched = false; // cleared by "ZS"
        bool limitPressed = false; // a switch held: the limit bit stays
        // Homing program: seek the switch (at switchCounts), dwell on it, then zero there.
        enum class Homing { Idle, Seeking, OnSwitch } homing = Homing::Idle;
        double switchCounts = -5000;
        double homingCountsPerSecond = 10000;
        qint64 dwellUntil = 0;
        bool homingStuck = false;          // the switch never triggers: the program runs for ever
        QMap<QString, QString> registers;  // last value of each setting ("KP", "VT", ...)
        QSet<QString> muted;               // commands answered with nothing, not even the echo
        QMap<QString, QByteArray> garbled; // queries answered with this value
    };

    explicit BrookEmulator(Flavour flavour, const QString &description = QStringLiteral("Dual RS232 B"));
    ~BrookEmulator() override;

    Flavour flavour() const { return m_flavour; }
    Axis &axis(int index) { return m_axes[index]; }
    const Axis &axis(int index) const { return m_axes[index]; }
    // The controllers' own baud rate (9600 after power-on).
    int baudRate() const { return m_baudRate; }
    void setBaudRate(int baud) { m_baudRate = baud; }

    // Every frame executed, as "X:PT=100" ("ALL:S" for 0x80), in order.
    QStringList frames() const { return m_frames; }
    void clearFrames() { m_frames.clear(); }
    // The frames of one axis (0..2) or of the broadcast address (3), without the prefix.
    QStringList commands(int axis) const;

    // Lets time pass for the motors (without any traffic).
    void update();

    int busyBit() const { return m_flavour == Flavour::Brook ? 1 : 4; }
    int limitBit() const { return m_flavour == Flavour::Brook ? 0x4000 : 16; }

protected:
    void received(const QByteArray &bytes) override;

private:
    void execute(int address, const QByteArray &frame);
    void apply(int axis, const QString &command, QByteArray *value);
    int status(int axis) const;
    void chargeWireTime(int bytes);

    Flavour m_flavour;
    Axis m_axes[3];
    int m_baudRate = 9600;
    QByteArray m_pending;
    QStringList m_frames;
    qint64 m_lastUpdate = 0;
    double m_wireMicroseconds = 0;
};
