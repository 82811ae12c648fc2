/*
 * Cuts frames out of the incoming bytes, runs each command on the addressed axes and queues one
 * reply line per answering axis. Motion is worked out lazily: update() moves running axes by the
 * Clock time since its last call, and execute() calls it before applying a command. Traffic in
 * both directions advances the Clock, which is what lets a polling loop see progress. start()
 * turns the stored mode, direction and target into a run that later updates carry out.
 */
#include "tarnemulator.h"

#include "clock.h"

#include <cmath>

namespace {
constexpr int LineBaud = 115200;

// The command's name: what comes before its numeric argument.
QString commandName(const QString &command)
{
    // Strips digits and minus signs from the end: "s-500" gives "s", while "Z2|" ends in another
    // character and stays whole.
    int end = command.size();
    while (end > 0 && (command.at(end - 1).isDigit() || command.at(end - 1) == QLatin1Char('-')))
        --end;
    return command.left(end);
}
} // namespace

TarnEmulator::TarnEmulator(const QString &description)
    : DeviceEmulator(description)
    , m_lastUpdate(Clock::now())
{
    // Y's reference switch lies the other way round from X's and Z's.
    m_axes[1].referenceDirection = 1;
}

TarnEmulator::~TarnEmulator() = default;

void TarnEmulator::place(int axis, double physical, double counter)
{
    update();
    Axis &a = m_axes[axis];
    a.physical = physical;
    // Solves the counter equation for the offset: on Y, whose sign is -1, physical 50000 with
    // counter 1000 gives 51000. The target is set to the same counter, so starting an absolute
    // move right away goes nowhere.
    a.offset = counter - a.counterSign() * physical;
    a.target = counter;
    a.run = Run::None;
}

QStringList TarnEmulator::commands(int axis) const
{
    const QString own = QString::number(axis + 1);
    QStringList list;
    for (const QString &f : m_frames)
        if (f.startsWith(own) || f.startsWith(QLatin1Char('*')))
            list << f.mid(1);
    return list;
}

void TarnEmulator::chargeWireTime(int bytes)
{
    const int baud = lineSettings().baudRate > 0 ? lineSettings().baudRate : LineBaud;
    // Ten bit times per byte: 12 bytes at 115200 baud take about 1041.7 microseconds. The clock
    // advances by 1 ms and the remaining 41.7 carry over, as short commands would otherwise cost
    // nothing.
    m_wireMicroseconds += bytes * 10.0 * 1e6 / baud;
    const auto ms = static_cast<qint64>(m_wireMicroseconds / 1000);
    if (ms > 0) {
        m_wireMicroseconds -= ms * 1000.0;
        Clock::advance(ms);
    }
}

int TarnEmulator::status(int axis) const
{
    const Axis &a = m_axes[axis];
    // The order matters: motion hides a latched switch, and a latched switch hides a counter at
    // zero.
    if (a.isMoving())
        return 160;
    if (a.switchLatched)
        return 165;
    return std::llround(a.counter()) == 0 ? 163 : 161;
}

