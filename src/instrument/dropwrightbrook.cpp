#include "dropwrightbrook.h"

#include "clock.h"
#include "config.h"
#include "progress.h"
#include "serialport.h"

#include <QDebug>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

namespace {
const QString MotorPortDescription = QStringLiteral("Dual RS232 B");
constexpr int AllControllers = 3;

// Legacy per-axis keys ("<key>ForX" ...) that become Coordinates of the same name.
const char *const TuningKeys[] = {"proportionalGain", "integralGain",        "derivativeGain",
                                  "integralLimit",    "velocityFeedforward", "accelerationFeedforward"};

// The part of a trimmed reply after the first blank that follows the address byte.
QByteArray afterFirstSpace(const QByteArray &reply)
{
    const int space = reply.indexOf(' ', 1);
    return space < 0 ? QByteArray() : reply.mid(space + 1);
}

// A reply as log text: the address byte and other control bytes in hex.
QString printable(const QByteArray &bytes)
{
    QString text;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f)
            text += QLatin1Char(c);
        else
            text += QStringLiteral("<%1>").arg(u, 2, 16, QLatin1Char('0'));
    }
    return text;
}

Coordinate tuningValue(const Config *config, const char *key, const Coordinate &fallback)
{
    const Coordinate value = Coordinate::fromVariant(config->value(QLatin1String(key)));
    return value.isSet() ? value : fallback;
}
} // namespace

const QString DropwrightBrook::ModelName = Robot::registerModel(
    QStringLiteral("Dropwright Brook"), [] { return static_cast<Robot *>(new DropwrightBrook); }, false);

DropwrightBrook::DropwrightBrook(QObject *parent)
    : Robot(parent)
{
}

DropwrightBrook::~DropwrightBrook() = default;

// ---- Protocol ----

QByteArray DropwrightBrook::frame(int axis, const QString &command)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(axis >= 0 && axis < 3 ? 0x81 + axis : 0x80));
    bytes.append(command.toLatin1());
    bytes.append(' ');
    return bytes;
}

bool DropwrightBrook::writeAndCheckEcho(SerialPort *port, const QByteArray &frame, int timeoutMs)
{
    if (!port)
        return false;
    if (port->write(frame) < frame.size())
        return false;
    return port->read(frame.size(), timeoutMs) == frame;
}

QByteArray DropwrightBrook::writeAndGetResult(SerialPort *port, const QByteArray &frame)
{
    if (!port || port->write(frame) < frame.size())
        return QByteArray();
    const QByteArray reply = port->readUntil('\r');
    if (reply.isEmpty()) {
        qDebug() << "writeAndGetResult: NO RESULT";
        return QByteArray();
    }
    return afterFirstSpace(reply.trimmed());
}

void DropwrightBrook::runProgram(SerialPort *port, int axis)
{
    if (!port)
        return;
    const QByteArray f = frame(axis, QStringLiteral("RUN"));
    if (port->write(f) == f.size())
        port->read(f.size());
}

qint64 DropwrightBrook::rounded(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<qint64>(std::round(std::max(lo, std::min(value, hi))));
}

bool DropwrightBrook::send(int axis, const QString &command)
{
    return writeAndCheckEcho(motorPort(), frame(axis, command));
}

// ---- Family constants ----

QString DropwrightBrook::positionCommand() const
{
    return QStringLiteral("RP");
}

QString DropwrightBrook::targetCommand() const
{
    return QStringLiteral("P");
}

int DropwrightBrook::limitBit() const
{
    return 0x4000;
}

int DropwrightBrook::busyBit() const
{
    return 1;
}

DropwrightBrook::Scaling DropwrightBrook::velocityScaling() const
{
    return {QStringLiteral("V="), 3.2212, 100};
}

DropwrightBrook::Scaling DropwrightBrook::accelerationScaling() const
{
    return {QStringLiteral("A="), 0.000791, 10};
}

double DropwrightBrook::resolution() const
{
    return 5.0;
}

Coordinate DropwrightBrook::travel() const
{
    return Coordinate(62200, 60800, 20800);
}

Coordinate DropwrightBrook::defaultHomePosition() const
{
    const BoundingBox box = platenBounds();
    return box.isEmpty() ? Coordinate() : box.min;
}

void DropwrightBrook::migrateSettings()
{
    Robot::migrateSettings();
    for (const char *key : TuningKeys)
        convertLegacyAxisSetting(QLatin1String(key), QLatin1String(key));
}

// ---- Connecting ----

