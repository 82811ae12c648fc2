#include "electronics.h"

#include "clock.h"
#include "dispenser.h"
#include "progress.h"
#include "serialport.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace {
// Command bytes of the board.
constexpr char CmdVersion = 'v';
constexpr char CmdRelayWaveform = 'g';
constexpr char CmdRelayElectronics = 'i';
constexpr char CmdAmplitude = 'w';
constexpr char CmdFrequency = 'F';

// Synthesiser clocks (Hz) of the two board generations.
constexpr double Type1Clock = 4194304.0;
constexpr double Type2Clock = 3686400.0;

// A duration (s) that can be waited on: negative and non-finite ones are no time at all.
double safeDuration(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

// Whole seconds for a progress value; a duration beyond the int range is held at its edge.
int progressSeconds(double seconds)
{
    constexpr double limit = 2147483647.0;
    return static_cast<int>(std::clamp(seconds, -limit, limit));
}
// Samples taken with the waveform on would mix into the statistics the surface search
// compares against: the monitor pauses for a burst and goes back to the state it had (a print
// that switched it off keeps it off).
class MonitorPause
{
public:
    explicit MonitorPause(Dispenser *dispenser)
        : m_dispenser(dispenser)
        , m_wasMonitoring(dispenser && dispenser->isMonitoring())
    {
        if (m_dispenser)
            m_dispenser->setMonitoring(false);
    }
    ~MonitorPause()
    {
        if (m_dispenser)
            m_dispenser->setMonitoring(m_wasMonitoring);
    }
    MonitorPause(const MonitorPause &) = delete;
    MonitorPause &operator=(const MonitorPause &) = delete;

private:
    Dispenser *m_dispenser;
    bool m_wasMonitoring;
};

} // namespace

Electronics::Electronics(QObject *parent)
    : QObject(parent)
    , m_port(new SerialPort(this))
{
    SerialPort::Settings settings;
    settings.description = QString::fromLatin1(portDescription());
    settings.baudRate = baudRate;
    settings.evenParity = false;
    if (m_port->open(settings)) {
        m_port->write(CmdVersion);
        const QByteArray reply = m_port->readUntil('\r');
        // A channel that opens but never answers is not a board: taking it for one would make
        // every later exchange (the 100 ms monitor among them) wait out its deadline.
        if (!reply.isEmpty()) {
            m_type = reply.contains("0.8.2.2") ? 2 : 1;
            m_version = QString::fromLatin1(reply).trimmed();
            qInfo().noquote() << "Electronics version: " + m_version;
            setRelay(false);
        }
    }
    if (m_type != 0)
        m_dispenser = std::make_unique<Dispenser>(this);
    else
        qInfo().noquote() << "ELECTRONICS NOT FOUND";
}

Electronics::~Electronics()
{
    // The dispenser writes its statistics and may still talk to the board: it goes first.
    m_dispenser.reset();
    delete m_port;
    m_port = nullptr;
}

bool Electronics::setRelay(bool waveform)
{
    QString message = QStringLiteral("Setting relay state (%1)... ")
                          .arg(waveform ? QStringLiteral("waveform") : QStringLiteral("electronics"));
    const char command = waveform ? CmdRelayWaveform : CmdRelayElectronics;
    m_port->write(command);
    char echo = 0;
    bool ok = false;
    if (m_port->read(&echo, 1) == 1) {
        if (echo == command) {
            message += QStringLiteral("OK");
            ok = true;
        } else {
            message += QStringLiteral("Bad Reply: ") +
                       QString::number(static_cast<quint8>(echo), 16).rightJustified(2, QLatin1Char('0'));
        }
    }
    qInfo().noquote() << message;
    return ok;
}

int Electronics::voltageCode(double volts)
{
    // Whole tenths of a volt, 204.8 codes per volt, 12 bits. Below zero (or not a number)
    // there is no drive at all.
    if (!(volts > 0))
        return 0;
    if (volts >= 20.0)
        return 4095;
    const double tenths = std::trunc(volts * 10.0);
    const int code = static_cast<int>(std::trunc(tenths / 10.0 * 204.8));
    return std::min(code, 4095);
}

void Electronics::setVoltage(double volts)
{
    const int code = voltageCode(volts);
    QByteArray command;
    command.append(CmdAmplitude);
    command.append(static_cast<char>((code >> 8) & 0xff));
    command.append(static_cast<char>(code & 0xff));
    m_port->write(command);
    char ack = 0;
    m_port->read(&ack, 1);
}

quint32 Electronics::frequencyWord(double hertz) const
{
    if (!(hertz > 0))
        return 0;
    const double clock = m_type == 1 ? Type1Clock : Type2Clock;
    const double word = std::trunc(hertz / (2.0 * clock) * 268435456.0 + 0.5);
    return word >= 4294967295.0 ? 0xffffffffu : static_cast<quint32>(word);
}

void Electronics::setFrequency(double hertz)
{
    const quint32 word = frequencyWord(hertz);
    QByteArray command;
    command.append(CmdFrequency);
    // Most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        command.append(static_cast<char>((word >> shift) & 0xff));
    m_port->write(command);
    char ack = 0;
    m_port->read(&ack, 1);
}

bool Electronics::start(double frequency, double voltage)
{
    if (!setRelay(true)) {
        setRelay(false);
        return false;
    }
    setVoltage(voltage);
    setFrequency(frequency);
    return true;
}

void Electronics::stop()
{
    setVoltage(0);
    setRelay(false);
}

bool Electronics::dispense(double duration, double frequency, double voltage, Progress *progress)
{
    duration = safeDuration(duration);
    const MonitorPause pause(m_dispenser.get());
    if (!start(frequency, voltage))
        return false;
    bool completed = true;
    if (progress) {
        const Stopwatch watch;
        while (true) {
            const double t = watch.elapsed() / 1000.0;
            if (t >= duration)
                break;
            if (!progress->setProgress(progressSeconds(t), progressSeconds(duration))) {
                completed = false;
                break;
            }
            // A breath between polls; on the virtual test clock it is what lets time pass.
            Clock::sleep(1);
        }
    } else {
        Clock::sleepSeconds(duration);
    }
    setVoltage(0);
    setRelay(false);
    return completed;
}

bool Electronics::spray(double duration, double frequency, double voltage, Progress *progress, double step)
{
    // Only with a progress can a spray run until cancelled; otherwise an unusable duration is
    // no time at all rather than an endless or enormous sleep.
    if (!std::isfinite(duration) || (duration < 0 && !progress))
        duration = 0;
    const MonitorPause pause(m_dispenser.get());
    if (!start(frequency, voltage))
        return false;
    bool result = true;
    if (progress) {
        const Stopwatch watch;
        double current = frequency;
        int direction = 1;
        while (true) {
            setFrequency(current);
            // A triangle of two steps each way around the set frequency.
            current += direction * step;
            if (current < frequency - step)
                direction = 1;
            else if (current > frequency + step)
                direction = -1;
            double t = 0;
            if (duration >= 0) {
                t = watch.elapsed() / 1000.0;
                if (t >= duration) {
                    result = true;
                    break;
                }
            }
            if (!progress->setProgress(progressSeconds(t), progressSeconds(duration))) {
                result = false;
                break;
            }
            Clock::sleep(1);
        }
    } else {
        Clock::sleepSeconds(duration);
    }
    setVoltage(0);
    setRelay(false);
    return result;
}

void Electronics::setMonitoring(bool on)
{
    if (m_dispenser)
        m_dispenser->setMonitoring(on);
}
