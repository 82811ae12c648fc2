// The dispenser model: its write-through properties, the sample frames of both board types,
// the classification with its smoothing, the 100 ms monitor, needsCalibration and the
// monitoring-frequency commands, against the electronics emulator.

#include "clock.h"
#include "config.h"
#include "dispenser.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "runningprogress.h"
#include "testenvironment.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <cmath>
#include <limits>
#include <sys/stat.h>

// Both types travel through QTest::addColumn and QFETCH in the classification rows, which store
// them in a QVariant; that needs the metatype declared at global scope, before the first use.
Q_DECLARE_METATYPE(Dispenser::Readings)
Q_DECLARE_METATYPE(Dispenser::Statistics)

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Turns plain magnitudes into a sample whose phases are all 0. The index isn't checked, so the
// list must hold no more values than there are channels; the callers pass five.
Dispenser::Readings readings(std::initializer_list<double> values)
{
    Dispenser::Readings r;
    int i = 0;
    for (double v : values)
        r[i++] = {v, 0};
    return r;
}

// Gives every channel the same entry, so that a difference between channels can only come from the
// readings. The default of 400000 stays below the 1.78 MHz limit above which classify() takes a
// channel as unassigned.
Dispenser::Statistics statistics(double average, double stdDev, double frequency = 400000)
{
    Dispenser::Statistics s;
    for (auto &c : s)
        c = {average, stdDev, frequency, 1};
    return s;
}

// Takes ints because a constant such as 0x92 doesn't fit a signed char and would be a narrowing
// error in a brace list; the cast keeps the bit pattern.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray b;
    for (int v : list)
        b.append(static_cast<char>(v));
    return b;
}
// A type-1 board that leaves the n-th sample request unanswered, as a glitch on the line does.
class LossyBoard : public ElectronicsEmulator
{
public:
    LossyBoard()
        : ElectronicsEmulator(1)
    {
    }
    void received(const QByteArray &bytes) override
    {
        // The counter moves only for an "s" request, since && stops at any other command. Being
        // incremented before the comparison, it is at least 1 here, which is why a dropSample of 0
        // never matches. Returning early keeps the request from the base class, so no reply is
        // produced.
        if (bytes == "s" && ++samples == dropSample)
            return;
        ElectronicsEmulator::received(bytes);
    }
    // Includes the dropped request, so a run with one loss has samples - 1 replies.
    int samples = 0;
    int dropSample = 0; // 1-based; 0 never
};
} // namespace

