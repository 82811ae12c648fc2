/*
 * Plays the controllers' side of the serial line. received() charges wire time, cuts the byte
 * stream into frames and passes each to execute(), which picks the axes, lets apply() change their
 * state and sends one reply. Nothing moves by itself: update() works out the motion since the
 * previous call from the virtual clock, and runs before each frame so that a command meets the
 * state of its own moment. The three axes share one baud rate, one input buffer and one frame
 * record.
 */
#include "brookemulator.h"

#include "clock.h"

#include <cmath>

namespace {
// Status bits every controller reports besides busy and limit (servo on, in position window).
constexpr int IdleBits = 0x0100 | 0x0008;
constexpr qint64 SwitchDwellMs = 300;

const char *axisPrefix(int axis)
{
    static const char *const names[] = {"X", "Y", "Z", "ALL"};
    return names[axis];
}
} // namespace

BrookEmulator::BrookEmulator(Flavour flavour, const QString &description)
    : DeviceEmulator(description)
    , m_flavour(flavour)
    , m_lastUpdate(Clock::now())
{
}

BrookEmulator::~BrookEmulator() = default;

QStringList BrookEmulator::commands(int axis) const
{
    // Broadcast frames are recorded once under "ALL:", so they are missing from the lists of the
    // single axes that carried them out.
    const QString prefix = QLatin1String(axisPrefix(axis)) + QLatin1Char(':');
    QStringList list;
    for (const QString &f : m_frames)
        if (f.startsWith(prefix))
            list << f.mid(prefix.size());
    return list;
}

void BrookEmulator::chargeWireTime(int bytes)
{
    // Before the port has set a rate, 9600 is assumed.
    const int baud = lineSettings().baudRate > 0 ? lineSettings().baudRate : 9600;
    // A byte is ten bits on the wire with its start and stop bits. At 9600 baud it takes 1041.67
    // microseconds: the clock moves 1 ms and 41.67 stay in the sum, so the fractions of many short
    // frames add up instead of being lost.
    m_wireMicroseconds += bytes * 10.0 * 1e6 / baud;
    const auto ms = static_cast<qint64>(m_wireMicroseconds / 1000);
    if (ms > 0) {
        m_wireMicroseconds -= ms * 1000.0;
        Clock::advance(ms);
    }
}

void BrookEmulator::update()
{
    const qint64 now = Clock::now();
    const double dt = (now - m_lastUpdate) / 1000.0;
    m_lastUpdate = now;
    // Each axis makes at most one homing step per call, however much time has passed. With the
    // default values the switch at -5000 is reached after 500 ms at 10000 counts per second; the
    // zeroing then needs a later call, at least 300 ms after the one that found the switch.
    for (Axis &a : m_axes) {
        switch (a.homing) {
        case Axis::Homing::Seeking:
            if (!a.homingStuck && approach(a.counts, a.switchCounts, a.homingCountsPerSecond * dt)) {
                a.homing = Axis::Homing::OnSwitch;
                a.limitPressed = true;
                a.dwellUntil = now + SwitchDwellMs;
            }
            break;
        case Axis::Homing::OnSwitch:
            if (now >= a.dwellUntil) {
                // The program zeroes the counter at the switch and ends.
                a.counts = 0;
                a.target = 0;
                a.homing = Axis::Homing::Idle;
                a.moving = false;
                a.homed = true;
                a.limitPressed = false;
                a.limitLatched = false;
            }
            break;
        case Axis::Homing::Idle:
            if (a.moving && approach(a.counts, a.target, a.countsPerSecond * dt))
                a.moving = false;
            break;
        }
    }
}

int BrookEmulator::status(int axis) const
{
    // For example, a Brook axis dwelling on its switch is both moving and pressed: 0x0108 | 1 |
    // 0x4000 = 0x4109. A Creek axis gives 0x011C.
    const Axis &a = m_axes[axis];
    int s = IdleBits;
    if (a.moving)
        s |= busyBit();
    if (a.limitLatched || a.limitPressed)
        s |= limitBit();
    return s;
}

void BrookEmulator::received(const QByteArray &bytes)
{
    // Charged before the rate is compared, because bytes nobody understands still occupy the line.
    chargeWireTime(bytes.size());
    // At another baud rate the controllers see only framing errors.
    if (lineSettings().baudRate != m_baudRate)
        return;
    m_pending += bytes;
    for (;;) {
        int start = 0;
        // Only a byte with the top bit set can start a frame, so stray text before it is dropped.
        // The bytes 0x81 "RP" and a space become address 1 with the text "RP". Without the closing
        // space the rest stays in m_pending for the next write.
        while (start < m_pending.size() && static_cast<unsigned char>(m_pending.at(start)) < 0x80)
            ++start;
        m_pending.remove(0, start);
        const int end = m_pending.indexOf(' ');
        if (m_pending.isEmpty() || end < 0)
            return;
        const QByteArray frame = m_pending.left(end + 1);
        m_pending.remove(0, end + 1);
        execute(static_cast<unsigned char>(frame.at(0)) - 0x80, frame);
    }
}

