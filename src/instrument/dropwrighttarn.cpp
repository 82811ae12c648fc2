/*
 * Drives one controller per axis with short text commands, reading the reply to each before the
 * next is sent so that replies and commands stay paired. Connecting works out the microns per
 * microstep of each axis from the stage type its controller stores; conversions, moves, velocity
 * and acceleration all rest on that, so they need a successful connect first. A move is converted
 * to counts, clamped to the platen, loaded into the controllers and then started. Checking or
 * assigning stage types works on a separate port and leaves the connection state alone.
 */
#include "dropwrighttarn.h"

#include "config.h"
#include "serialport.h"

#include <QDebug>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <memory>

namespace {
const QString MotorPortDescription = QStringLiteral("Dual RS232 B");
constexpr int AllControllers = 3;
// Full steps; times the microstepping this gives the counts per revolution, such as 32 * 200 =
// 6400.
constexpr int StepsPerRevolution = 200;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. The clamp comes first because
// casting a double that does not fit the integer type is undefined; infinities end at the int
// limits.
qint64 roundedValue(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    return static_cast<qint64>(std::round(std::max(lo, std::min(value, hi))));
}

// The fallback replaces the setting as a whole; axes of the two are never mixed.
Coordinate settingOr(const Config *config, const char *key, const Coordinate &fallback)
{
    const Coordinate value = Coordinate::fromVariant(config->value(QLatin1String(key)));
    return value.isSet() ? value : fallback;
}

// The fewest digits that read back as the same double, so 32.0 is logged as "32".
QString shortest(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

int controllerCount(int axisMask)
{
    return ((axisMask & AxisX) ? 1 : 0) + ((axisMask & AxisY) ? 1 : 0) + ((axisMask & AxisZ) ? 1 : 0);
}
} // namespace

// Registration is a side effect of initializing this static, so no other code has to call it; the
// factory makes a new robot each time.
const QString DropwrightTarn::ModelName = Robot::registerModel(
    QStringLiteral("Dropwright Tarn"), [] { return static_cast<Robot *>(new DropwrightTarn); }, true);

DropwrightTarn::DropwrightTarn(QObject *parent)
    : Robot(parent)
{
}

DropwrightTarn::~DropwrightTarn() = default;

// ---- Protocol ----

QByteArray DropwrightTarn::frame(int axis, const QString &command)
{
    QByteArray bytes("#");
    // Axis 1 with "ZC" becomes "#2ZC" and CR. Any axis outside 0..2 addresses all controllers, not
    // none.
    bytes.append(axis >= 0 && axis < 3 ? static_cast<char>('1' + axis) : '*');
    bytes.append(command.toLatin1());
    bytes.append('\r');
    return bytes;
}

// A null port gives the same empty result as a short write or a missing reply, so callers need to
// test only for empty.
QByteArray DropwrightTarn::query(SerialPort *port, const QByteArray &frame, int byteCount)
{
    if (!port || port->write(frame) < frame.size())
        return QByteArray();
    if (byteCount > 0)
        return port->read(byteCount);
    return port->readUntil('\r').trimmed();
}

QMap<QString, int> DropwrightTarn::readMotorRecord(SerialPort *port, int axis, int record)
{
    // Captures 2 and 3 are the key, a single letter with any colons before it, and its digits. A
    // reply with "p+2P+1" gives p = 2 and P = 1; keys are case-sensitive, a repeated key keeps its
    // last value, and values with a minus sign are not matched.
    static const QRegularExpression entry(QStringLiteral("((\\:*[a-zA-Z])\\+(\\d+))"));
    QMap<QString, int> values;
    const QString reply = QString::fromLatin1(query(port, frame(axis, QStringLiteral("Z%1|").arg(record))));
    QRegularExpressionMatchIterator it = entry.globalMatch(reply);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        values.insert(m.captured(2), m.captured(3).toInt());
    }
    return values;
}

int DropwrightTarn::readStageType(SerialPort *port, int axis)
{
    // No reply, no "P" entry and a stored 0 all come out as 0.
    const int type = readMotorRecord(port, axis, 2).value(QStringLiteral("P"), 0);
    // Only 1 (HIWIN) and 2 (IKO) are stage types we know; anything else is as good as none.
    if (type < 0 || type > 2) {
        qInfo().noquote() << QStringLiteral("%1 motor reports stage type %2, taken as unknown")
                                 .arg(axisName(axis))
                                 .arg(type);
        return 0;
    }
    return type;
}

QByteArray DropwrightTarn::command(int axis, const QString &text)
{
    return query(motorPort(), frame(axis, text));
}