// Each test plugs a board into the shared emulated bus, then constructs Electronics, whose
// dispenser talks to that board from its constructor on. Settings that must hold during
// construction go before it; faults such as silence or a flat reference are switched on
// afterwards. Most tests call the dispenser directly, without an event loop, so its timer doesn't
// add samples of its own to the counts.
class TestDispenser : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;
    // Borrowed: the bus takes the board over as a unique_ptr. init() resets the pointer whenever
    // it clears the bus.
    ElectronicsEmulator *m_board = nullptr;

    // Call this before constructing Electronics, because the monitoring frequencies are sent to
    // the board during construction.
    void plug(int type) { m_board = m_bus->add(std::make_unique<ElectronicsEmulator>(type)); }

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
    }

    // Runs before every test function and again before every data row. Tests write settings
    // through to the configuration and save statistics to disk; left in place, these would replace
    // the defaults and the table-derived statistics that other tests expect.
    void init()
    {
        m_bus->clear();
        m_board = nullptr;
        TestEnvironment::instance()->resetConfig();
        QFile::remove(Dispenser::statisticsPath());
        LogCapture::clear();
    }

    void propertiesFallBackAndWriteThrough()
    {
        plug(1);
        {
            // The inner scope destroys the first dispenser, so the values read by the second one
            // must come from the configuration.
            Electronics electronics;
            Dispenser *d = electronics.dispenser();
            QCOMPARE(d->dispensingFrequency(), 460000.0);
            QCOMPARE(d->dispensingVoltage(), 0.5);
            QCOMPARE(d->dispensingDuration(), 1.0);
            QCOMPARE(d->sprayingFrequency(), 460000.0);
            QCOMPARE(d->sprayingVoltage(), 10.0);
            QCOMPARE(d->sprayingDuration(), 2.0);
            d->setProperty(QStringLiteral("dispensingVoltage"), 3.5);
            // One call sets both frequencies: spraying is checked here, dispensing through the
            // second dispenser below.
            d->setFrequency(455000);
            QCOMPARE(d->sprayingFrequency(), 455000.0);
            // Read while the dispenser is still alive, which shows that the value is stored when
            // it is set and not at destruction.
            QCOMPARE(Config::instance()->settings()->value(QStringLiteral("dispensingVoltage")).toDouble(),
                     3.5);
        }
        // A later dispenser without its own value reads the stored one.
        Electronics again;
        QCOMPARE(again.dispenser()->dispensingVoltage(), 3.5);
        QCOMPARE(again.dispenser()->dispensingFrequency(), 455000.0);
    }

    void constructionSendsMonitoringFrequenciesAndStartsTheMonitor()
    {
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        // Derived from the shipped table of 401 entries: 0, 100, 200, 300, 400.
        const QVector<Dispenser::CalibrationEntry> &table = d->calibrationTable();
        QCOMPARE(table.size(), 401);
        // Five channels spread evenly over the table: (401 - 1) / 4 = 100 entries apart, with both
        // ends included.
        const int index[5] = {0, 100, 200, 300, 400};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(d->statistics()[i].frequency, table[index[i]].frequency);
            // value(i) gives a default for a missing index, so a board that received too few
            // frequencies fails the comparison instead of hitting an out-of-range access.
            QCOMPARE(m_board->monitoringFrequencies().value(i), table[index[i]].frequency);
            // A spread of 0 stands for a channel that was never calibrated; needsCalibration()
            // reports true for it.
            QCOMPARE(d->statistics()[i].stdDev, 0.0);
        }
        QVERIFY(d->isMonitoring());
        // Reaches the internal timer through the object tree, so it depends on the timer being a
        // child of the dispenser.
        auto *timer = d->findChild<QTimer *>();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 100);
        d->setMonitoring(false);
        QVERIFY(!timer->isActive());
    }

    void monitoringCommandFrames()
    {
        Dispenser::Entries entries;
        const double f[5] = {300000, 420000, 455250, 520000, 599999};
        for (int i = 0; i < 5; ++i)
            entries[i] = {f[i], quint8(i)};

        plug(1);
        {
            Electronics electronics;
            // Construction has already sent a set of frequencies; without this the byte counts
            // below would include it.
            m_board->clearTraffic();
            electronics.dispenser()->setMonitoringFrequencies(entries);
            const QByteArray sent = m_board->writtenBytes();
            // One command byte plus five groups of four frequency bytes and one code byte: 1 + 5 *
            // 5 = 26.
            QCOMPARE(sent.size(), 26);
            // 300000 * 32 = 9600000 = 0x00927C00, least significant byte first; code 0 is sent as 1.
            QCOMPARE(sent.left(6), QByteArray("S") + bytes({0x00, 0x7C, 0x92, 0x00, 0x01}));
            QCOMPARE(m_board->monitoringCodes(), (QVector<int>{1, 1, 2, 3, 4}));
            for (int i = 0; i < 5; ++i)
                QCOMPARE(m_board->monitoringFrequencies()[i], f[i]);
        }
        m_bus->clear();
        plug(2);
        Electronics electronics;
        m_board->clearTraffic();
        electronics.dispenser()->setMonitoringFrequencies(entries);
        // Type 2 gets decimal digits with neither separators nor codes, 1 + 5 * 6 = 31 characters.
        // The fields can be told apart only by their fixed width, hence the six-digit rule tested
        // next.
        QCOMPARE(m_board->writtenBytes(), QByteArray("S300000420000455250520000599999"));

        // Five six-digit frequencies or nothing.
        m_board->clearTraffic();
        // Five digits, one below the smallest accepted width; a single bad entry holds back the
        // whole command.
        entries[0].frequency = 99999;
        electronics.dispenser()->setMonitoringFrequencies(entries);
        QVERIFY(m_board->writtenBytes().isEmpty());
        QVERIFY(LogCapture::contains(QStringLiteral("Bad frequencies: S99999420000455250520000599999")));
        // The other side of the range: seven digits would shift every field after it.
        entries[0].frequency = 1000000;
        electronics.dispenser()->setMonitoringFrequencies(entries);
        QVERIFY(m_board->writtenBytes().isEmpty());
    }

    void samplesDecodeBothFrameTypes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<char>("command");
        QTest::addColumn<double>("phase");
        QTest::newRow("type 1") << 1 << 's' << 0.0;
        QTest::newRow("type 2") << 2 << 'P' << 0.3;
    }

    void samplesDecodeBothFrameTypes()
    {
        QFETCH(int, type);
        QFETCH(char, command);
        QFETCH(double, phase);
        plug(type);
        // With noise off the reading can be compared with the emulator's response, and the
        // tolerance of 0.5 has to cover little more than rounding in the frame.
        m_board->setNoise(0);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        m_board->clearTraffic();
        bool ok = false;
        const Dispenser::Readings r = d->readSample(&ok);
        QVERIFY(ok);
        // A sample costs exactly one single-byte request, and the letter depends on the board
        // type.
        QCOMPARE(m_board->writtenBytes(), QByteArray(1, command));
        for (int i = 0; i < 5; ++i) {
            const double expected = m_board->response(d->statistics()[i].frequency);
            QVERIFY2(std::fabs(r[i].value - expected) < 0.5,
                     qPrintable(QStringLiteral("%1 vs %2").arg(r[i].value).arg(expected)));
            QVERIFY(std::fabs(r[i].phase - phase) < 1e-3);
        }
    }

    void shortSampleIsMinusOneEverywhere()
    {
        plug(2);
        Electronics electronics;
        // Five channels of six bytes each make 30, so the reply ends one byte early. The limit is
        // set after construction so that it hits the sample.
        m_board->setBytesBeforeSilence(29);
        // Starts as true so that the check below proves readSample() cleared it.
        bool ok = true;
        const Dispenser::Readings r = electronics.dispenser()->readSample(&ok);
        QVERIFY(!ok);
        for (const auto &reading : r) {
            QCOMPARE(reading.value, -1.0);
            QCOMPARE(reading.phase, -1.0);
        }
        // The -1 markers need no special handling by the caller: they lie below the 200 limit and
        // classify as no signal.
        QCOMPARE(electronics.dispenser()->classify(r, statistics(500, 1)), Dispenser::NoSignal);
    }

    void decodeImpedanceSignsAndZeroResistance()
    {
        // R = -3000, X = 4000 -> |Z| = 5; R = 0 gives phase 0.
        const QByteArray group = bytes({0xFF, 0xF4, 0x48, 0x00, 0x0F, 0xA0});
        // Both parts are signed 24-bit numbers, most significant byte first: 0xFFF448 is -3000 and
        // 0x000FA0 is 4000. The magnitude is sqrt(3000² + 4000²) = 5000, divided by 1000.
        const Dispenser::Reading r = Dispenser::decodeImpedance(group.constData());
        QCOMPARE(r.value, 5.0);
        // A plain arctangent of X / R, about -0.927, and not the quadrant-aware atan2, which would
        // give about 2.214.
        QCOMPARE(r.phase, std::atan(4000.0 / -3000.0));
        // R = 0 would divide by zero in X / R.
        const QByteArray pure = bytes({0, 0, 0, 0x00, 0x0F, 0xA0});
        QCOMPARE(Dispenser::decodeImpedance(pure.constData()).phase, 0.0);
    }

    void sineAmplitudeFitsTheSortedSamples()
    {
        // Samples of a sine with amplitude 1000: the slope is the same for A and B, so the
        // block value is their ratio * 1000.
        ElectronicsEmulator board(1);
        const QByteArray block = board.type1Block(437.0);
        QVERIFY(std::fabs(Dispenser::blockValue(block.constData()) - 437.0) < 0.1);
        QVector<double> a, b;
        Dispenser::splitChannels(block.constData(), a, b);
        QCOMPARE(a.size(), 65);
        QCOMPARE(b.size(), 65);
        QVERIFY(Dispenser::sineAmplitude(a) > 5000);
        // A flat reference gives no finite value.
        board.setFlatReference(true);
        // The reference amplitude is the divisor of the ratio, so callers must expect a non-finite
        // value here. The temporary block lives until the end of the full expression, which keeps
        // constData() valid during the call.
        QVERIFY(!std::isfinite(Dispenser::blockValue(board.type1Block(437.0).constData())));
    }

    // The expected numbers are the state values: 0 unassigned, 1 unchanged, 3 changed, 8 no
    // signal. The rows sit on either side of each limit.
    void classification_data()
    {
        QTest::addColumn<Dispenser::Readings>("r");
        QTest::addColumn<Dispenser::Statistics>("s");
        QTest::addColumn<int>("state");
        QTest::newRow("failed sample") << readings({-1, -1, -1, -1, -1}) << statistics(500, 1) << 8;
        // Two channels under 200 are enough for no signal; 199 tests the edge.
        QTest::newRow("two below 200") << readings({150, 199, 500, 500, 500}) << statistics(500, 1) << 8;
        // The low channel is then judged like any other: 350 off at a spread of 10 is a clear
        // change.
        QTest::newRow("one below 200 is not no signal")
            << readings({150, 500, 500, 500, 500}) << statistics(500, 10) << 3;
        QTest::newRow("unassigned above 1.78 MHz")
            << readings({500, 500, 500, 500, 500}) << statistics(500, 1, 1780001) << 0;
        QTest::newRow("at 1.78 MHz still assigned")
            << readings({500, 500, 500, 500, 500}) << statistics(500, 1, 1780000) << 1;
        QTest::newRow("unchanged") << readings({500, 501, 499, 500, 500}) << statistics(500, 1) << 1;
        QTest::newRow("changed") << readings({560, 500, 500, 500, 500}) << statistics(500, 1) << 3;
        // With no spread even a difference of 0.5 counts as a change.
        QTest::newRow("spread 0 and a difference")
            << readings({500.5, 500, 500, 500, 500}) << statistics(500, 0) << 3;
        // The 0 / 0 case: no difference and no spread must come out as no change, not as NaN.
        QTest::newRow("spread 0 and equal: no change")
            << readings({500, 500, 500, 500, 500}) << statistics(500, 0) << 1;
        QTest::newRow("non-finite reading skipped")
            << readings({Inf, 500, 500, 500, 500}) << statistics(500, 1) << 1;
        // Non-finite channels count as missing, so two of them have the same effect as two
        // readings below 200.
        QTest::newRow("two non-finite: no signal")
            << readings({NaN, Inf, 500, 500, 500}) << statistics(500, 1) << 8;
    }

    void classification()
    {
        QFETCH(Dispenser::Readings, r);
        QFETCH(Dispenser::Statistics, s);
        QFETCH(int, state);
        plug(1);
        Electronics electronics;
        QCOMPARE(int(electronics.dispenser()->classify(r, s)), state);
        // The score must stay finite for every row, including those with NaN, infinity or a spread
        // of 0.
        const double score = electronics.dispenser()->changeScore(r, s);
        QVERIFY(std::isfinite(score));
    }

    void marginalBand()
    {
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        // One channel with level 0.5 (erf(x) = 0.5 at x = 0.476936).
        const double dev = 0.4769362762044699 * 15.0 * std::sqrt(2.0);
        const Dispenser::Readings r = readings({500 + dev, 500, 500, 500, 500});
        QVERIFY(std::fabs(d->changeScore(r, statistics(500, 1)) - 0.5) < 1e-9);
        QCOMPARE(d->classify(r, statistics(500, 1)), Dispenser::Marginal);
        QCOMPARE(d->channelLevel(500, 500, 1), 0.0);
    }

    void filesThatAreNotRegularAreNotOpened()
    {
        // A FIFO in place of the calibration table or the statistics: neither blocks (the open
        // would wait for a writer); the statistics are derived from the table instead.
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        const QString fifo = TestEnvironment::instance()->filePath(QStringLiteral("table.fifo"));
        QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVERIFY(!d->loadCalibration(fifo));
        // Five entries are the smallest table that gives each channel its own: the step is (5 - 1)
        // / 4 = 1, and channel 0 gets the first frequency.
        const QVector<Dispenser::CalibrationEntry> table{
            {400000, 1}, {410000, 2}, {420000, 3}, {430000, 4}, {440000, 5}};
        d->loadStatistics(fifo, table);
        QCOMPARE(d->statistics()[0].frequency, 400000.0);
        QFile::remove(fifo);
    }

    void smoothingMovesTheAverageOnly()
    {
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        const Dispenser::Statistics s =
            d->smoothStatistics(readings({600, 500, NaN, 500, 500}), statistics(500, 2, 420000));
        // The new reading weighs a tenth: 500 + 0.1 * (600 - 500) = 510. The reading is 50 spreads
        // off and is still taken in, so it is up to the caller to smooth only samples that
        // qualify.
        QCOMPARE(s[0].average, 510.0);
        QCOMPARE(s[1].average, 500.0);
        QCOMPARE(s[2].average, 500.0); // a non-finite reading leaves the average alone
        QCOMPARE(s[0].stdDev, 2.0);
        QCOMPARE(s[0].frequency, 420000.0);
    }

    void monitorTickClassifiesSmoothsAndAnnounces()
    {
        plug(1);
        m_board->setNoise(0);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        // Statistics a little off the board's values, with a wide spread: unchanged.
        Dispenser::Statistics s = d->statistics();
        // Being 2 off at a spread of 5 gives a level of about 0.02, well inside unchanged, yet
        // leaves a visible step for the smoothing.
        for (int i = 0; i < 5; ++i) {
            s[i].average = m_board->response(s[i].frequency) - 2;
            s[i].stdDev = 5;
        }
        d->setStatistics(s);
        QSignalSpy spy(d, &Dispenser::newSample);
        // Called directly instead of waiting for the timer, so that one call is one sample.
        d->monitorTick();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(d->state(), int(Dispenser::Unchanged));
        // A tenth of the difference of 2; s still holds the values from before the tick.
        QVERIFY(std::fabs(d->statistics()[0].average - (s[0].average + 0.2)) < 0.01);

        // A changed sample is not smoothed in.
        m_board->setContact(true);
        const Dispenser::Statistics before = d->statistics();
        d->monitorTick();
        QCOMPARE(d->state(), int(Dispenser::Changed));
        // Compared for equality: smoothing in a changed sample would slowly teach the dispenser to
        // take the contact for normal.
        QCOMPARE(d->statistics()[0].average, before[0].average);

        // Off: nothing happens.
        d->setMonitoring(false);
        m_board->clearTraffic();
        d->monitorTick();
        // Two, not one: the changed sample was announced as well, and the tick with monitoring off
        // added nothing.
        QCOMPARE(spy.count(), 2);
        QVERIFY(m_board->writtenBytes().isEmpty());
    }

    void monitorStopsWhenTheBoardGoesSilent()
    {
        plug(2);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        d->setMonitoring(true);
        QSignalSpy spy(d, &Dispenser::newSample);
        QSignalSpy stopped(d, &Dispenser::monitorStopped);
        m_board->setSilent(true);
        const qint64 start = Clock::now();
        // The two extra ticks come after the stop and must neither wait for a reply nor announce
        // the stop again.
        for (int i = 0; i < Dispenser::LostRepliesBeforeStop + 2; ++i)
            d->monitorTick();
        // A few read deadlines, then no more: the window is not frozen tick after tick.
        QVERIFY(Clock::now() - start <= Dispenser::LostRepliesBeforeStop * 10000);
        QVERIFY(!d->isMonitoring());
        // A lost reply is not a sample, so listeners to newSample hear nothing of it.
        QCOMPARE(spy.count(), 0);
        QCOMPARE(stopped.count(), 1);
        const QString message =
            QStringLiteral("Dispenser monitor stopped: the electronics board does not answer.");
        QCOMPARE(stopped.at(0).at(0).toString(), message);
        QVERIFY(LogCapture::contains(message));
        QCOMPARE(LogCapture::count(QStringLiteral("Dispenser monitor: no reply to a sample (1 in a row)")),
                 1);
    }

    // A board that drops one sample reply while the monitor runs in the event loop: the lost
    // reply is logged, and the monitor goes on sampling.
    void monitorSurvivesALostReply()
    {
        // plug() makes plain emulators, so the lossy one is added by hand. The cast below is valid
        // because the object was created as a LossyBoard right here.
        m_board = m_bus->add(std::make_unique<LossyBoard>());
        auto *board = static_cast<LossyBoard *>(m_board);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        QSignalSpy spy(d, &Dispenser::newSample);
        QSignalSpy stopped(d, &Dispenser::monitorStopped);
        RunningProgress progress(10);
        progress.watch(d);
        board->dropSample = 3;
        // The lost reply costs its 10 s read deadline; the monitor samples on after it.
        progress.run(12000);
        QVERIFY2(board->samples > 10, qPrintable(QString::number(board->samples)));
        QVERIFY(d->isMonitoring());
        QCOMPARE(stopped.count(), 0);
        // Every request except the dropped one led to an announced sample.
        QCOMPARE(spy.count(), board->samples - 1);
        QCOMPARE(LogCapture::count(QStringLiteral("Dispenser monitor: no reply to a sample (1 in a row)")),
                 1);
        QVERIFY(!LogCapture::contains(
            QStringLiteral("Dispenser monitor stopped: the electronics board does not answer.")));
    }

    void flatReferenceNeverPoisonsTheStatistics()
    {
        plug(1);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        Dispenser::Statistics s = d->statistics();
        for (auto &c : s) {
            c.average = 500;
            // A spread of 0 is the hardest case, as the score then has neither a finite reading
            // nor a usable divisor.
            c.stdDev = 0;
        }
        d->setStatistics(s);
        m_board->setFlatReference(true);
        for (int i = 0; i < 5; ++i)
            d->monitorTick();
        for (const auto &c : d->statistics())
            QVERIFY(std::isfinite(c.average));
        d->saveStatistics();
        QFile file(Dispenser::statisticsPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Lower case catches any spelling of the non-finite values, such as "NaN" or "INF".
        const QByteArray text = file.readAll().toLower();
        QVERIFY(!text.contains("nan") && !text.contains("inf"));
    }

    void sampleStateSmoothsOwnStatisticsNotTheSnapshot()
    {
        plug(2);
        m_board->setNoise(0);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        Dispenser::Statistics own = d->statistics();
        for (int i = 0; i < 5; ++i) {
            own[i].average = m_board->response(own[i].frequency) + 20;
            own[i].stdDev = 50;
        }
        d->setStatistics(own);
        const Dispenser::Statistics snapshot = own;
        const int stateBefore = d->state();
        // The argument is what the sample is judged against; the smoothing goes into the
        // dispenser's own statistics. Being 20 off at a spread of 50 is unchanged, so the average
        // moves by a tenth, 2, towards the board's value.
        QCOMPARE(d->sampleState(snapshot), Dispenser::Unchanged);
        QVERIFY(std::fabs(d->statistics()[0].average - (own[0].average - 2.0)) < 0.05);
        // Sampling on request leaves the state property, which the monitor sets, as it was.
        QCOMPARE(d->state(), stateBefore);
    }

    // The last column is the number of sample requests: a clear sample or a missing signal decides
    // at once, while a change takes a second sample before the answer is true.
    void needsCalibration_data()
    {
        QTest::addColumn<double>("stdDev");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("contact");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("samples");
        QTest::newRow("never calibrated (spread 0)") << 0.0 << false << false << true << 2;
        QTest::newRow("calibrated and clear") << 50.0 << false << false << false << 1;
        QTest::newRow("changed counts against") << 5.0 << false << true << true << 2;
        QTest::newRow("no signal at once") << 50.0 << true << false << true << 1;
    }

    void needsCalibration()
    {
        QFETCH(double, stdDev);
        QFETCH(bool, silent);
        QFETCH(bool, contact);
        QFETCH(bool, expected);
        QFETCH(int, samples);
        plug(2);
        Electronics electronics;
        Dispenser *d = electronics.dispenser();
        Dispenser::Statistics s = d->statistics();
        for (auto &c : s) {
            // The offset of 1 guarantees a difference for the row with spread 0, and hardly counts
            // at a spread of 50.
            c.average = m_board->response(c.frequency) + 1;
            c.stdDev = stdDev;
        }
        d->setStatistics(s);
        m_board->setContact(contact);
        m_board->setContactFactor(0.9);
        m_board->setSilent(silent);
        // Counted as a difference, so requests made before this point don't matter. A request to a
        // silent board counts too: that row expects 1.
        const int before = m_board->commandCount('P');
        QCOMPARE(d->needsCalibration(), expected);
        QCOMPARE(m_board->commandCount('P') - before, samples);
    }
};


// The class with Q_OBJECT is defined in a .cpp, so its generated moc code has to be included here,
// after the definition.
VELLACOR_TEST_MAIN(TestDispenser)
#include "tst_dispenser.moc"
