// The calibration side of the dispenser: both impedance scans against the emulator, finding
// and selecting resonances, the monitoring frequencies, the statistics calibration, the whole
// calibration sequence (and its failure when the board stops answering), and the three files.

#include "clock.h"
#include "dispenser.h"
#include "dispensercalibration.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "scriptedprogress.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace {
using Scan = QVector<Dispenser::ScanPoint>;

// Points at 1 kHz steps from 200 kHz with the given values.
Scan scanOf(const QVector<double> &values)
{
    // The index fixes the frequency: index 5 is 205000 Hz. The tests can therefore name points by
    // index and compare frequencies.
    Scan scan;
    for (int i = 0; i < values.size(); ++i)
        scan.append({values[i], 0, (200.0 + i) * 1000.0, 0});
    return scan;
}

// Rises by 10 from 100 for `rise` steps, then falls by 10 for `fall` points.
QVector<double> peak(int rise, int fall)
{
    // Returns rise + fall + 1 values. peak(12, 18) climbs from 100 to 220 at index 12 and ends at
    // 40 at index 30.
    QVector<double> v;
    for (int j = 0; j <= rise; ++j)
        v << 100 + 10 * j;
    for (int j = 1; j <= fall; ++j)
        v << 100 + 10 * rise - 10 * j;
    return v;
}

// Builds a resonance whose peak lies 20 kHz and whose middle lies 10 kHz above the start. The
// codes 1, 2 and 3 mark start, peak and middle, so a test can tell from an entry's code which
// point it was taken from.
Dispenser::Resonance resonance(double size, double startFrequency)
{
    Dispenser::Resonance r;
    r.size = size;
    r.start = {100, 0, startFrequency, 1};
    r.peak = {100 + size, 0, startFrequency + 20000, 2};
    r.middle = {100 + size / 2, 0, startFrequency + 10000, 3};
    return r;
}

QByteArray readAll(const QString &path)
{
    // A file that cannot be opened reads as empty, so a comparison with expected content fails
    // instead of stopping here.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // A failing QVERIFY leaves this helper but not the calling test. On return the QFile
    // destructor closes the file, so the text is on disk before the dispenser reads it.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

class RecordingView : public Dispenser::ImpedanceScanInterface
{
public:
    // Frequencies arrive here in kHz, while scan points hold Hz: the point at 455250 Hz is
    // recorded as 455.25.
    void point(double frequencyKHz, double amplitude) override { points.append({frequencyKHz, amplitude}); }
    QVector<QPair<double, double>> points;
};
} // namespace