int DropwrightTarn::readStatus(int axis)
{
    // "<n>$" and two more characters come before the status digits.
    const QByteArray reply = command(axis, QStringLiteral("$"));
    // Fewer than five characters means no status digit. The 0 returned is neither a moving nor a
    // limit status, so such an axis counts as standing still.
    if (reply.size() < 5)
        return 0;
    return QString::fromLatin1(reply.mid(4)).toInt();
}

bool DropwrightTarn::readAxisCounts(int axis, double *counts)
{
    // "<n>ZC" comes before the position.
    const QByteArray reply = command(axis, QStringLiteral("ZC"));
    bool ok = false;
    const double value = reply.size() > 3 ? QString::fromLatin1(reply.mid(3)).toDouble(&ok) : 0.0;
    // The text "nan" or "inf" also converts successfully, so the value must be checked for being
    // finite as well.
    if (!ok || !std::isfinite(value)) {
        qWarning().noquote() << QStringLiteral("No valid position from motor %1 (reply \"%2\")")
                                    .arg(axisName(axis), QString::fromLatin1(reply));
        return false;
    }
    // Only a good reading gets here, so readPosition can fall back on these values after a failed
    // one.
    m_lastCounts[axis] = value;
    m_haveCounts[axis] = true;
    *counts = value;
    return true;
}

void DropwrightTarn::resyncPosition(int axis)
{
    // The reply "1ZC-250" leads to the command "D-250" for X.
    const QByteArray reply = command(axis, QStringLiteral("ZC"));
    if (reply.size() <= 3)
        return;
    bool ok = false;
    const int counts = QString::fromLatin1(reply.mid(3)).toInt(&ok);
    // Only a position the controller really reported may be written back to it.
    if (ok)
        command(axis, QStringLiteral("D%1").arg(counts));
}

// ---- Connecting ----

SerialPort *DropwrightTarn::openMotorPort()
{
    SerialPort::Settings settings;
    settings.description = MotorPortDescription;
    settings.baudRate = 115200;
    auto port = std::make_unique<SerialPort>();
    if (!port->open(settings))
        return nullptr;
    qInfo() << "Connected to serial port B @ 115200";
    // The caller owns the port from here on; the stage type methods put it straight into a
    // unique_ptr.
    return port.release();
}

bool DropwrightTarn::initializeMotors()
{
    if (!Robot::initializeMotors())
        return false;

    // These are the values for stage type 1. Axes outside the mask keep them, so the scale
    // computed at the end is filled in for all three axes.
    m_microsteps = Coordinate(32, 32, 32);
    m_micronsPerRevolution = Coordinate(5000, 5000, 1000);
    const Coordinate iko = settingOr(config(), "ikoMpr", Coordinate(5000, 5000, 4000));

    bool missing = false;
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        const QString line = QStringLiteral("Checking motor ") + axisName(axis) + QStringLiteral(": ");
        // Any reply at all proves that the controller is there; its content is not looked at.
        if (command(axis, QStringLiteral("p2")).isEmpty()) {
            qInfo().noquote() << line + QStringLiteral("NO RESPONSE");
            // The loop goes on after a silent controller so that the log shows the state of every
            // axis in the mask before the connect fails.
            missing = true;
            continue;
        }
        int type = readStageType(motorPort(), axis);
        if (type == 0)
            type = 1; // an unassigned stage is driven as a HIWIN one
        if (type == 2) {
            m_microsteps[axis] = 64;
            m_micronsPerRevolution[axis] = iko[axis];
        } else {
            m_microsteps[axis] = 32;
        }
        qInfo().noquote() << line + QStringLiteral("[%1, %2 microsteps, %3 microns-per-revolution] OK")
                                        .arg(stageTypeName(type), shortest(m_microsteps[axis]),
                                             shortest(m_micronsPerRevolution[axis]));

        // The controller must use the same microstepping as the scale computed below, or every
        // count sent or read would stand for another distance.
        command(axis, QStringLiteral("g%1").arg(roundedValue(m_microsteps[axis])));
        command(axis, QStringLiteral(":CL_enable1"));
        command(axis, axis == 0 ? QStringLiteral("d1") : QStringLiteral("d0"));
        if (axis < 2) {
            command(axis, QStringLiteral("q0"));
            command(axis, QStringLiteral("i50"));
        }
        command(axis, QStringLiteral("u400"));
    }
    // Leaving before the scale is computed keeps it unset on a first connect, so moveTo and
    // moveAxis go on refusing to move.
    if (missing) {
        qWarning() << "MOTOR(s) NOT FOUND";
        return false;
    }
    // Type 1 gives 5000 / (32 * 200) = 0.78125 microns per microstep on X and 1000 / 6400 =
    // 0.15625 on Z; type 2 on Z with the default lead gives 4000 / (64 * 200) = 0.3125.
    for (int axis = 0; axis < 3; ++axis)
        m_micronsPerStep[axis] = m_micronsPerRevolution[axis] / (m_microsteps[axis] * StepsPerRevolution);
    return true;
}

