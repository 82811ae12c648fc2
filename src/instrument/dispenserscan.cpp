// The calibration side of Dispenser: the impedance scans of both board types, finding and
// selecting the resonances, choosing the monitoring frequencies, the statistics calibration,
// and the three files ("Calibration.csv", "statistics.txt", "impedance.scan").

#include "dispenser.h"

#include "config.h"
#include "electronics.h"
#include "filecheck.h"
#include "progress.h"
#include "serialport.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {
// A type-1 board takes three commands per point: 'd' plus a code byte and 'F' plus four frequency
// bytes, each answered by one byte, then 'q', answered by a block of 260 bytes. A type-2 board
// takes 'p' once and streams the whole scan.
constexpr char CmdScanCode = 'd';
constexpr char CmdFrequency = 'F';
constexpr char CmdScanMeasure = 'q';
constexpr char CmdScanType2 = 'p';
constexpr int Type1ScanBytes = 260;
constexpr int Type2RecordBytes = 6;
constexpr int Type2ScanPoints = 401; // 200 ... 600 kHz in 1 kHz steps
constexpr int StatisticsSamples = 30;

QString localDataFile(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(name);
}

// Keeps NaN and infinity out of the text files, on writing as well as on reading.
double finiteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// A frequency as the scan file writes it, hertz times 1000, held inside 64 bits.
qint64 milliHertz(double hertz)
{
    // Clamping has to come before the cast, since converting a double outside the 64-bit range is
    // undefined; 9.0e18 lies just below the limit of about 9.22e18. 200000 Hz becomes 200000000.
    const double value = std::trunc(finiteOrZero(hertz) * 1000.0);
    return static_cast<qint64>(std::clamp(value, -9.0e18, 9.0e18));
}
} // namespace

QString Dispenser::calibrationPath()
{
    // Without a resource manager the directory comes from the configuration path instead.
    QDir dir = ResourceManager::instance() ? ResourceManager::instance()->directory()
                                           : QDir(Config::resolvePath(QString()));
    return dir.filePath(QStringLiteral("Calibration.csv"));
}

QString Dispenser::statisticsPath()
{
    return localDataFile(QStringLiteral("statistics.txt"));
}

QString Dispenser::scanPath()
{
    return localDataFile(QStringLiteral("impedance.scan"));
}

// Measures point by point, handing each one to view and progress, which may both be null. On a
// lost reply the points measured so far are still returned, so the caller must look at ok, not at
// the size of the result, to tell a full scan from a broken one.
QVector<Dispenser::ScanPoint> Dispenser::impedanceScan(ImpedanceScanInterface *view, Progress *progress,
                                                       bool *ok)
{
    QVector<ScanPoint> scan;
    SerialPort *port = m_electronics ? m_electronics->port() : nullptr;
    const int type = m_electronics ? m_electronics->type() : 0;
    bool answered = port && type != 0;
    // The first reply that does not come ends the scan: a board that stopped answering would
    // otherwise cost every remaining point its whole deadline.
    if (answered && type == 1) {
        // The calibration table decides which frequencies a type-1 board is scanned at, and in
        // which order.
        const int n = m_calibration.size();
        for (int i = 0; i < n && answered; ++i) {
            const CalibrationEntry &entry = m_calibration[i];
            char ack = 0;
            // Code 0 goes out as 1, while the point below keeps the 0 from the table.
            port->write(QByteArray(1, CmdScanCode) + char(entry.code == 0 ? 1 : entry.code));
            // Each acknowledgement is read before the next command; one left in the buffer would
            // be taken for the first byte of the measurement block.
            if (port->read(&ack, 1) != 1) {
                answered = false;
                break;
            }
            const quint32 word = m_electronics->frequencyWord(entry.frequency);
            QByteArray command(1, CmdFrequency);
            // Most significant byte first: the word 0x01020304 is sent as 01 02 03 04.
            for (int shift = 24; shift >= 0; shift -= 8)
                command.append(static_cast<char>((word >> shift) & 0xff));
            port->write(command);
            if (port->read(&ack, 1) != 1) {
                answered = false;
                break;
            }
            port->write(CmdScanMeasure);
            QByteArray block(Type1ScanBytes, '\0');
            if (port->read(block.data(), Type1ScanBytes) != Type1ScanBytes) {
                answered = false;
                break;
            }
            ScanPoint point;
            point.value = blockValue(block.constData());
            point.phase = 0;
            // A flat reference signal gives no usable amplitude; mark the point as failed.
            if (!std::isfinite(point.value)) {
                // The file and the resonance search need a finite number here. Comparisons with
                // NaN are false, which would upset the search for rises and falls.
                point.value = -1;
                point.phase = -1;
            }
            point.frequency = entry.frequency;
            // The code measured with travels on to the monitoring channels picked from this
            // point. (A type-2 board takes no codes: its points keep 0.)
            point.code = entry.code;
            if (view)
                view->point(entry.frequency / 1000.0, point.value);
            scan.append(point);
            if (progress)
                progress->setProgress(i, n);
        }
    } else if (answered && type == 2) {
        // One command starts the whole sweep; the loop then only reads, 401 records of 6 bytes or
        // 2406 bytes in all.
        port->write(CmdScanType2);
        for (int i = 0; i < Type2ScanPoints; ++i) {
            char record[Type2RecordBytes];
            if (port->read(record, Type2RecordBytes) != Type2RecordBytes) {
                answered = false;
                break;
            }
            const Reading r = decodeImpedance(record);
            ScanPoint point;
            point.value = r.value;
            point.phase = r.phase;
            // The records carry no frequency that is used here; it follows from their order.
            // Record 0 is 200000 Hz and record 400 is 600000 Hz. The view gets the same value in
            // kHz.
            point.frequency = (200.0 + i) * 1000.0;
            if (view)
                view->point(200.0 + i, point.value);
            scan.append(point);
            if (progress)
                progress->setProgress(i, Type2ScanPoints - 1);
        }
    }
    // Silent when there is no port or no board type, since no scan was started then.
    if (!answered && port && type != 0)
        qWarning().noquote() << QStringLiteral(
                                    "Impedance scan stopped: no reply from the electronics after %1 points")
                                    .arg(scan.size());
    if (ok)
        *ok = answered;
    return scan;
}