// Tests the dispenser's calibration from single steps up to the full sequence. The static steps
// findResonances(), selectResonances() and pickFrequencies() get hand-made data. The rest runs
// through Electronics against an emulated board, where type 1 is scanned point by point from a
// table and type 2 answers one command with the whole scan.
class TestImpedanceScan : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;
    // The bus owns the board, this is a plain pointer to it. After init() has cleared the bus it
    // must not be used until plug() has set it again.
    ElectronicsEmulator *m_board = nullptr;
    // Lives as long as the test object, so its files stay between tests. missing.csv and none.txt
    // are never written and stand for absent files.
    QTemporaryDir m_dir;

    // Called before Electronics is constructed, since the tests make no later call to connect the
    // two.
    void plug(int type) { m_board = m_bus->add(std::make_unique<ElectronicsEmulator>(type)); }

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
    }

    void init()
    {
        m_bus->clear();
        TestEnvironment::instance()->resetConfig();
        // A statistics or scan file from an earlier test could otherwise satisfy this test's file
        // checks.
        QFile::remove(Dispenser::statisticsPath());
        QFile::remove(Dispenser::scanPath());
        LogCapture::clear();
    }

    void findResonances_data()
    {
        QTest::addColumn<QVector<double>>("values");
        QTest::addColumn<QVector<int>>("expected"); // start, peak, middle indices per resonance
        QTest::newRow("only rises") << peak(20, 0) << QVector<int>{};
        // Start 0 and peak 12 give the middle (0 + 12) / 2 = 6.
        QTest::newRow("one peak") << peak(12, 18) << QVector<int>{0, 12, 6};
        QVector<double> dip = peak(12, 18);
        // Index 6 becomes 145, after 150 and before 170. Such a single drop must not end the rise.
        dip[6] = dip[5] - 5; // lower than its predecessor, not than the next point
        QTest::newRow("dip inside the rise") << dip << QVector<int>{0, 12, 6};
        // Indices 0 to 2 all hold 100 and the top moves to 14. The start is expected at 1, not at
        // 0, and the middle is (1 + 14) / 2 = 7 in whole numbers.
        QVector<double> level = QVector<double>{100, 100} + peak(12, 18);
        QTest::newRow("level steps cannot start a rise") << level << QVector<int>{1, 14, 7};
        QTest::newRow("look-ahead clamps at the end") << peak(11, 3) << QVector<int>{0, 11, 5};
        QVector<double> open = peak(11, 0);
        // The top of 210 is followed by a single lower point, which does not complete a resonance.
        // In the row before, three falling points after the top do.
        open << 205;
        QTest::newRow("last rise never falls back") << open << QVector<int>{};
        // peak(12, 14) has 27 values and ends at 80 on index 26. The second rise starts from that
        // 80, not from the 100 at index 27, so its middle is (26 + 39) / 2 = 32.
        QTest::newRow("two peaks") << peak(12, 14) + peak(12, 14) << QVector<int>{0, 12, 6, 26, 39, 32};
        QTest::newRow("empty scan") << QVector<double>{} << QVector<int>{};
    }

    void findResonances()
    {
        QFETCH(QVector<double>, values);
        QFETCH(QVector<int>, expected);
        const Scan scan = scanOf(values);
        const QVector<Dispenser::Resonance> found = Dispenser::findResonances(scan);
        // Three indices describe one resonance. A wrong count ends the test here, before the loop
        // can index past the expected list.
        QCOMPARE(found.size(), expected.size() / 3);
        for (int k = 0; k < found.size(); ++k) {
            const int start = expected[3 * k], top = expected[3 * k + 1], middle = expected[3 * k + 2];
            QCOMPARE(found[k].start.frequency, scan[start].frequency);
            QCOMPARE(found[k].peak.frequency, scan[top].frequency);
            QCOMPARE(found[k].middle.frequency, scan[middle].frequency);
            // The size is the height of the peak above the start of its rise: 220 - 100 = 120 for
            // peak(12, 18).
            QCOMPARE(found[k].size, scan[top].value - scan[start].value);
        }
    }

    void selectResonances()
    {
        // Fewer than three: the built-in ones.
        const QVector<Dispenser::Resonance> builtIn = Dispenser::selectResonances({resonance(50, 400000)});
        QCOMPARE(builtIn.size(), 3);
        // The one resonance passed in is dropped, not filled up to three. The built-in middle is a
        // value of its own: halfway between 208800 and 449100 would be 328950, not 399200.
        QCOMPARE(builtIn[0].start.frequency, 208800.0);
        QCOMPARE(builtIn[0].peak.frequency, 449100.0);
        QCOMPARE(builtIn[0].middle.frequency, 399200.0);
        QCOMPARE(int(builtIn[0].middle.code), 3);
        QCOMPARE(builtIn[1].peak.frequency, 548900.0);
        QCOMPARE(builtIn[2].middle.frequency, 489900.0);
        QCOMPARE(builtIn[1].peak.value, 600.0);

        // The largest starts below 350 kHz: it goes second.
        QVector<Dispenser::Resonance> low = Dispenser::selectResonances(
            {resonance(50, 300000), resonance(100, 320000), resonance(80, 400000)});
        QCOMPARE(low[0].size, 80.0);
        QCOMPARE(low[1].size, 100.0);
        QCOMPARE(low[2].size, 50.0);

        // The largest starts at 420 kHz, above the limit, so the order is simply by size: 200,
        // 150, 90. The fourth, of size 10, is left out.
        QVector<Dispenser::Resonance> high = Dispenser::selectResonances(
            {resonance(10, 250000), resonance(200, 420000), resonance(150, 500000), resonance(90, 300000)});
        QCOMPARE(high.size(), 3);
        QCOMPARE(high[0].size, 200.0);
        QCOMPARE(high[1].size, 150.0);
        QCOMPARE(high[2].size, 90.0);
    }

    void pickFrequencies()
    {
        const QVector<Dispenser::Resonance> r{resonance(10, 300000), resonance(20, 400000),
                                              resonance(30, 500000)};
        // Three resonances fill five channels: middle and peak of the first two, then the middle
        // of the third, whose peak is not used. Here that gives 310, 320, 410, 420 and 510 kHz.
        const Dispenser::Entries e = Dispenser::pickFrequencies(r);
        QCOMPARE(e[0].frequency, r[0].middle.frequency);
        QCOMPARE(e[1].frequency, r[0].peak.frequency);
        QCOMPARE(e[2].frequency, r[1].middle.frequency);
        QCOMPARE(e[3].frequency, r[1].peak.frequency);
        QCOMPARE(e[4].frequency, r[2].middle.frequency);
        QCOMPARE(int(e[1].code), 2);
        QCOMPARE(int(e[4].code), 3);
    }

    void type1ScanWalksTheTable()
    {
        plug(1);
        m_board->setNoise(0);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        const QString table = QDir(m_dir.path()).filePath(QStringLiteral("table.csv"));
        // The first row is sent as 32 * 200000 = 6400000 = 0x61A800, the four bytes after "F"
        // below. The third row adds its offset, 455000 + 250 = 455250 Hz.
        writeFile(table, "200000,0,0\n300000,2,100\n455000,3,250\n");
        QVERIFY(d->loadCalibration(table));
        // Drops the traffic of start-up, so that write 0 is the first one of the scan.
        m_board->clearTraffic();
        RecordingView view;
        ScriptedProgress progress;
        bool ok = false;
        const Scan scan = d->impedanceScan(&view, &progress, &ok);
        QVERIFY(ok);
        QCOMPARE(scan.size(), 3);
        // "d" with the code (0 sent as 1), "F" with 32 x f most significant byte first, "q".
        QCOMPARE(m_board->writes().mid(0, 3),
                 (QList<QByteArray>{QByteArray("d\x01", 2), QByteArray("F\x00\x61\xA8\x00", 5), "q"}));
        // A point takes three writes, so index 3 is the "d" of the second point, with its code 2
        // sent unchanged.
        QCOMPARE(int(m_board->writes().at(3).at(1)), 2);
        QCOMPARE(m_board->scanCode(), 3);
        // The first point keeps the table's code 0 in the scan, although 1 went to the board. This
        // scan delivers no phase, hence 0.
        for (int i = 0; i < 3; ++i) {
            QVERIFY(std::fabs(scan[i].value - m_board->response(scan[i].frequency)) < 0.2);
            QCOMPARE(scan[i].phase, 0.0);
            // Each point keeps the code it was measured with.
            QCOMPARE(int(scan[i].code), int(d->calibrationTable()[i].code));
        }
        QCOMPARE(scan[2].frequency, 455250.0);
        QCOMPARE(view.points.size(), 3);
        QCOMPARE(view.points[2].first, 455.25);
        // Progress counts from 0 against the number of points, so it ends at 2 of 3. The type 2
        // scan reports against the last index instead and ends at 400 of 400.
        QCOMPARE(progress.progressCalls(), (QVector<QPair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    }

    void type2ScanReads401Records()
    {
        plug(2);
        Electronics electronics;
        RecordingView view;
        ScriptedProgress progress;
        progress.cancelAtProgress(10); // the scan does not stop for it
        bool ok = false;
        const Scan scan = electronics.dispenser()->impedanceScan(&view, &progress, &ok);
        QVERIFY(ok);
        QCOMPARE(scan.size(), 401);
        QCOMPARE(scan.first().frequency, 200000.0);
        QCOMPARE(scan.last().frequency, 600000.0);
        // Points are 1 kHz apart from 200 kHz, so index 220 is 420 kHz and index 400 is 600 kHz.
        QVERIFY(std::fabs(scan[220].value - m_board->response(420000)) < 0.5);
        QVERIFY(std::fabs(scan[220].phase - 0.3) < 1e-3);
        QCOMPARE(view.points.size(), 401);
        QCOMPARE(view.points[5].first, 205.0);
        QCOMPARE(progress.progressCalls().size(), 401);
        QCOMPARE(progress.progressCalls().last(), qMakePair(400, 400));
        // One "p" fetches all 401 records.
        QCOMPARE(m_board->commandCount('p'), 1);
    }

    void scanEndsAtTheFirstMissingReply_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("points");
        QTest::newRow("type 1") << 1 << 5;
        QTest::newRow("type 2") << 2 << 100;
    }

    void scanEndsAtTheFirstMissingReply()
    {
        QFETCH(int, type);
        QFETCH(int, points);
        plug(type);
        Electronics electronics;
        // The board falls silent in the middle of a point. Type 1 needs three replies a point, so
        // 3 * 5 + 1 = 16 leave the sixth incomplete. Type 2 needs six bytes a record, so 6 * 100 +
        // 3 = 603 leave half a record. The incomplete point is dropped in both cases.
        if (type == 1)
            m_board->setRepliesBeforeSilence(3 * points + 1);
        else
            m_board->setBytesBeforeSilence(6 * points + 3);
        const qint64 before = Clock::now();
        // Starts as true, so the scan itself has to report the failure. The points measured up to
        // then are still returned.
        bool ok = true;
        const Scan scan = electronics.dispenser()->impedanceScan(nullptr, nullptr, &ok);
        QVERIFY(!ok);
        QCOMPARE(scan.size(), points);
        // One deadline, not one per remaining point.
        QCOMPARE(Clock::now() - before, qint64(10000));
    }

    void statisticsUseTheSampleDeviation()
    {
        plug(2);
        m_board->setNoise(0);
        int calls = 0;
        // Each channel alternates between 499 and 501 from one sample to the next.
        m_board->setResponse([&calls](double) { return (calls++ / 5) % 2 ? 501.0 : 499.0; });
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        Dispenser::Entries entries;
        for (int i = 0; i < 5; ++i)
            entries[i] = {300000.0 + 50000 * i, quint8(i + 1)};
        // Restarts the pattern at 499, whatever was asked of the board during construction.
        calls = 0;
        ScriptedProgress progress;
        QVERIFY(d->calibrateStatistics(entries, &progress));
        QCOMPARE(m_board->monitoringFrequencies().value(4), 500000.0);
        QCOMPARE(progress.progressCalls().size(), 30);
        QCOMPARE(progress.progressCalls().last(), qMakePair(29, 29));
        for (int i = 0; i < 5; ++i) {
            QVERIFY(std::fabs(d->statistics()[i].average - 500.0) < 1e-3);
            // Thirty samples give fifteen each of 499 and 501. All deviate by 1 from 500, so the
            // squares sum to 30, and dividing by 29 gives about 1.017. Dividing by 30 would give
            // 1, which the tolerance of 0.001 rejects.
            QVERIFY(std::fabs(d->statistics()[i].stdDev - std::sqrt(30.0 / 29.0)) < 1e-3);
            QCOMPARE(d->statistics()[i].frequency, entries[i].frequency);
            QCOMPARE(d->statistics()[i].code, entries[i].code);
        }
        QVERIFY(QFile::exists(Dispenser::statisticsPath()));
    }

    void calibrationSequence_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("type 1 over the shipped table") << 1;
        QTest::newRow("type 2") << 2;
    }

    void calibrationSequence()
    {
        QFETCH(int, type);
        plug(type);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        ScriptedProgress progress;
        RecordingView view;
        DispenserCalibration::Result result;
        QVERIFY(DispenserCalibration::calibrate(d, &view, &progress, &result));
        QVERIFY(result.ok);
        // Both board types deliver 401 points, so the shipped table of type 1 must have as many
        // rows.
        QCOMPARE(view.points.size(), 401);
        QCOMPARE(progress.texts(), QStringList{QStringLiteral("Analyzing dispenser statistics...")});
        // The emulated dispenser resonates at 300, 420 and 520 kHz; 420 kHz is the largest rise.
        QVERIFY(std::fabs(result.resonances[0].peak.frequency - 420000) <= 1000);
        // The tolerance of 1000 Hz is one scan step. The 420 kHz peak comes first although it is
        // the largest, which needs its rise to start at 350 kHz or above: selectResonances() would
        // put it second otherwise.
        QVERIFY(std::fabs(result.resonances[1].peak.frequency - 520000) <= 1000);
        QVERIFY(std::fabs(result.resonances[2].peak.frequency - 300000) <= 1000);
        // Both working frequencies are set to the start of the first resonance, not to its peak.
        QCOMPARE(d->dispensingFrequency(), result.resonances[0].start.frequency);
        QCOMPARE(d->sprayingFrequency(), result.resonances[0].start.frequency);
        QVERIFY(d->dispensingFrequency() > 300000 && d->dispensingFrequency() < 420000);
        for (int i = 0; i < 5; ++i) {
            // The frequencies picked must agree in three places: the result, the board's
            // monitoring and the dispenser's statistics.
            QCOMPARE(m_board->monitoringFrequencies().value(i), result.entries[i].frequency);
            QCOMPARE(d->statistics()[i].frequency, result.entries[i].frequency);
            QVERIFY(d->statistics()[i].stdDev > 0);
        }
        if (type == 1) {
            // Every channel is watched with the table's code for its frequency (1 to 4 by band),
            // in the statistics and on the board, not with the code 0 sent as 1.
            for (int i = 0; i < 5; ++i) {
                // Stays -1 if no table row has this frequency, and the check below then fails.
                // Comparing doubles with == works because the frequency is carried over from the
                // table unchanged.
                int code = -1;
                for (const Dispenser::CalibrationEntry &e : d->calibrationTable())
                    if (e.frequency == result.entries[i].frequency)
                        code = e.code;
                QVERIFY(code > 0);
                QCOMPARE(int(d->statistics()[i].code), code);
                QCOMPARE(m_board->monitoringCodes().value(i), code);
            }
            QVERIFY(m_board->monitoringCodes().contains(3)); // 420 kHz lies in the band of code 3
        }
        QVERIFY(d->isMonitoring());
        // One header line and 401 points give 402 line ends.
        QCOMPARE(readAll(Dispenser::scanPath()).count('\n'), 402);
        QVERIFY(!d->needsCalibration());
    }

    void calibrationWithoutResonancesUsesTheBuiltInOnes()
    {
        plug(2);
        m_board->setNoise(0);
        // A flat response has no rise, so no resonance is found and the built-in ones apply.
        // Dispensing gets the first one's start, channel 0 its middle and channel 1 its peak.
        m_board->setResponse([](double) { return 500.0; });
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        DispenserCalibration::Result result;
        QVERIFY(DispenserCalibration::calibrate(d, nullptr, nullptr, &result));
        QCOMPARE(d->dispensingFrequency(), 208800.0);
        QCOMPARE(d->statistics()[0].frequency, 399200.0);
        QCOMPARE(d->statistics()[1].frequency, 449100.0);
    }

    void failedCalibrationKeepsThePreviousOne_data()
    {
        QTest::addColumn<int>("bytes"); // reply bytes the board still sends
        QTest::newRow("stops during the scan") << 6 * 50;
        // 6 * 401 = 2406 bytes complete the scan, and the remaining 154 run out while the
        // statistics are being taken.
        QTest::newRow("stops during the statistics") << 6 * 401 + 4 + 30 * 5;
    }

    void failedCalibrationKeepsThePreviousOne()
    {
        QFETCH(int, bytes);
        plug(2);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        // Starts from a copy, so the frequencies stay as they are. The averages 400 to 404 and the
        // deviation 1.5 are then easy to recognise if they survive the failure.
        Dispenser::Statistics previous = d->statistics();
        for (int i = 0; i < 5; ++i) {
            previous[i].average = 400 + i;
            previous[i].stdDev = 1.5;
        }
        d->setStatistics(previous);
        d->saveStatistics();
        const QByteArray statisticsFile = readAll(Dispenser::statisticsPath());
        writeFile(Dispenser::scanPath(), "old scan\n");
        d->setFrequency(455000);

        // Set after the preparations, so that their replies do not use up the allowance.
        m_board->setBytesBeforeSilence(bytes);
        LogCapture::clear();
        const qint64 before = Clock::now();
        QVERIFY(!DispenserCalibration::calibrate(d, nullptr, nullptr));
        QVERIFY(Clock::now() - before <= 30000);
        QVERIFY(LogCapture::contains(
            QStringLiteral("Dispenser calibration failed: the previous calibration is kept")));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(d->statistics()[i].average, previous[i].average);
            QCOMPARE(d->statistics()[i].stdDev, 1.5);
            QCOMPARE(d->statistics()[i].frequency, previous[i].frequency);
        }
        QCOMPARE(d->dispensingFrequency(), 455000.0);
        QCOMPARE(readAll(Dispenser::statisticsPath()), statisticsFile);
        QCOMPARE(readAll(Dispenser::scanPath()), QByteArray("old scan\n"));
        // Monitoring must be running after a failed calibration just as after a successful one.
        QVERIFY(d->isMonitoring());
    }

    void calibrationTable_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVector<double>>("frequencies");
        QTest::addColumn<QVector<int>>("codes");
        QTest::newRow("frequency is field 1 + field 3")
            << QByteArray("455000, 3, 250\n") << QVector<double>{455250} << QVector<int>{3};
        // Words read as 0, so the header is kept as a row with frequency 0 + 0 and code 0. Rows
        // therefore keep their line positions.
        QTest::newRow("header becomes {0, 0}") << QByteArray("Frequency,Code,Offset\r\n200000,1,0\r\n")
                                               << QVector<double>{0, 200000} << QVector<int>{0, 1};
        // "1,2" and the empty line have fewer than three fields. Code 260 is cut to eight bits:
        // 260 - 256 = 4.
        QTest::newRow("short lines skipped, extra fields ignored")
            << QByteArray("1,2\n\n600000,260,0,junk\n") << QVector<double>{600000} << QVector<int>{4};
        // "4.5e5" is not accepted as a whole number and counts as 0, leaving the offset: 0 + 100 =
        // 100.
        QTest::newRow("not a whole number is 0")
            << QByteArray("4.5e5,x,100\n") << QVector<double>{100} << QVector<int>{0};
        // The sum, about 1.8e19, does not fit a signed 64-bit integer, so the fields have to be
        // added as doubles.
        QTest::newRow("fields at the 64-bit limit add without overflow")
            << QByteArray("9223372036854775807,1,9223372036854775807\n")
            << QVector<double>{2.0 * 9223372036854775807.0} << QVector<int>{1};
    }

    void calibrationTable()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVector<double>, frequencies);
        QFETCH(QVector<int>, codes);
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("cal.csv"));
        writeFile(path, text);
        QVERIFY(d->loadCalibration(path));
        QCOMPARE(d->calibrationTable().size(), frequencies.size());
        for (int i = 0; i < frequencies.size(); ++i) {
            QCOMPARE(d->calibrationTable()[i].frequency, frequencies[i]);
            QCOMPARE(int(d->calibrationTable()[i].code), codes[i]);
        }
        // A failed load also empties the table instead of keeping the rows loaded before.
        QVERIFY(!d->loadCalibration(QDir(m_dir.path()).filePath(QStringLiteral("missing.csv"))));
        QVERIFY(d->calibrationTable().isEmpty());
        // An empty type-1 table scans nothing, successfully.
        bool ok = false;
        QVERIFY(d->impedanceScan(nullptr, nullptr, &ok).isEmpty());
        QVERIFY(ok);
    }

    void statisticsFile()
    {
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        Dispenser::Statistics s;
        for (int i = 0; i < 5; ++i)
            s[i] = {500.5 + i, 1.25, 420000.0 + i, quint8(i + 1)};
        // 0.1 has no exact binary form, so it shows that enough digits are written to read the
        // same double back. 1.25 is exact and stays short.
        s[0].average = 0.1;
        d->setStatistics(s);
        d->saveStatistics();
        const QList<QByteArray> lines = readAll(Dispenser::statisticsPath()).split('\n');
        // Five channel lines, plus the empty piece after the last line end.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QByteArray("0.10000000000000000555\t1.25\t420000\t1"));
        QCOMPARE(lines[4], QByteArray("504.5\t1.25\t420004\t5"));
        QVERIFY(lines[5].isEmpty());

        // Holds a frequency that is not in the file. Reading 420004 back, not 300000, shows that
        // an existing file takes precedence over the table.
        const QVector<Dispenser::CalibrationEntry> table{{300000, 2}};
        // Clears the values in memory, so those compared below must come from the file.
        d->resetStatistics();
        d->loadStatistics(Dispenser::statisticsPath(), table);
        QCOMPARE(d->statistics()[0].average, 0.1);
        QCOMPARE(d->statistics()[4].frequency, 420004.0);
        QCOMPARE(int(d->statistics()[4].code), 5);

        // Missing numbers read as 0.
        const QString partial = QDir(m_dir.path()).filePath(QStringLiteral("partial.txt"));
        writeFile(partial, "1 2 3 4\n5 6\n");
        d->loadStatistics(partial, table);
        QCOMPARE(d->statistics()[1].average, 5.0);
        // A short line does not fall back to the table: the frequency becomes 0, not 300000.
        QCOMPARE(d->statistics()[1].frequency, 0.0);
        QCOMPARE(d->statistics()[4].average, 0.0);

        // A code beyond any integer reads as 0 instead of an undefined conversion.
        writeFile(partial, "1 2 3 1e300\n1 2 3 -1e19\n1 2 3 258\n");
        d->loadStatistics(partial, table);
        QCOMPARE(int(d->statistics()[0].code), 0);
        QCOMPARE(int(d->statistics()[1].code), 0);
        // 258 fits an integer and is then cut to eight bits: 258 - 256 = 2.
        QCOMPARE(int(d->statistics()[2].code), 2);
    }

    void statisticsDerivedFromTheTable_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QVector<int>>("picked");
        // The picks advance by two. The fifth would be index 8, one past the end, and is held at
        // 7.
        QTest::newRow("eight entries") << 8 << QVector<int>{0, 2, 4, 6, 7};
        QTest::newRow("one entry feeds all five") << 1 << QVector<int>{0, 0, 0, 0, 0};
        QTest::newRow("empty table: nothing to derive") << 0 << QVector<int>{};
    }

    void statisticsDerivedFromTheTable()
    {
        QFETCH(int, entries);
        QFETCH(QVector<int>, picked);
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        QVector<Dispenser::CalibrationEntry> table;
        for (int i = 0; i < entries; ++i)
            table.append({200000.0 + 1000 * i, quint8(i + 1)});
        d->loadStatistics(QDir(m_dir.path()).filePath(QStringLiteral("none.txt")), table);
        for (int i = 0; i < 5; ++i) {
            const Dispenser::ChannelStatistics s = d->statistics()[i];
            QCOMPARE(s.average, 0.0);
            QCOMPARE(s.stdDev, 0.0);
            // With an empty table the frequency is -1 and the code 0.
            QCOMPARE(s.frequency, picked.isEmpty() ? -1.0 : table[picked[i]].frequency);
            QCOMPARE(int(s.code), picked.isEmpty() ? 0 : int(table[picked[i]].code));
        }
        // Never calibrated: the dispenser asks for a calibration.
        QVERIFY(d->needsCalibration());
    }

    void scanFile()
    {
        plug(1);
        Electronics electronics;
        electronics.dispenser()->saveScan({{123.456, 0.3, 460000, 0}, {-1, -1, 200500, 0}});
        const QByteArray text = readAll(Dispenser::scanPath());
        // Frequencies are written in thousandths of a hertz: 460000 becomes 460000000. Negative
        // values pass through unchanged.
        QCOMPARE(text, QByteArray("Frequency\tImpedance\tPhase\tReactance\tResistance\n"
                                  "460000000\t123.456000\t0.300000\t0.000000\t0.000000\n"
                                  "200500000\t-1.000000\t-1.000000\t0.000000\t0.000000\n"));

        // A frequency from a hostile calibration table stays a positive 64-bit number.
        electronics.dispenser()->saveScan({{1, 0, 1e19, 0}});
        // 1e19 * 1000 = 1e22 exceeds the signed 64-bit range of about 9.22e18, so the written
        // number is capped at 9e18.
        QVERIFY(readAll(Dispenser::scanPath()).contains("\n9000000000000000000\t1.000000\t"));
    }
};

VELLACOR_TEST_MAIN(TestImpedanceScan)
#include "tst_impedancescan.moc"
