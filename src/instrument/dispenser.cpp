/*
 * Samples five channels of the electronics board on a timer and judges whether the nozzle has
 * changed. A sample runs from readSample through classify, which weighs it with changeScore, and
 * an unchanged one is fed back by smoothStatistics, so the baseline follows slow drift but not a
 * sudden change. The board has to be told its frequencies by setMonitoringFrequencies before
 * samples can be compared with the statistics. Each exchange on the port is a command followed by
 * a wait for its reply in the calling thread. Operator settings take a separate path, through the
 * property methods to the root Config.
 */
#include "dispenser.h"

#include "config.h"
#include "electronics.h"
#include "serialport.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr char CmdSampleType1 = 's';
constexpr char CmdSampleType2 = 'P';
constexpr char CmdMonitoringFrequencies = 'S';
constexpr int Type1SampleBytes = 1300; // five blocks of 260
constexpr int Type1BlockBytes = 260;
constexpr int Type2SampleBytes = 30; // five groups of 6
constexpr int Type2GroupBytes = 6;
// One command byte and five frequencies of six digits: 1 + 5 * 6.
constexpr int Type2FrequencyCommandLength = 31;
constexpr int MonitorPeriodMs = 100;
} // namespace

Dispenser::Dispenser(Electronics *electronics)
    : m_electronics(electronics)
{
    resetStatistics();
    // The table has to be loaded before the statistics, which are derived from it when their file
    // cannot be opened.
    loadCalibration(calibrationPath());
    loadStatistics(statisticsPath(), m_calibration);
    m_timer = new QTimer(this);
    m_timer->setInterval(MonitorPeriodMs);
    connect(m_timer, &QTimer::timeout, this, &Dispenser::monitorTick);
    Entries entries;
    for (int i = 0; i < channelCount; ++i)
        entries[i] = {m_statistics[i].frequency, m_statistics[i].code};
    // The board gets the frequencies the statistics were taken at, and gets them before the first
    // tick, so that readings and averages belong together.
    setMonitoringFrequencies(entries);
    setMonitoring(true);
}

Dispenser::~Dispenser()
{
    // Deleted here rather than left to the parent, so no tick can come while the object is being
    // taken down. The null pointer makes setMonitoring stop at its flags.
    delete m_timer;
    m_timer = nullptr;
    // The averages smoothed while the program ran persist.
    saveStatistics();
}

void Dispenser::setProperty(const QString &name, const QVariant &value)
{
    PropertyObject::setProperty(name, value);
    if (Config *config = Config::instance())
        config->setValue(name, value);
}

QVariant Dispenser::property(const QString &name, const QVariant &defaultValue) const
{
    // A value set on this object wins over the configuration; the caller's default, such as
    // 460000.0 below, is the last resort.
    const QVariant own = PropertyObject::property(name);
    if (own.isValid())
        return own;
    if (Config *config = Config::instance())
        return config->value(name, defaultValue);
    return defaultValue;
}

double Dispenser::dispensingFrequency() const
{
    return property(QStringLiteral("dispensingFrequency"), 460000.0).toDouble();
}

double Dispenser::dispensingVoltage() const
{
    return property(QStringLiteral("dispensingVoltage"), 0.5).toDouble();
}

double Dispenser::dispensingDuration() const
{
    return property(QStringLiteral("dispensingDuration"), 1.0).toDouble();
}

double Dispenser::sprayingFrequency() const
{
    return property(QStringLiteral("sprayingFrequency"), 460000.0).toDouble();
}

double Dispenser::sprayingVoltage() const
{
    return property(QStringLiteral("sprayingVoltage"), 10.0).toDouble();
}

double Dispenser::sprayingDuration() const
{
    return property(QStringLiteral("sprayingDuration"), 2.0).toDouble();
}

void Dispenser::setFrequency(double hertz)
{
    setProperty(QStringLiteral("dispensingFrequency"), hertz);
    setProperty(QStringLiteral("sprayingFrequency"), hertz);
}