// Walks the scan once, alternating between looking for a rise and looking for its end. Take 41
// points climbing by 10 from 100 to 300 at index 20, then falling by 10 to 100. The rise opens at
// index 0; at index 21 the value 290 is below 300 and above both the next (280) and the ninth
// ahead (200). The result is one resonance with its start at index 0, peak at 20, middle at 10 and
// size 200. A rise still open at the end of the scan is not reported.
QVector<Dispenser::Resonance> Dispenser::findResonances(const QVector<ScanPoint> &scan)
{
    QVector<Resonance> result;
    const int n = scan.size();
    if (n == 0)
        return result;
    bool rising = false;
    double previous = 0;
    ScanPoint start = scan[0];
    int startIndex = 0;
    for (int j = 0; j < n; ++j) {
        const double v = scan[j].value;
        // Near the end both look-ahead indices stop at the last point. At that point itself, value
        // and look-ahead are equal, so no resonance can begin or end there.
        const double next = scan[std::min(n - 1, j + 1)].value;
        const double ahead = scan[std::min(n - 1, j + 9)].value;
        if (v < previous) {
            // A fall that stays above the next point and the one nine ahead ends the rise;
            // any other fall is a dip inside it.
            if (rising && v > ahead && v > next) {
                Resonance r;
                r.start = start;
                // The fall shows one step late, so the peak is the point before this one.
                r.peak = scan[j - 1];
                // Halfway by index, rounded down, not by value: a start at 3 and a peak at 8 give
                // point 5.
                r.middle = scan[(startIndex + j - 1) / 2];
                r.size = scan[j - 1].value - start.value;
                result.append(r);
                rising = false;
            }
        } else if (!rising && ahead > v && next > v) {
            // The rise is counted from the point before it was noticed. At index 0 there is none,
            // and the initial start, scan[0], stands.
            if (j > 0) {
                start = scan[j - 1];
                startIndex = j - 1;
            }
            rising = true;
        }
        previous = v;
    }
    return result;
}

QVector<Dispenser::Resonance> Dispenser::builtInResonances()
{
    auto point = [](double frequency, quint8 code) {
        ScanPoint p;
        p.value = 600;
        p.phase = 0;
        p.frequency = frequency;
        p.code = code;
        return p;
    };
    Resonance first{point(208800, 1), point(449100, 1), point(399200, 3), 0};
    Resonance second{point(208800, 1), point(548900, 4), point(208800, 1), 0};
    Resonance third{point(489900, 4), point(489900, 4), point(489900, 4), 0};
    return {first, second, third};
}