SerialPort *DropwrightBrook::openMotorPort()
{
    SerialPort::Settings settings;
    settings.description = MotorPortDescription;
    settings.baudRate = 9600;
    auto port = std::make_unique<SerialPort>();
    if (!port->open(settings))
        return nullptr;

    qDebug() << "Initializing motor port...";
    // Controllers that echo at 9600 baud have just been powered on: switch them all to 38400.
    // Controllers already at 38400 cannot hear this probe and stay as they are.
    if (writeAndCheckEcho(port.get(), frame(0, QStringLiteral("Rh")), 100))
        writeAndCheckEcho(port.get(), frame(AllControllers, QStringLiteral("BAUD38400")));

    // The channel is held by one opener: close it before opening it at the new rate.
    port.reset();
    settings.baudRate = 38400;
    port = std::make_unique<SerialPort>();
    if (!port->open(settings))
        return nullptr;
    qInfo() << "Connected to serial port B @ 38400";

    bool missing = false;
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        const QByteArray f = frame(axis, QStringLiteral("RMODE"));
        const QByteArray reply = port->write(f) == f.size() ? port->readUntil('\r') : QByteArray();
        qInfo().noquote() << QStringLiteral("RMODE result: ") + printable(reply.trimmed());
        if (reply.isEmpty()) {
            missing = true;
            continue;
        }
        // The reply starts with the echo of the whole frame (address byte and closing blank
        // included); the mode character is the first one after it.
        const QByteArray mode =
            (reply.startsWith(f) ? reply.mid(f.size()) : afterFirstSpace(reply)).trimmed();
        if (!mode.isEmpty() && mode.at(0) == '7') {
            qInfo().noquote() << QStringLiteral("Stuck in contouring mode in ") + axisName(axis);
            writeAndCheckEcho(port.get(), frame(axis, QStringLiteral("MP")));
        }
    }
    if (missing) {
        qWarning() << "Motor(s) not found";
        return nullptr;
    }
    return port.release();
}

// ---- Tuning, velocity, acceleration ----

void DropwrightBrook::updateTuning()
{
    qInfo() << "Updating motor tuning parameters";
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis))
            send(axis, QStringLiteral("ZS"));

    const Config *cfg = config();
    const Coordinate kp = tuningValue(cfg, "proportionalGain", Coordinate(16000, 15000, 14000));
    const Coordinate ki = tuningValue(cfg, "integralGain", Coordinate(2000, 2000, 5000));
    const Coordinate kd = tuningValue(cfg, "derivativeGain", Coordinate(15000, 15000, 17000));
    const Coordinate kl = tuningValue(cfg, "integralLimit", Coordinate(5000, 8000, 10000));
    const Coordinate kv = tuningValue(cfg, "velocityFeedforward", Coordinate(30000, 35000, 40000));

    const auto sendValue = [this](int axis, const char *key, const QString &command, double value) {
        qInfo() << axisName(axis) << key << value;
        send(axis, command.arg(rounded(value)));
    };

    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        sendValue(axis, ":KP=", QStringLiteral("KP=%1"), kp[axis]);
        sendValue(axis, ":KI=", QStringLiteral("KI=%1"), ki[axis]);
        sendValue(axis, ":KD=", QStringLiteral("KD=%1"), kd[axis]);
        sendValue(axis, ":KV=", QStringLiteral("KV=%1"), kv[axis]);
        // The acceleration feed-forward is always off.
        sendValue(axis, ":KA=", QStringLiteral("KA=%1"), 0);
        qInfo() << axisName(axis) << ":F";
        send(axis, QStringLiteral("F"));
    }

    // The integral limit is raised in three steps so that the loop does not wind up while the
    // new gains settle.
    const double stages[2] = {50, 200};
    for (const double limit : stages) {
        Clock::sleepSeconds(m_tuningDelay);
        for (int axis = 0; axis < 3; ++axis)
            if (mask & (1 << axis))
                sendValue(axis, ":KL=", QStringLiteral("KL=%1"), limit);
    }
    Clock::sleepSeconds(m_tuningDelay);
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis))
            sendValue(axis, ":KL=", QStringLiteral("KL=%1"), kl[axis]);
}

void DropwrightBrook::setAxisVelocity(double value, int axis)
{
    if (axis < 0 || axis > 2 || !std::isfinite(value))
        return;
    const Scaling s = velocityScaling();
    const qint64 n = std::max<qint64>(rounded(value * s.scale), s.minimum);
    send(axis, s.command + QString::number(n));
}