void Dispenser::setMonitoring(bool on)
{
    m_monitoring = on;
    // Switching on again grants the full number of lost replies anew.
    m_lostReplies = 0;
    if (!m_timer)
        return;
    if (on)
        m_timer->start();
    else
        m_timer->stop();
}

Dispenser::Readings Dispenser::readSample(bool *ok)
{
    // A short reply or a missing board leaves these -1 values in place, which classify reports as
    // NoSignal.
    Readings result; // -1 everywhere
    bool complete = false;
    SerialPort *port = m_electronics ? m_electronics->port() : nullptr;
    const int type = m_electronics ? m_electronics->type() : 0;
    if (port && type == 1) {
        port->write(CmdSampleType1);
        QByteArray reply(Type1SampleBytes, '\0');
        if (port->read(reply.data(), Type1SampleBytes) == Type1SampleBytes) {
            complete = true;
            for (int i = 0; i < channelCount; ++i) {
                // Channel i starts at byte i * 260, so channel 3 at 780. This board type gives no
                // phase, hence the 0 below.
                result[i].value = blockValue(reply.constData() + i * Type1BlockBytes);
                result[i].phase = 0;
            }
        }
    } else if (port && type == 2) {
        port->write(CmdSampleType2);
        QByteArray reply(Type2SampleBytes, '\0');
        if (port->read(reply.data(), Type2SampleBytes) == Type2SampleBytes) {
            complete = true;
            for (int i = 0; i < channelCount; ++i)
                result[i] = decodeImpedance(reply.constData() + i * Type2GroupBytes);
        }
    }
    if (ok)
        *ok = complete;
    return result;
}

double Dispenser::channelLevel(double value, double average, double stdDev) const
{
    // The share of a normal distribution, its spread widened by m_sigmaFactor, that lies closer to
    // the average than this reading. With average 1000 and stdDev 2 the widened spread is 30, so a
    // reading of 1030 gives erf(1 / sqrt(2)), about 0.68. With stdDev 0 a differing reading gives
    // 1 and an equal one 0 / 0.
    return std::erf(std::fabs(value - average) / (stdDev * m_sigmaFactor * std::sqrt(2.0)));
}

double Dispenser::changeScore(const Readings &readings, const Statistics &statistics) const
{
    // Levels are combined like independent chances: the product holds the chance that no channel
    // changed. Levels of 0.3 and 0.2 with the rest at 0 give 1 - 0.7 * 0.8 = 0.44, which classify
    // calls Marginal although neither channel reaches 0.4 alone. If all channels are skipped the
    // score is 0.
    double unchanged = 1.0;
    for (int i = 0; i < channelCount; ++i) {
        // A reading that is not a number (a flat reference signal) says nothing about the
        // nozzle; a level that is not a number (reading equal to an average of spread 0) is
        // no change. Either would otherwise make the score, and everything smoothed from it,
        // not a number for good.
        if (!std::isfinite(readings[i].value))
            continue;
        const double level = channelLevel(readings[i].value, statistics[i].average, statistics[i].stdDev);
        if (std::isnan(level))
            continue;
        unchanged *= 1.0 - level;
    }
    return 1.0 - unchanged;
}

Dispenser::State Dispenser::classify(const Readings &readings, const Statistics &statistics) const
{
    // The order of the tests matters: a dead signal is reported before the statistics are looked
    // at. One missing channel is tolerated; if its reading is finite it still counts in the score.
    int missing = 0;
    for (const Reading &r : readings)
        if (!std::isfinite(r.value) || r.value < 200)
            ++missing;
    if (missing >= 2)
        return NoSignal;
    int unassigned = 0;
    // The expression falls as the frequency rises: 460 000 Hz gives 670 000, and 1 780 000 Hz
    // gives exactly 10 000, which still counts as assigned.
    for (const ChannelStatistics &s : statistics)
        if ((800.0 - (s.frequency / 1000.0 - 200.0) * 0.5) * 1000.0 < 10000.0)
            ++unassigned;
    if (unassigned == channelCount)
        return Unassigned;
    const double p = changeScore(readings, statistics);
    // The higher threshold has to be tested first, or a changed nozzle would be reported as
    // Marginal.
    if (p >= m_changedThreshold)
        return Changed;
    if (p >= m_marginalThreshold)
        return Marginal;
    return Unchanged;
}