void BrookEmulator::execute(int address, const QByteArray &frame)
{
    update();
    const QString text = QString::fromLatin1(frame.mid(1, frame.size() - 2));
    // Address 0 is the broadcast and gets index 3, the "ALL" entry; addresses 1 to 3 become axes 0
    // to 2.
    const int axis = address == 0 ? 3 : address - 1;
    if (axis < 0 || axis > 3)
        return;
    const QString name = text.section(QLatin1Char('='), 0, 0);

    QList<int> targets;
    for (int i = 0; i < 3; ++i)
        if ((axis == 3 || axis == i) && m_axes[i].present)
            targets << i;
    // With no controller present at the address there is no echo, and the frame is not recorded.
    if (targets.isEmpty())
        return;
    // Muting "P" drops every "P=..." while muting "P=100" drops just that one. A muted frame is
    // neither recorded nor applied. Broadcasts ignore muting.
    if (axis < 3 && (m_axes[axis].muted.contains(name) || m_axes[axis].muted.contains(text)))
        return;

    m_frames << QLatin1String(axisPrefix(axis)) + QLatin1Char(':') + text;
    QByteArray value;
    for (const int i : targets)
        apply(i, text, &value);

    // One echo, even for the broadcast address, then a query's value and CR.
    QByteArray out = frame;
    // "RUN" starts with R but is a command, so it gets the echo alone. A query that apply() does
    // not know is answered with an empty value and CR.
    if (text.startsWith(QLatin1Char('R')) && text != QLatin1String("RUN") && axis < 3) {
        if (m_axes[axis].garbled.contains(name))
            value = m_axes[axis].garbled.value(name);
        out += value + '\r';
    }
    reply(out);
    chargeWireTime(out.size());

    // Compared with the port's rate at the next received() call, so the port has to follow to
    // 38400 to be heard again. One axis switches the rate for all three.
    if (text == QLatin1String("BAUD38400"))
        m_baudRate = 38400;
}

void BrookEmulator::apply(int axis, const QString &command, QByteArray *value)
{
    Axis &a = m_axes[axis];
    const bool brook = m_flavour == Flavour::Brook;
    const QString name = command.section(QLatin1Char('='), 0, 0);
    const QString arg = command.contains(QLatin1Char('=')) ? command.section(QLatin1Char('='), 1) : QString();
    const QString positionQuery = brook ? QStringLiteral("RP") : QStringLiteral("RPA");
    const QString targetName = brook ? QStringLiteral("P") : QStringLiteral("PT");
    const QString velocityName = brook ? QStringLiteral("V") : QStringLiteral("VT");
    const QString accelerationName = brook ? QStringLiteral("A") : QStringLiteral("AT");
    // Controller velocity units: counts per second = value / (scale * micrometres per count).
    const double perUnit = brook ? 1.0 / (3.2212 * 5.0) : 1.0 / (3.2768 * 2.5);

    if (command == QLatin1String("Rh")) {
        *value = a.homed ? "1" : "0";
    } else if (command == QLatin1String("RMODE")) {
        *value = QByteArray(1, a.mode);
    } else if (command == QLatin1String("RW")) {
        *value = QByteArray::number(status(axis));
    } else if (command == positionQuery) {
        *value = QByteArray::number(static_cast<qint64>(std::llround(a.counts)));
    } else if (command == QLatin1String("MP")) {
        a.mode = 'P';
    } else if (name == targetName && !arg.isEmpty()) {
        // Stores the target without moving; "G" starts the move.
        a.target = arg.toDouble();
        a.registers.insert(name, arg);
    } else if (command == QLatin1String("G")) {
        // Ignored while homing runs. A target equal to the present position starts nothing, so the
        // axis never reports busy.
        if (a.homing == Axis::Homing::Idle)
            a.moving = a.target != a.counts;
    } else if (name == velocityName && !arg.isEmpty()) {
        a.lastVelocityValue = arg.toDouble();
        // "V=322120" on a Brook gives 322120 / 16.106 = 20000 counts per second; a Creek needs
        // "VT=163840" for the same. The floor of 1 keeps a zero velocity from making a move that
        // never ends.
        a.countsPerSecond = std::max(1.0, a.lastVelocityValue * perUnit);
        a.registers.insert(name, arg);
    } else if (name == accelerationName && !arg.isEmpty()) {
        a.registers.insert(name, arg);
    } else if (command == QLatin1String("RUN")) {
        a.homing = Axis::Homing::Seeking;
        a.moving = true;
        a.homed = false;
    } else if (command == QLatin1String("S")) {
        // Stops a move and aborts the homing program.
        a.moving = false;
        a.homing = Axis::Homing::Idle;
        a.limitPressed = false;
        // The encoder counts whole steps.
        a.counts = std::round(a.counts);
        // The target follows the rounded position, so a later "G" without a new target does not
        // resume the stopped move.
        a.target = a.counts;
    } else if (command == QLatin1String("ZS")) {
        a.limitLatched = false;
    } else if (command == QLatin1String("F") || command == QLatin1String("MDS")) {
        // Keeps a count of how often the command came, starting at 1, as it has no value to store.
        a.registers.insert(command, QString::number(a.registers.value(command).toInt() + 1));
    } else if (!arg.isEmpty()) {
        // Gains and limits ("KP=", "KL=" ...): kept as sent.
        a.registers.insert(name, arg);
    }
}