// ---- Stage types ----

bool DropwrightTarn::hasUnknownStageType() const
{
    // The check opens a port of its own (it runs on a robot that is not connected); opening
    // changes nothing of this robot.
    std::unique_ptr<SerialPort> port(const_cast<DropwrightTarn *>(this)->openMotorPort());
    // A port that cannot be opened is reported as false, the same as when all types are known.
    if (!port)
        return false;
    bool unknown = false;
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        // A controller that does not answer also reads as 0 and counts as unknown. The loop does
        // not stop at the first one, so each is logged.
        if (readStageType(port.get(), axis) == 0) {
            qInfo().noquote() << QStringLiteral("%1 motor has unknown stage type").arg(axisName(axis));
            unknown = true;
        }
    }
    return unknown;
}

void DropwrightTarn::assignStageType(int axis, int stageType)
{
    if (axis < 0 || axis > 2)
        throw QStringLiteral("No such axis.");
    if (stageType < 0 || stageType > 2)
        throw QStringLiteral("Unknown stage type %1.").arg(stageType);
    // The unique_ptr releases the port on every way out, including the throws below.
    std::unique_ptr<SerialPort> port(openMotorPort());
    if (!port)
        throw QStringLiteral("Could not connect to controller.");
    qInfo().noquote() << QStringLiteral("Assigning stage type '%1' to %2 motor.")
                             .arg(stageTypeName(stageType), axisName(axis));
    qInfo().noquote() << QString::fromLatin1(
        query(port.get(), frame(axis, QStringLiteral("P%1").arg(stageType))));
    // ">2" stores the value into record 2, where the controller keeps it over power cycles.
    qInfo().noquote() << QString::fromLatin1(query(port.get(), frame(axis, QStringLiteral(">2"))));
    // The replies above are only logged; reading the record back is what decides whether the type
    // was kept.
    if (readMotorRecord(port.get(), axis, 2).value(QStringLiteral("P"), 0) != stageType)
        throw QStringLiteral("Motor did not correctly set address.");
}

// ---- Settings, tuning, velocity, acceleration ----

void DropwrightTarn::migrateSettings()
{
    Robot::migrateSettings();
    static const char *const keys[] = {"positionModeIntegralGain",
                                       "positionModeProportionalGain",
                                       "positionModeDerivativeGain",
                                       "cascadingPositionModeIntegralGain",
                                       "cascadingPositionModeProportionalGain",
                                       "cascadingPositionModeDerivativeGain"};
    // Old and new key are the same, so these settings keep their names.
    for (const char *key : keys)
        convertLegacyAxisSetting(QLatin1String(key), QLatin1String(key));
}

void DropwrightTarn::updateTuning()
{
    const Config *cfg = config();
    // Each entry is the configured gain per axis or, when that is not set, the default; the
    // default proportional gain on X goes out as ":CL_KP_s_Z300".
    const Coordinate gains[6] = {
        settingOr(cfg, "positionModeProportionalGain", Coordinate(300, 400, 80)),
        settingOr(cfg, "positionModeIntegralGain", Coordinate(5, 5, 10)),
        settingOr(cfg, "positionModeDerivativeGain", Coordinate(300, 300, 100)),
        settingOr(cfg, "cascadingPositionModeProportionalGain", Coordinate(0, 200, 0)),
        settingOr(cfg, "cascadingPositionModeIntegralGain", Coordinate(0, 0, 0)),
        settingOr(cfg, "cascadingPositionModeDerivativeGain", Coordinate(0, 0, 0)),
    };
    // Entry i is sent with gains[i], so both tables must keep the same order: proportional,
    // integral, derivative, then the same three for the cascading mode.
    static const char *const gainCommands[6] = {":CL_KP_s_Z%1",   ":CL_KI_s_Z%1",   ":CL_KD_s_Z%1",
                                                ":CL_KP_css_Z%1", ":CL_KI_css_Z%1", ":CL_KD_css_Z%1"};
    // The velocity-loop gains are switched off (numerator 0, denominator 0).
    static const char *const fixedCommands[12] = {
        ":CL_KP_v_Z0",   ":CL_KP_v_N0",   ":CL_KI_v_Z0",   ":CL_KI_v_N0",   ":CL_KD_v_Z0",   ":CL_KD_v_N0",
        ":CL_KP_csv_Z0", ":CL_KP_csv_N0", ":CL_KI_csv_Z0", ":CL_KI_csv_N0", ":CL_KD_csv_Z0", ":CL_KD_csv_N0"};

    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        for (int i = 0; i < 6; ++i)
            command(axis, QString::fromLatin1(gainCommands[i]).arg(roundedValue(gains[i][axis])));
    }
    // A second pass, so the position gains have gone to every axis in the mask before the first
    // velocity-loop command is sent.
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        for (const char *text : fixedCommands)
            command(axis, QLatin1String(text));
    }
}