Dispenser::Statistics Dispenser::smoothStatistics(const Readings &readings,
                                                  const Statistics &statistics) const
{
    Statistics result = statistics;
    for (int i = 0; i < channelCount; ++i) {
        if (!std::isfinite(readings[i].value))
            continue;
        // Each sample moves the average a tenth of the way: 1000 with a reading of 1010 becomes
        // 1001. Spread, frequency and code stay as calibrated.
        result[i].average = 0.1 * readings[i].value + 0.9 * result[i].average;
    }
    return result;
}

Dispenser::State Dispenser::sampleState(const Statistics &statistics)
{
    // m_readings is replaced even when the sample failed, unlike in monitorTick; m_state keeps the
    // monitor's last result.
    m_readings = readSample();
    const State s = classify(m_readings, statistics);
    if (s == Unchanged)
        m_statistics = smoothStatistics(m_readings, m_statistics);
    return s;
}

bool Dispenser::needsCalibration()
{
    // No signal asks for calibration at once and an unchanged sample clears it at once. Any other
    // state gets a second sample, so one disturbed reading does not force a calibration. Neither
    // m_readings nor the statistics are touched.
    for (int i = 0; i < 2; ++i) {
        const State s = classify(readSample(), m_statistics);
        if (s & NoSignal)
            return true;
        if (s == Unchanged)
            return false;
    }
    return true;
}

QByteArray Dispenser::monitoringCommand(const Entries &entries, bool *valid) const
{
    *valid = true;
    QByteArray command;
    command.append(CmdMonitoringFrequencies);
    // Type 1 takes binary: the command byte, then four frequency bytes and a code per channel, 26
    // bytes in all. Type 2 takes decimal digits without separators.
    if (m_electronics && m_electronics->type() == 1) {
        for (const CalibrationEntry &e : entries) {
            // The type-1 synthesiser word, as the "F" command takes it: 32 counts per hertz.
            const quint32 word = m_electronics->frequencyWord(e.frequency);
            // Least significant byte first, unlike the "F" command.
            for (int shift = 0; shift <= 24; shift += 8)
                command.append(static_cast<char>((word >> shift) & 0xff));
            command.append(static_cast<char>(e.code == 0 ? 1 : e.code));
        }
        return command;
    }
    for (const CalibrationEntry &e : entries)
        command.append(QByteArray::number(static_cast<qlonglong>(std::llround(e.frequency))));
    // Five six-digit frequencies; the board cannot take anything else.
    if (command.size() != Type2FrequencyCommandLength) {
        // Five times 460000 makes 31 characters; with one 99999 among them it is 30 and the
        // command is refused.
        qDebug().noquote() << "Bad frequencies: " + QString::fromLatin1(command);
        *valid = false;
    }
    return command;
}

void Dispenser::setMonitoringFrequencies(const Entries &entries)
{
    // Remembered even when there is no board or the command is refused.
    m_monitoringEntries = entries;
    SerialPort *port = m_electronics ? m_electronics->port() : nullptr;
    const int type = m_electronics ? m_electronics->type() : 0;
    if (!port || type == 0)
        return;
    bool valid = false;
    const QByteArray command = monitoringCommand(entries, &valid);
    if (!valid)
        return;
    port->write(command);
    // The answer is consumed here so that it is not taken for the start of the next sample's
    // reply: one byte from type 1, a line from type 2.
    if (type == 1) {
        char ack = 0;
        port->read(&ack, 1);
    } else {
        port->readUntil('\n');
    }
}