void DropwrightBrook::setAxisAcceleration(double value, int axis)
{
    if (axis < 0 || axis > 2 || !std::isfinite(value))
        return;
    const Scaling s = accelerationScaling();
    const qint64 n = std::max<qint64>(rounded(value * s.scale), s.minimum);
    send(axis, s.command + QString::number(n));
}

// ---- Moves, position, status ----

void DropwrightBrook::moveTo(const Coordinate &target, int mask)
{
    const Coordinate m = clampToPlaten(toMotor(target));
    if (!m.isSet())
        return; // no valid target (the clamp said why)
    beginMoving();
    const int axes = axisMask() & mask;
    // Z first, so that a lift starts before the travel.
    for (int axis = 2; axis >= 0; --axis)
        if (axes & (1 << axis))
            send(axis,
                 QStringLiteral("%1=%2").arg(targetCommand()).arg(Coordinate::truncated(m[axis] + 0.5)));
    for (int axis = 2; axis >= 0; --axis)
        if (axes & (1 << axis))
            send(axis, QStringLiteral("G"));
}

void DropwrightBrook::moveAxis(int axis, double motorValue)
{
    if (axis < 0 || axis > 2 || !(axisMask() & (1 << axis)))
        return;
    const double value = clampAxisToPlaten(motorValue, axis);
    if (std::isnan(value))
        return;
    beginMoving();
    send(axis, QStringLiteral("%1=%2").arg(targetCommand()).arg(Coordinate::truncated(value + 0.5)));
    send(axis, QStringLiteral("G"));
}

bool DropwrightBrook::readAxisCounts(int axis, double *counts)
{
    const QByteArray reply = writeAndGetResult(motorPort(), frame(axis, positionCommand()));
    bool ok = false;
    const double value = QString::fromLatin1(reply).toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        qWarning().noquote() << QStringLiteral("No valid position from motor %1 (reply \"%2\")")
                                    .arg(axisName(axis), printable(reply));
        return false;
    }
    m_lastCounts[axis] = value;
    m_haveCounts[axis] = true;
    *counts = value;
    return true;
}

Coordinate DropwrightBrook::readPosition()
{
    Coordinate counts(0, 0, 0);
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        double value = 0;
        // A failed read keeps the last counts the controller reported rather than 0, which
        // would be taken for a real position (and, by a stop, for a target).
        if (readAxisCounts(axis, &value))
            counts[axis] = value;
        else if (m_haveCounts[axis])
            counts[axis] = m_lastCounts[axis];
    }
    return toWorld(counts);
}

int DropwrightBrook::movingAxes(int mask, bool ignoreLimits)
{
    static const QByteArray statusFrames[3] = {frame(0, QStringLiteral("RW")), frame(1, QStringLiteral("RW")),
                                               frame(2, QStringLiteral("RW"))};
    const auto status = [this](int axis) {
        return QString::fromLatin1(writeAndGetResult(motorPort(), statusFrames[axis])).toInt(nullptr, 10);
    };

    int result = 0;
    const int axes = axisMask() & mask;
    for (int axis = 0; axis < 3; ++axis) {
        const int bit = 1 << axis;
        if (!(axes & bit))
            continue;
        const int s = status(axis);
        if ((s & limitBit()) && !ignoreLimits) {
            qWarning().noquote() << QStringLiteral("Hit limit on motor ") + axisName(axis) +
                                        QStringLiteral(". Attempting recovery.");
            send(axis, QStringLiteral("ZS"));
            if (status(axis) & limitBit()) {
                cancelMoves();
                return 0;
            }
        }
        if (s & busyBit())
            result |= bit;
    }
    return result;
}

bool DropwrightBrook::needsHoming()
{
    const int axis = axisMask() == AxisZ ? 2 : 0;
    bool ok = false;
    const int homed =
        QString::fromLatin1(writeAndGetResult(motorPort(), frame(axis, QStringLiteral("Rh")))).toInt(&ok);
    return !(ok && homed == 1);
}

void DropwrightBrook::stopMotors()
{
    const int mask = axisMask();
    send(mask == AxisZ ? 2 : AllControllers, QStringLiteral("S"));

    // Every controller's target becomes where it stopped, so that no later "G" resumes the
    // interrupted move. An axis whose position could not be read keeps its target: a guessed
    // position must never become one.
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        double counts = 0;
        if (!readAxisCounts(axis, &counts)) {
            qWarning().noquote() << QStringLiteral(
                                        "Stop: motor %1 left where it stopped (no position to set as its "
                                        "target)")
                                        .arg(axisName(axis));
            continue;
        }
        moveAxis(axis, worldToMotor(motorToWorld(counts, axis), axis));
    }
    if (mask & AxisZ)
        send(2, QStringLiteral("ZS"));
}