void TarnEmulator::update()
{
    const qint64 now = Clock::now();
    const double dt = (now - m_lastUpdate) / 1000.0;
    m_lastUpdate = now;
    for (Axis &a : m_axes) {
        if (!a.isMoving())
            continue;
        // The sign of the velocity is ignored, as the goal gives the direction. At 20000
        // microsteps per second, 50 ms allow a step of 1000.
        const double step = std::abs(a.velocity) * dt;
        const auto stopOnSwitch = [&a](bool reference) {
            a.run = Run::None;
            a.switchLatched = true;
            if (reference)
                a.referenced = true;
        };
        switch (a.run) {
        case Run::Position: {
            // A move that would leave the switches' span stops on the switch it meets.
            const double low = a.brokenSwitch ? -a.overtravel : 0.0;
            // With length 400000, a goal of 450000 is cut to 400000 and latches the switch. An
            // axis already beyond a switch stops where it stands if sent further out, but may move
            // back.
            double goal = a.runGoal;
            bool hitsSwitch = false;
            if (goal < low && goal < a.physical) {
                goal = std::min(a.physical, low);
                hitsSwitch = true;
            } else if (goal > a.length && goal > a.physical) {
                goal = std::max(a.physical, a.length);
                hitsSwitch = true;
            }
            if (approach(a.physical, goal, step)) {
                if (hitsSwitch)
                    stopOnSwitch(false);
                else
                    a.run = Run::None;
            }
            break;
        }
        case Run::Reference:
            // Only a run that closes the reference switch marks the axis referenced. With a broken
            // switch the run stays active at the hard stop, so the axis keeps reporting motion
            // until another command ends it.
            if (a.runSign < 0) {
                const double goal = a.brokenSwitch ? -a.overtravel : std::min(a.physical, 0.0);
                if (approach(a.physical, goal, step) && !a.brokenSwitch)
                    stopOnSwitch(true);
            } else if (approach(a.physical, std::max(a.physical, a.length), step)) {
                stopOnSwitch(false);
            }
            break;
        case Run::Leave:
            if (approach(a.physical, a.runGoal, step) && !a.pushing)
                a.run = Run::None;
            break;
        case Run::None:
            break;
        }
    }
}

void TarnEmulator::start(int axis)
{
    Axis &a = m_axes[axis];
    a.switchLatched = false;
    // Negative means towards the reference switch: direction 0 on X, but direction 1 on Y.
    const int sign = a.direction == a.referenceDirection ? -1 : 1;
    a.runSign = sign;
    a.pushing = false;
    switch (a.mode) {
    case 2:
        // The target is in counter units and the run in physical ones, so the offset comes off
        // before the sign is applied.
        a.runGoal = (a.target - a.offset) * a.counterSign();
        a.run = a.runGoal == a.physical ? Run::None : Run::Position;
        break;
    case 4:
        a.run = Run::Reference;
        break;
    case 3:
        // Runs off the switch the axis stands on; towards that switch it only pushes.
        if (a.onReferenceSwitch()) {
            a.run = Run::Leave;
            a.pushing = sign < 0;
            // By default the run away from the switch ends 100 microsteps inside the travel, and
            // the push into it aims 2000 beyond.
            a.runGoal = sign < 0 ? -a.overtravel : a.releaseMargin;
        } else if (a.onFarSwitch()) {
            a.run = Run::Leave;
            a.pushing = sign > 0;
            a.runGoal = sign > 0 ? a.length + a.overtravel : a.length - a.releaseMargin;
        } else {
            a.run = Run::None;
        }
        break;
    default:
        a.run = Run::None;
        break;
    }
}

void TarnEmulator::received(const QByteArray &bytes)
{
    chargeWireTime(bytes.size());
    // Checked after the wire time is charged: bytes at the wrong rate cost time but are dropped.
    if (lineSettings().baudRate != LineBaud)
        return;
    m_pending += bytes;
    for (;;) {
        const int start = m_pending.indexOf('#');
        if (start < 0) {
            m_pending.clear();
            return;
        }
        const int end = m_pending.indexOf('\r', start);
        if (end < 0) {
            // Keeps the unfinished frame from its "#" on, so a command split over several writes
            // is still recognised.
            m_pending.remove(0, start);
            return;
        }
        const QByteArray frame = m_pending.mid(start + 1, end - start - 1);
        m_pending.remove(0, end + 1);
        if (frame.isEmpty())
            continue;
        const char who = frame.at(0);
        const QString command = QString::fromLatin1(frame.mid(1));
        // Index 3 stands for all axes; frames for any other address are ignored.
        if (who == '*')
            execute(3, command);
        else if (who >= '1' && who <= '3')
            execute(who - '1', command);
    }
}