void DropwrightTarn::setAxisVelocity(double value, int axis)
{
    // No controller behind an axis outside the mask; before connecting there is no scale.
    if (axis < 0 || axis > 2 || !(axisMask() & (1 << axis)) || !m_microsteps.isSet() || !std::isfinite(value))
        return;
    const double micronsPerMicrostep =
        m_micronsPerRevolution[axis] / (m_microsteps[axis] * StepsPerRevolution);
    // At 0.78125 microns per microstep, a velocity of 100000 becomes 128000 microsteps, sent as
    // "o128000".
    command(axis, QStringLiteral("o%1").arg(roundedValue(value / micronsPerMicrostep)));
}

void DropwrightTarn::setAxisAcceleration(double value, int axis)
{
    if (axis < 0 || axis > 2 || !(axisMask() & (1 << axis)) || !m_microsteps.isSet() || !std::isfinite(value))
        return;
    const double micronsPerMicrostep =
        m_micronsPerRevolution[axis] / (m_microsteps[axis] * StepsPerRevolution);
    // At 0.78125 microns per microstep, a value of 78.125 is 100 steps, and (3000 / 111.7)^2 =
    // 721.3 is sent as "b721". The added 11.7 keeps the divisor above zero at 0 steps, where the
    // ramp is about 65746.
    const double steps = value / micronsPerMicrostep;
    // The controller takes a ramp value: larger for gentler ramps, 200 the steepest we send.
    const double ramp = std::pow(3000.0 / (steps + 11.7), 2);
    // The floor of 200 takes over from about 200.4 steps upwards; 1000 steps would give only 8.8.
    command(axis, QStringLiteral("b%1").arg(roundedValue(std::max(ramp, 200.0))));
}

// ---- Geometry and conversions ----

Coordinate DropwrightTarn::defaultHomePosition() const
{
    const BoundingBox box = platenBounds();
    // With no platen extent the result is an unset coordinate rather than a position of 0.
    return box.isEmpty() ? Coordinate() : box.min;
}

double DropwrightTarn::resolution() const
{
    // Microsteps per micron, taken from Z alone: 0.15625 microns per step gives 6.4. Until the
    // scale is known it is 1.0, which also avoids a division by zero.
    return m_micronsPerStep.isSet() && m_micronsPerStep.z > 0 ? 1.0 / m_micronsPerStep.z : 1.0;
}

Coordinate DropwrightTarn::travel() const
{
    // Measured from world 0 to the platen's maximum, not from its minimum. A maximum Z of 100000
    // microns at 0.15625 gives 640000 counts.
    const BoundingBox box = platenBounds();
    if (box.isEmpty() || !m_micronsPerStep.isSet())
        return Coordinate(0, 0, 0);
    return Coordinate(box.max.x / m_micronsPerStep.x, box.max.y / m_micronsPerStep.y,
                      box.max.z / m_micronsPerStep.z);
}

double DropwrightTarn::worldToMotor(double value, int axis) const
{
    const Coordinate h = homePositionOffset();
    const Coordinate &u = m_micronsPerStep;
    switch (axis) {
    // With an offset of 1000 and a value of 4000, X at 0.78125 gives 5000 / 0.78125 = 6400 counts;
    // the same numbers on Y give -6400.
    case 0:
        return (h.x + value) / u.x;
    case 1:
        // Motor Y runs against world Y.
        return -((h.y + value) / u.y);
    // With a travel of 640000 counts, offset plus value of 0 gives 640000, and 100000 microns at
    // 0.15625 gives 0.
    case 2:
        // Motor Z counts down from the top of travel.
        return travel().z - (h.z + value) / u.z;
    default:
        return value;
    }
}

// The inverse of worldToMotor, axis by axis. A sign or offset changed in only one of them would
// make the position read back differ from the one commanded.
double DropwrightTarn::motorToWorld(double value, int axis) const
{
    const Coordinate h = homePositionOffset();
    const Coordinate &u = m_micronsPerStep;
    switch (axis) {
    case 0:
        return value * u.x - h.x;
    case 1:
        return -value * u.y - h.y;
    case 2:
        return (travel().z - value) * u.z - h.z;
    default:
        return value;
    }
}