// ---- Homing ----

double DropwrightBrook::homingTimeout(int mask) const
{
    // The controllers run their own homing program at its own speed; "homingVelocity" (um/s,
    // per axis) names it, else the manual velocity stands in for it.
    Coordinate speed = Coordinate::fromVariant(property(QStringLiteral("homingVelocity")));
    if (!speed.isSet())
        speed = velocity(ManualMode);
    const BoundingBox box = platenBounds();
    double longest = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        const double extent =
            box.isEmpty() ? std::abs(travel()[axis] * resolution()) : box.max[axis] - box.min[axis];
        const double v = speed.isSet() && speed[axis] > 0 ? speed[axis] : 1000.0;
        longest = std::max(longest, extent / v);
    }
    return 2 * longest + 10;
}

bool DropwrightBrook::waitForHoming(int mask, Progress *progress)
{
    if (!mask)
        return true;
    const double limit = homingTimeout(mask);
    if (waitForAxes(mask, true, limit, progress))
        return true;
    if (progress && progress->cancelled())
        qWarning() << "Homing cancelled; motors stopped.";
    else
        qWarning().noquote() << QStringLiteral(
                                    "Homing failed: the %1 axis did not finish within %2 s; motors stopped.")
                                    .arg(Coordinate::axisName(mask))
                                    .arg(limit);
    return false;
}

bool DropwrightBrook::homeAxes(Progress *progress)
{
    const auto stage = [progress](const char *text, int value) {
        if (!progress)
            return true;
        progress->setText(QLatin1String(text));
        progress->setProgress(value, 3);
        if (progress->cancelled()) {
            qWarning() << "Homing cancelled; motors stopped.";
            return false;
        }
        return true;
    };

    SerialPort *port = motorPort();
    const int mask = axisMask();
    if (mask & AxisZ) {
        if (!stage("Resetting Z Axis...", 0))
            return false;
        runProgram(port, 2);
        Clock::sleepSeconds(m_resetDelay);
        if (!waitForHoming(AxisZ, progress))
            return false;
    }
    // X and Y home together.
    if (mask & AxisX) {
        if (!stage("Resetting X Axis...", 1))
            return false;
        runProgram(port, 0);
    }
    if (mask & AxisY) {
        if (!stage("Resetting Y Axis...", 2))
            return false;
        runProgram(port, 1);
        Clock::sleepSeconds(m_resetDelay);
    }
    if (!waitForHoming(mask & AxisXY, progress))
        return false;
    if (!stage("Updating tuning parameters...", 3))
        return false;
    updateTuning();
    setMotionMode(ManualMode);
    return true;
}

void DropwrightBrook::home(Progress *progress)
{
    // Moves planned before homing would start from a position that homing invalidates.
    if (!moveQueue().isEmpty())
        cancelMoves();
    // While a homing program runs, its switch reads as a limit: a poll in between would
    // "recover" from it and stop every controller. No poll runs until homing is over.
    QTimer *timer = pollTimer();
    const bool wasPolling = timer->isActive();
    timer->stop();

    const bool homed = homeAxes(progress);
    if (!homed) {
        // Only stop: the counters mean nothing after an interrupted run, so no target is set.
        send(axisMask() == AxisZ ? 2 : AllControllers, QStringLiteral("S"));
    }
    if ((homed || wasPolling) && !timer->isActive() && motionMode() != PrintingMode)
        timer->start();
}

// ---- Conversions ----

double DropwrightBrook::worldToMotor(double value, int axis) const
{
    const Coordinate h = homePositionOffset();
    const double r = resolution();
    switch (axis) {
    case 0:
        return (h.x + value) / r;
    case 1:
        // Motor Y runs against world Y.
        return -((h.y + value) / r);
    case 2:
        // Motor Z counts down from the top of travel.
        return travel().z - (h.z + value) / r;
    default:
        return value;
    }
}

double DropwrightBrook::motorToWorld(double value, int axis) const
{
    const Coordinate h = homePositionOffset();
    const double r = resolution();
    switch (axis) {
    case 0:
        return value * r - h.x;
    case 1:
        return -value * r - h.y;
    case 2:
        return r * (travel().z - value) - h.z;
    default:
        return value;
    }
}