void TarnEmulator::execute(int axis, const QString &command)
{
    // Time up to now has to be spent under the old settings, or a new velocity would also apply to
    // the past.
    update();
    const QString name = commandName(command);
    m_frames << (axis == 3 ? QStringLiteral("*") : QString::number(axis + 1)) + command;
    for (int i = 0; i < 3; ++i) {
        if ((axis != 3 && axis != i) || !m_axes[i].present)
            continue;
        Axis &a = m_axes[i];
        bool muted = false;
        // Matches by prefix, so muting "p" silences "p2" and "p3". A muted command is not executed
        // either, whereas a garbled one takes effect and has only its answer replaced.
        for (const QString &m : a.muted)
            if (command.startsWith(m))
                muted = true;
        if (muted)
            continue;
        QByteArray line = apply(i, command);
        if (a.garbled.contains(name))
            line = a.garbled.value(name);
        line += '\r';
        reply(line);
        // Charged per line, so a broadcast answered by three controllers costs three replies.
        chargeWireTime(line.size());
    }
}

QByteArray TarnEmulator::apply(int axis, const QString &command)
{
    Axis &a = m_axes[axis];
    const QByteArray echo = QByteArray::number(axis + 1) + command.toLatin1();
    const QString name = commandName(command);
    const QString arg = command.mid(name.size());
    const int value = arg.toInt();

    if (command == QLatin1String("$"))
        return QByteArray::number(axis + 1) + "$S=" + QByteArray::number(status(axis));
    if (command == QLatin1String("ZC"))
        return echo + QByteArray::number(static_cast<qint64>(std::llround(a.counter())));
    if (command.startsWith(QLatin1Char('Z')) && command.endsWith(QLatin1Char('|'))) {
        if (command == QLatin1String("Z2|"))
            return echo + QStringLiteral("p+%1g+%2P+%3d+%4:b+%5o+%6u+400")
                              .arg(a.mode)
                              .arg(a.microsteps)
                              .arg(a.stageType)
                              .arg(a.direction)
                              .arg(a.ramp)
                              .arg(std::llround(a.velocity))
                              .toLatin1();
        return echo + QStringLiteral("p+%1").arg(a.mode).toLatin1();
    }
    // Has to precede the general ":" branch, which would store the query as a register and echo it
    // without a value.
    if (command == QLatin1String(":is_referenced"))
        return echo + (a.referenced ? "+1" : "+0");
    if (command.startsWith(QLatin1Char(':'))) {
        a.registers.insert(name, arg);
        return echo;
    }
    // Compared as a whole, because the name alone would lose its digit. Without an earlier "P" the
    // stage type stays as it is.
    if (command == QLatin1String(">2")) {
        if (a.pendingStageType >= 0)
            a.stageType = a.pendingStageType;
        return echo;
    }
    if (name == QLatin1String("P")) {
        a.pendingStageType = value;
    } else if (name == QLatin1String("p")) {
        a.mode = value;
    } else if (name == QLatin1String("g")) {
        a.microsteps = value;
    } else if (name == QLatin1String("d")) {
        a.direction = value;
    } else if (name == QLatin1String("i")) {
        a.current = value;
    } else if (name == QLatin1String("o")) {
        a.velocity = value;
    } else if (name == QLatin1String("b")) {
        a.ramp = value;
    } else if (name == QLatin1String("s")) {
        // An empty argument reads as 0.
        a.target = value;
    } else if (name == QLatin1String("D")) {
        // Redefines the counter without moving the axis: "D0" on X at physical 50000 sets the
        // offset to -50000. The target keeps its old number, which now means another place.
        a.offset = value - a.counterSign() * a.physical;
        a.switchLatched = false;
    } else if (command == QLatin1String("A")) {
        start(axis);
    } else if (command == QLatin1String("S")) {
        // Stops at the position update() has just worked out, leaving the target and any latched
        // switch unchanged.
        a.run = Run::None;
    } else {
        a.registers.insert(name, arg);
    }
    return echo;
}