QVector<Dispenser::Resonance> Dispenser::selectResonances(const QVector<Resonance> &resonances)
{
    // With one or two resonances found, those are dropped too; found and built-in ones are not
    // mixed.
    if (resonances.size() < 3)
        return builtInResonances();
    // Sorted as a copy, largest first, with equal sizes left in scan order. Sizes 50, 90 and 70
    // give 90, 70, 50; if the one of 90 starts at 210 kHz, the result is 70, 90, 50. The first
    // place matters, as calibrate() takes the dispensing frequency from it.
    QVector<Resonance> sorted = resonances;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Resonance &a, const Resonance &b) { return a.size > b.size; });
    // A largest resonance that starts below 350 kHz is not the one to dispense at.
    if (sorted[0].start.frequency < 350000)
        return {sorted[1], sorted[0], sorted[2]};
    return {sorted[0], sorted[1], sorted[2]};
}

Dispenser::Entries Dispenser::pickFrequencies(const QVector<Resonance> &resonances)
{
    const QVector<Resonance> r = resonances.size() >= 3 ? resonances : builtInResonances();
    auto entry = [](const ScanPoint &p) { return CalibrationEntry{p.frequency, p.code}; };
    // This order fixes which channel watches which frequency, and the statistics are stored by the
    // same index.
    return {entry(r[0].middle), entry(r[0].peak), entry(r[1].middle), entry(r[1].peak), entry(r[2].middle)};
}

// Measures the average and spread of each channel at the new frequencies. Everything is collected
// in locals, and m_statistics and its file change only after all channels have passed, so a
// failure leaves both untouched here. The monitoring frequencies do change at the start and are
// put back on failure.
bool Dispenser::calibrateStatistics(const Entries &entries, Progress *progress)
{
    const Entries previousEntries = m_monitoringEntries;
    setMonitoringFrequencies(entries);
    std::array<QVector<double>, channelCount> values;
    bool complete = true;
    for (int j = 0; j < StatisticsSamples && complete; ++j) {
        const Readings sample = readSample(&complete);
        if (!complete)
            break;
        // A value that is not finite is skipped for its channel alone, so channels may end up with
        // different numbers of samples.
        for (int i = 0; i < channelCount; ++i)
            if (std::isfinite(sample[i].value))
                values[i].append(sample[i].value);
        if (progress)
            progress->setProgress(j, StatisticsSamples - 1);
    }
    Statistics result;
    for (int i = 0; i < channelCount && complete; ++i) {
        const QVector<double> &x = values[i];
        // The spread needs two usable values (n - 1 in the denominator).
        if (x.size() < 2) {
            complete = false;
            break;
        }
        double sum = 0;
        for (double v : x)
            sum += v;
        const double average = sum / x.size();
        double squares = 0;
        for (double v : x)
            squares += (average - v) * (average - v);
        result[i].average = average;
        // Sample standard deviation: the values 2, 4 and 6 have the average 4, squares summing to
        // 8, and 8 / 2 = 4, so the result is 2.
        result[i].stdDev = std::sqrt(squares / (x.size() - 1));
        result[i].frequency = entries[i].frequency;
        result[i].code = entries[i].code;
    }
    if (!complete) {
        qWarning().noquote() << "Dispenser statistics calibration failed: no reply from the electronics";
        // The board keeps watching where the kept statistics belong.
        setMonitoringFrequencies(previousEntries);
        return false;
    }
    m_statistics = result;
    saveStatistics();
    return true;
}

// Clears the last readings together with the statistics. A frequency of -1 marks a channel as
// unassigned, the same mark loadStatistics() sets when it has nothing to derive from.
void Dispenser::resetStatistics()
{
    for (Reading &r : m_readings)
        r = Reading{-1, -1};
    for (ChannelStatistics &s : m_statistics)
        s = ChannelStatistics{0, 0, -1, 0};
}

void Dispenser::saveScan(const QVector<ScanPoint> &scan) const
{
    const QString path = scanPath();
    // Opening a file for writing does not create its directory, which may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    // Five tab-separated columns, the last two written as 0.000000 in each row. A point at 200000
    // Hz with value 512.5 and phase 0 starts with 200000000, 512.500000 and 0.000000.
    out << "Frequency\tImpedance\tPhase\tReactance\tResistance\n";
    for (const ScanPoint &p : scan) {
        // Hertz times 1000, as the file has always been written.
        out << milliHertz(p.frequency) << '\t' << QString::number(finiteOrZero(p.value), 'f', 6) << '\t'
            << QString::number(finiteOrZero(p.phase), 'f', 6) << '\t' << QString::number(0.0, 'f', 6) << '\t'
            << QString::number(0.0, 'f', 6) << '\n';
    }
}