void Dispenser::monitorTick()
{
    if (!m_monitoring)
        return;
    bool ok = false;
    const Readings readings = readSample(&ok);
    if (!ok) {
        // One lost reply (a glitch on the line) says nothing about the nozzle: it is counted and
        // the monitor goes on. A board that stopped answering (unplugged, switched off) would
        // make every tick wait out the read deadline and freeze the window: after a few lost
        // replies in a row the monitor stops until it is switched on again.
        ++m_lostReplies;
        qWarning().noquote()
            << QStringLiteral("Dispenser monitor: no reply to a sample (%1 in a row)").arg(m_lostReplies);
        if (m_lostReplies >= LostRepliesBeforeStop) {
            const QString message =
                QStringLiteral("Dispenser monitor stopped: the electronics board does not answer.");
            qWarning().noquote() << message;
            // Switched off before the signal goes out, so a slot that turns monitoring on again is
            // not overruled. This also clears the count.
            setMonitoring(false);
            emit monitorStopped(message);
        }
        // The last good readings and state stay in place.
        return;
    }
    m_lostReplies = 0;
    m_readings = readings;
    m_state = classify(m_readings, m_statistics);
    if (m_state == Unchanged)
        m_statistics = smoothStatistics(m_readings, m_statistics);
    // Announced last, so slots see readings, state and statistics of the same sample.
    emit newSample();
}

double Dispenser::sineAmplitude(const QVector<double> &samples)
{
    // The board samples at instants unrelated to the drive, so the sorted samples are fitted
    // against the sorted values of a sine over a (deliberately asymmetric) grid of 65 points.
    if (samples.size() < 2)
        return 0;
    // The first sample is left out of the fit, so a block of 65 gives 64 points. The copy keeps
    // the caller's order intact while sorting.
    QVector<double> y = samples.mid(1);
    std::sort(y.begin(), y.end());
    const int n = y.size();
    double sx = 0, sy = 0, sxy = 0, sxx = 0;
    for (int i = 0; i < n; ++i) {
        const double x = std::sin(((i + 0) * 2.0 / 65.0 - 1.0) * M_PI / 2.0);
        sx += x;
        sy += y[i];
        sxy += x * y[i];
        sxx += x * x;
    }
    // The least-squares slope of the samples over the sine values, which is the amplitude. A
    // constant offset in the samples drops out, and a flat signal gives 0.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

void Dispenser::splitChannels(const char *block, QVector<double> &a, QVector<double> &b)
{
    a.resize(65);
    b.resize(65);
    auto word = [block](int index) {
        // Read as unsigned bytes, or values from 0x80 up would be sign-extended. Bytes 01 02 give
        // 258. The block must hold 260 bytes.
        const auto *p = reinterpret_cast<const unsigned char *>(block) + 2 * index;
        return static_cast<double>((p[0] << 8) | p[1]);
    };
    for (int i = 0; i < 65; ++i) {
        a[i] = word(i);
        b[i] = word(65 + i);
    }
}

double Dispenser::blockValue(const char *block)
{
    QVector<double> a, b;
    splitChannels(block, a, b);
    // Amplitudes of 300 for B and 600 for A give 500. A flat A divides by zero; classify counts
    // that result as missing, and changeScore and smoothStatistics skip it.
    return sineAmplitude(b) * 1000.0 / sineAmplitude(a);
}

Dispenser::Reading Dispenser::decodeImpedance(const char *group)
{
    auto int24 = [](const char *p) {
        const auto *u = reinterpret_cast<const unsigned char *>(p);
        qint32 v = (u[0] << 16) | (u[1] << 8) | u[2];
        // Extends the sign from 24 to 32 bits: FF FF FE is 0xFFFFFE, which becomes -2.
        if (v & 0x800000)
            v -= 0x1000000;
        return static_cast<double>(v);
    };
    const double r = int24(group);
    const double x = int24(group + 3);
    Reading reading;
    // The magnitude of R and X in thousandths: 300000 and 400000 give 500, with a phase of atan(4
    // / 3), about 0.93. An R of 0 gets phase 0 instead of a division by zero.
    reading.value = std::sqrt(x * x / 1e6 + r * r / 1e6);
    reading.phase = r == 0 ? 0.0 : std::atan(x / r);
    return reading;
}