// ---- Moves, position, status ----

void DropwrightTarn::moveTo(const Coordinate &target, int mask)
{
    if (!m_micronsPerStep.isSet()) {
        qWarning() << "Move refused: the motors are not connected";
        return;
    }
    // The clamp works on motor counts, so the conversion has to come first.
    const Coordinate m = clampToPlaten(toMotor(target));
    if (!m.isSet())
        return; // no valid target (the clamp said why)
    // Reached only with an accepted target, so a refused move does not count as begun.
    beginMoving();
    // All targets are loaded before any axis is started; loading alone sets nothing in motion.
    const int axes = axisMask() & mask;
    for (int axis = 0; axis < 3; ++axis)
        if (axes & (1 << axis))
            command(axis, QStringLiteral("s%1").arg(roundedValue(m[axis])));
    // The broadcast start is used only when all axes were asked for. For a partial mask it would
    // also start the axes left out, so those moves start one controller at a time.
    if (mask == AxisAll) {
        // One start for every controller; each of them answers with a line of its own, and all
        // of those lines must be read so that the next reply read is the next command's.
        SerialPort *port = motorPort();
        const QByteArray f = frame(AllControllers, QStringLiteral("A"));
        // With two controllers in the mask two lines are read. The first empty one ends the loop,
        // so a silent line is not waited for again.
        if (port && port->write(f) == f.size())
            for (int i = controllerCount(axisMask()); i > 0; --i)
                if (port->readUntil('\r').isEmpty())
                    break;
    } else {
        for (int axis = 0; axis < 3; ++axis)
            if (axes & (1 << axis))
                command(axis, QStringLiteral("A"));
    }
}

void DropwrightTarn::moveAxis(int axis, double motorValue)
{
    if (axis < 0 || axis > 2 || !m_micronsPerStep.isSet())
        return;
    // The value is already in motor counts here, unlike the world target of moveTo, so it is
    // clamped without conversion.
    const double value = clampAxisToPlaten(motorValue, axis);
    // Without this check roundedValue would turn NaN into 0 and the axis would be sent to count 0.
    if (std::isnan(value))
        return;
    beginMoving();
    command(axis, QStringLiteral("s%1").arg(roundedValue(value)));
    command(axis, QStringLiteral("A"));
}

Coordinate DropwrightTarn::readPosition()
{
    // An axis outside the mask, or one that has never been read, stays at 0 counts; on Z that is
    // the top of travel, not world 0.
    Coordinate counts(0, 0, 0);
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        double value = 0;
        // A failed read keeps the last position the controller reported rather than 0.
        if (readAxisCounts(axis, &value))
            counts[axis] = value;
        else if (m_haveCounts[axis])
            counts[axis] = m_lastCounts[axis];
    }
    return toWorld(counts);
}

int DropwrightTarn::movingAxes(int mask, bool ignoreLimits)
{
    if (mask == 0)
        return 0;
    int result = 0;
    const int axes = axisMask() & mask;
    for (int axis = 0; axis < 3; ++axis) {
        const int bit = 1 << axis;
        if (!(axes & bit))
            continue;
        const int s = readStatus(axis);
        if (isMovingStatus(s))
            result |= bit;
        // One limit ends the whole poll: the moves are cancelled, axes already found moving are
        // dropped from the result and later ones are not asked, so the caller sees nothing moving.
        if (isLimitStatus(s) && !ignoreLimits) {
            cancelMoves();
            // Done after the cancel, so that the position is not read and written back while the
            // moves are still wanted.
            resyncPosition(axis);
            qWarning().noquote() << QStringLiteral("Hit limit on motor ") + axisName(axis) +
                                        QStringLiteral(". Attempting recovery.");
            return 0;
        }
    }
    return result;
}

void DropwrightTarn::stopMotors()
{
    const int mask = axisMask();
    // Each controller is addressed by itself and its one reply read; a broadcast would leave
    // further lines waiting to be taken for later replies.
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis))
            command(axis, QStringLiteral("S"));
}

bool DropwrightTarn::needsHoming()
{
    const int mask = axisMask();
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mask & (1 << axis)))
            continue;
        // For X this is "1:is_referenced+1". Anything else, silence included, asks for homing, and
        // the first such axis settles the answer.
        const QByteArray expected = QByteArray::number(axis + 1) + ":is_referenced+1";
        if (command(axis, QStringLiteral(":is_referenced")) != expected)
            return true;
    }
    return false;
}