bool Dispenser::loadCalibration(const QString &path)
{
    // Emptied before the read, so a file that cannot be read leaves no table behind, not the
    // earlier one.
    m_calibration.clear();
    m_calibration.reserve(400);
    // Read through the file checks: a FIFO would block the read, a device never end it.
    QByteArray content;
    QString error;
    if (!FileCheck::readWholeFile(path, FileCheck::MaxConfigurationBytes, &content, &error))
        return false;
    // Whole numbers only, blanks around them allowed; other text reads as 0.
    auto number = [](const QString &field) {
        bool ok = false;
        const qlonglong v = field.trimmed().toLongLong(&ok);
        return ok ? v : 0;
    };
    QTextStream in(content);
    while (!in.atEnd()) {
        const QStringList fields = in.readLine().split(QLatin1Char(','));
        // Blank and short lines are skipped, which also keeps fields[2] below in range.
        if (fields.size() < 3)
            continue;
        CalibrationEntry entry;
        // Summed as doubles: two huge fields must not overflow a 64-bit integer.
        entry.frequency = static_cast<double>(number(fields[0])) + static_cast<double>(number(fields[2]));
        // The row "200000,1,500" gives 200500 Hz with code 1. Just the low byte of the code is
        // kept, so 257 also becomes 1.
        entry.code = static_cast<quint8>(number(fields[1]) & 0xff);
        m_calibration.append(entry);
    }
    return !m_calibration.isEmpty();
}

// Fills the statistics from the file or, when it cannot be read, spreads the channels over the
// calibration table with average and deviation 0.
void Dispenser::loadStatistics(const QString &path, const QVector<CalibrationEntry> &table)
{
    QByteArray content;
    QString error;
    if (!FileCheck::readWholeFile(path, FileCheck::MaxConfigurationBytes, &content, &error)) {
        const int n = table.size();
        if (n == 0) {
            // Nothing to derive from: the statistics stay unassigned and the dispenser asks
            // for a calibration.
            for (ChannelStatistics &s : m_statistics)
                s = ChannelStatistics{0, 0, -1, 0};
            return;
        }
        // For 400 entries these are 0, 100, 200, 300 and 399. For a single entry all five are 0,
        // so the indices stay in range for any table that is not empty.
        const int index[channelCount] = {0, n / 4, n / 2, 3 * n / 4, n - 1};
        for (int i = 0; i < channelCount; ++i)
            m_statistics[i] = ChannelStatistics{0, 0, table[index[i]].frequency, table[index[i]].code};
        return;
    }
    // Line ends count as plain blanks, so values are found by position alone, not by line.
    const QStringList tokens = QString::fromLatin1(content)
                                   .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    auto number = [&tokens](int index) {
        // A file that ends early gives 0 for the missing values instead of an index out of range.
        if (index >= tokens.size())
            return 0.0;
        bool ok = false;
        const double v = tokens[index].toDouble(&ok);
        return ok ? finiteOrZero(v) : 0.0;
    };
    // Four tokens per channel, in the order saveStatistics() writes them: channel 2 reads tokens 8
    // to 11.
    for (int i = 0; i < channelCount; ++i) {
        ChannelStatistics &s = m_statistics[i];
        s.average = number(4 * i);
        s.stdDev = number(4 * i + 1);
        s.frequency = number(4 * i + 2);
        // The low byte of the code, as written; a value beyond 64 bits has no code and reads as 0.
        const double code = number(4 * i + 3);
        // The range check comes first because the cast is undefined for larger values. 260 gives
        // 4.
        s.code = std::fabs(code) < 9.0e18 ? static_cast<quint8>(static_cast<qint64>(code) & 0xff) : 0;
    }
}

// Writes one line per channel; loadStatistics() depends on this order of fields and channels.
void Dispenser::saveStatistics() const
{
    const QString path = statisticsPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    QTextStream out(&file);
    for (const ChannelStatistics &s : m_statistics) {
        // 20 significant digits are more than the 17 a double needs to read back unchanged. The
        // code is cast to int because a quint8 would be written as a character, not as a number.
        out << QString::number(finiteOrZero(s.average), 'g', 20) << '\t'
            << QString::number(finiteOrZero(s.stdDev), 'g', 20) << '\t'
            << QString::number(finiteOrZero(s.frequency), 'g', 20) << '\t' << int(s.code) << '\n';
    }
}
