// The electronics board against its emulator: identification, the relay with its echo check,
// the amplitude and frequency words, start and stop, and the dispense and spray bursts.

#include "clock.h"
#include "dispenser.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "runningprogress.h"
#include "scriptedprogress.h"
#include "serialport.h"
#include "testenvironment.h"

#include <cmath>
#include <limits>

// Runs an Electronics object against an emulated board on a shared bus and compares return values,
// log lines and elapsed Clock time with the bytes the board received and the state it ended in. A
// test plugs a board first and constructs Electronics afterwards, because the constructor already
// identifies the board and sets its relay. Traffic recorded up to then is cleared where a test
// compares exact bytes. Faults are switched on in the emulator, as garbled or absent replies, and
// cancellation comes from progress objects. The bus and the log capture outlive a single test, so
// both are emptied before the next one.
class TestElectronics : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;

    // Ownership moves to the bus and the returned pointer is only borrowed. Call this before
    // constructing Electronics, which looks for its board in the constructor.
    ElectronicsEmulator *plugBoard(int type)
    {
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(type));
        return board;
    }

    // Taking ints lets callers write values such as 0xE0 without a narrowing error where char is
    // signed. Appending one byte at a time keeps zero bytes, at which a string literal passed to
    // QByteArray would end.
    static QByteArray bytes(std::initializer_list<int> list)
    {
        QByteArray b;
        for (int v : list)
            b.append(static_cast<char>(v));
        return b;
    }

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
    }

    void init()
    {
        // Boards of the previous test go away here, so a test that plugs nothing really starts
        // with an empty bus.
        m_bus->clear();
        TestEnvironment::instance()->resetConfig();
        LogCapture::clear();
    }

    void identifiesTheBoard_data()
    {
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<int>("type");
        QTest::newRow("type 2 anywhere in the line") << QByteArray("Board rev 0.8.2.2 build 7") << 2;
        QTest::newRow("type 2 alone") << QByteArray("0.8.2.2") << 2;
        QTest::newRow("other version") << QByteArray("0.8.2.1") << 1;
        // A reply of blanks counts as a board of type 1 with an empty version. Only the lack of a
        // reply gives type 0, as the next test shows.
        QTest::newRow("blank line still answers") << QByteArray("  ") << 1;
    }

    void identifiesTheBoard()
    {
        QFETCH(QByteArray, version);
        QFETCH(int, type);
        ElectronicsEmulator *board = plugBoard(type);
        // The version has to be in place before the next line, since the constructor asks for it.
        board->setVersion(version);
        Electronics electronics;
        QCOMPARE(electronics.type(), type);
        QCOMPARE(electronics.version(), QString::fromLatin1(version).trimmed());
        QVERIFY(LogCapture::contains(QStringLiteral("Electronics version: ") +
                                     QString::fromLatin1(version).trimmed()));
        QVERIFY(LogCapture::contains(QStringLiteral("Setting relay state (electronics)... OK")));
        QVERIFY(!board->relayWaveform());
        QVERIFY(electronics.dispenser() != nullptr);
        // 'v' asks for the version and 'i' puts the relay on the electronics side. Only the first
        // two bytes are compared, so traffic after them is left open.
        QCOMPARE(board->writtenBytes().left(2), QByteArray("vi"));
    }

    void missingOrSilentBoardIsNotFound_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("cost");
        QTest::newRow("no adapter: no waiting") << false << 0;
        // The cost is in milliseconds of Clock time. A board that is present but mute uses up the
        // whole 10 s wait, while a missing adapter must be noticed without any.
        QTest::newRow("adapter that never answers") << true << 10000;
    }

    void missingOrSilentBoardIsNotFound()
    {
        QFETCH(bool, present);
        QFETCH(int, cost);
        if (present)
            plugBoard(1)->setSilent(true);
        const qint64 before = Clock::now();
        Electronics electronics;
        // Exact equality: the constructor may spend the expected wait and nothing more.
        QCOMPARE(Clock::now() - before, qint64(cost));
        QCOMPARE(electronics.type(), 0);
        QVERIFY(electronics.version().isEmpty());
        QVERIFY(!electronics.dispenser());
        QVERIFY(LogCapture::contains(QStringLiteral("ELECTRONICS NOT FOUND")));
        // Nothing below waits on the absent board.
        electronics.setMonitoring(true);
        // Measured from the same starting point as before, so an unchanged total proves that
        // switching the monitor on added no wait.
        QCOMPARE(Clock::now() - before, qint64(cost));
    }

    // Three relay calls meet a correct echo, a wrong one and none. Only the correct echo makes
    // setRelay return true.
    void relayChecksTheEcho()
    {
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        LogCapture::clear();
        // Drops the "vi" of the constructor, so that the final byte comparison covers just the
        // three relay calls made here.
        board->clearTraffic();
        QVERIFY(electronics.setRelay(true));
        QVERIFY(board->relayWaveform());
        QVERIFY(LogCapture::contains(QStringLiteral("Setting relay state (waveform)... OK")));

        board->setGarbled(true);
        QVERIFY(!electronics.setRelay(false));
        QVERIFY(LogCapture::contains(QStringLiteral("Setting relay state (electronics)... Bad Reply: 96")));

        board->setGarbled(false);
        board->setSilent(true);
        // The first call logged a line with the same beginning. Without this clear, the check
        // below would find that old line and pass whatever the silent call logged.
        LogCapture::clear();
        QVERIFY(!electronics.setRelay(true));
        QVERIFY(LogCapture::contains(QStringLiteral("Setting relay state (waveform)... ")));
        // 'g' selects the waveform and 'i' the electronics. The last 'g' shows that the command
        // goes out even when no reply follows.
        QCOMPARE(board->writtenBytes(), QByteArray("gig"));
    }

    void voltageCodes_data()
    {
        QTest::addColumn<double>("volts");
        QTest::addColumn<int>("code");
        // 0.57 V counts as 0.5 V, and 0.5 of the 20 V full scale is about 102 codes. Uncut, it
        // would be about 117. In the same way 19.99 V is taken as 19.9 V and gives 4075, not 4093.
        QTest::newRow("cut to tenths") << 0.57 << 102;
        QTest::newRow("10 V") << 10.0 << 2048;
        QTest::newRow("19.99 V") << 19.99 << 4075;
        // Full scale must stay within twelve bits: a code of 4096 would be sent as 0x10 0x00.
        QTest::newRow("20 V is the top code") << 20.0 << 4095;
        QTest::newRow("25 V capped") << 25.0 << 4095;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("negative is no drive") << -3.0 << 0;
        // A NaN makes ordered comparisons false and has no defined conversion to int, so it needs
        // an outcome of its own: no drive.
        QTest::newRow("not a number is no drive") << std::numeric_limits<double>::quiet_NaN() << 0;
    }

    void voltageCodes()
    {
        QFETCH(double, volts);
        QFETCH(int, code);
        QCOMPARE(Electronics::voltageCode(volts), code);
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        board->clearTraffic();
        electronics.setVoltage(volts);
        // The code follows 'w' with its high byte first. For 19.99 V, 4075 is 0x0FEB and goes out
        // as 0x0F, 0xEB.
        QCOMPARE(board->writtenBytes(), QByteArray("w") + bytes({code >> 8, code & 0xff}));
        QCOMPARE(board->voltageCode(), code);
    }

    void frequencyWords_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("hertz");
        QTest::addColumn<QByteArray>("sent");
        // The four bytes after 'F' are the word, highest byte first: 460000 * 32 = 14720000 =
        // 0x00E09C00.
        QTest::newRow("type 1, 460 kHz") << 1 << 460000.0 << bytes({'F', 0x00, 0xE0, 0x9C, 0x00});
        // 460000 * 2^28 / 7372800 rounded = 16748089 = 0x00FF8E39.
        QTest::newRow("type 2, 460 kHz") << 2 << 460000.0 << bytes({'F', 0x00, 0xFF, 0x8E, 0x39});
    }

    void frequencyWords()
    {
        QFETCH(int, type);
        QFETCH(double, hertz);
        QFETCH(QByteArray, sent);
        ElectronicsEmulator *board = plugBoard(type);
        Electronics electronics;
        board->clearTraffic();
        electronics.setFrequency(hertz);
        QCOMPARE(board->writtenBytes(), sent);
        // The emulator gives the frequency back in hertz. One step of the type 2 word is 7372800 /
        // 2^28, about 0.03 Hz, so 1 Hz leaves ample room for rounding yet still exposes a word
        // scaled for the other type.
        QVERIFY(std::fabs(board->frequency() - hertz) < 1.0);
    }

    void startAndStop()
    {
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        board->clearTraffic();
        QVERIFY(electronics.start(460000, 10));
        QVERIFY(board->relayWaveform());
        QCOMPARE(board->voltageCode(), 2048);
        // The order is part of the check: relay to the waveform, then amplitude, then frequency.
        // 10 V is code 2048, hence the bytes 0x08, 0x00.
        QCOMPARE(board->writtenBytes(),
                 QByteArray("g") + bytes({'w', 0x08, 0x00}) + bytes({'F', 0x00, 0xE0, 0x9C, 0x00}));
        board->clearTraffic();
        electronics.stop();
        // The amplitude goes to zero before the relay leaves the waveform.
        QCOMPARE(board->writtenBytes(), QByteArray("w") + bytes({0, 0}) + "i");
        QVERIFY(!board->relayWaveform());
    }

    void startFailsOnABadRelayAndReturnsIt()
    {
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        board->setGarbled(true);
        board->clearTraffic();
        QVERIFY(!electronics.start(460000, 10));
        // After the bad echo to 'g', start sends 'i' to return the relay and gives up. No 'w' or
        // 'F' follows, so no drive is set.
        QCOMPARE(board->writtenBytes(), QByteArray("gi"));
        QVERIFY(!electronics.dispense(1, 460000, 10, nullptr));
        ScriptedProgress progress;
        QVERIFY(!electronics.spray(1, 460000, 10, &progress));
        // The relay fails before the burst begins, so not even the opening progress report is
        // made.
        QVERIFY(progress.progressCalls().isEmpty());
        // The failed bursts must leave the monitor running, as it was after construction.
        QVERIFY(electronics.dispenser()->isMonitoring());
    }

    void dispenseRunsItsDuration_data()
    {
        QTest::addColumn<bool>("withProgress");
        QTest::addColumn<double>("duration");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<int>("maximumMs");
        QTest::newRow("sleep") << false << 1.5 << 1500 << 1500;
        // With a progress object the burst may end up to 20 ms late; the plain sleep must be
        // exact.
        QTest::newRow("progress") << true << 1.5 << 1500 << 1520;
        QTest::newRow("negative is no time") << false << -5.0 << 0 << 0;
        QTest::newRow("negative with progress") << true << -5.0 << 0 << 0;
    }

    void dispenseRunsItsDuration()
    {
        QFETCH(bool, withProgress);
        QFETCH(double, duration);
        QFETCH(int, minimumMs);
        QFETCH(int, maximumMs);
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        ScriptedProgress progress;
        const qint64 before = Clock::now();
        QVERIFY(electronics.dispense(duration, 460000, 0.5, withProgress ? &progress : nullptr));
        const qint64 elapsed = Clock::now() - before;
        QVERIFY2(elapsed >= minimumMs && elapsed <= maximumMs, qPrintable(QString::number(elapsed)));
        QVERIFY(!board->relayWaveform());
        QCOMPARE(board->voltageCode(), 0);
        if (withProgress && duration > 0) {
            QVERIFY(!progress.progressCalls().isEmpty());
            // Progress counts whole seconds: 1.5 s is reported with a maximum of 1, from (0, 1) to
            // (1, 1).
            QCOMPARE(progress.progressCalls().first(), qMakePair(0, 1));
            QCOMPARE(progress.progressCalls().last(), qMakePair(1, 1));
        }
    }

    void cancelledBurstsReportFalse()
    {
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        ScriptedProgress dispenseProgress;
        dispenseProgress.cancelAtProgress(0);
        QVERIFY(!electronics.dispense(5, 460000, 0.5, &dispenseProgress));
        // Exactly one report: once the progress object refuses, the burst must not call it again.
        // The relay and amplitude are still put back, as the next lines check.
        QCOMPARE(dispenseProgress.progressCalls().size(), 1);
        QVERIFY(!board->relayWaveform());
        QCOMPARE(board->voltageCode(), 0);

        ScriptedProgress sprayProgress;
        sprayProgress.cancelAtProgress(0);
        QVERIFY(!electronics.spray(5, 460000, 10, &sprayProgress));
        QVERIFY(!board->relayWaveform());

        // A duration beyond the int range shows as the largest progress, never a wrapped value.
        for (bool spray : {false, true}) {
            ScriptedProgress huge;
            // Cancelling at the first report is what lets this end, as the requested burst is 1e12
            // seconds long.
            huge.cancelAtProgress(0);
            QVERIFY(spray ? !electronics.spray(1e12, 460000, 10, &huge)
                          : !electronics.dispense(1e12, 460000, 0.5, &huge));
            QCOMPARE(huge.progressCalls().size(), 1);
            QCOMPARE(huge.progressCalls().first(), qMakePair(0, 2147483647));
        }
    }

    void sprayWalksATriangleAroundTheFrequency()
    {
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        // The monitor starts out running, so it is switched off here to make the last check of
        // this test meaningful.
        electronics.dispenser()->setMonitoring(false);
        // A negative duration runs until cancelled (here on the tenth pass), reporting 0.
        struct Cancel : ScriptedProgress
        {
            int limit;
            int count = 0;
            explicit Cancel(int n)
                : limit(n)
            {
            }
            bool setProgress(int value, int maximum) override
            {
                ScriptedProgress::setProgress(value, maximum);
                // The count reaches 10 on the tenth call and 10 < 10 is false, so nine calls
                // continue and the tenth cancels.
                return ++count < limit;
            }
        } cancel(10);
        board->clearTraffic();
        // Taken after construction and the traffic clear, so that mid(before) holds only
        // frequencies set by the spray.
        const int before = board->frequencyHistory().size();
        QVERIFY(!electronics.spray(-1, 460000, 10, &cancel, 20000));
        const QVector<double> history = board->frequencyHistory().mid(before);
        // The start frequency, then one per pass.
        const QVector<double> expected{460000, 460000, 480000, 500000, 480000, 460000,
                                       440000, 420000, 440000, 460000, 480000};
        QCOMPARE(history.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(std::fabs(history[i] - expected[i]) < 1, qPrintable(QString::number(i)));
        for (const auto &call : cancel.progressCalls())
            QCOMPARE(call, qMakePair(0, -1));
        QVERIFY(!board->relayWaveform());
        QCOMPARE(board->voltageCode(), 0);
        // A print switches the monitor off; a spray inside it must not switch it back on.
        QVERIFY2(!electronics.dispenser()->isMonitoring(), "a spray leaves the monitor as it found it");
    }

    void sprayWithoutProgressSleepsAtTheStartFrequency()
    {
        ElectronicsEmulator *board = plugBoard(2);
        Electronics electronics;
        const qint64 before = Clock::now();
        QVERIFY(electronics.spray(2, 460000, 10, nullptr));
        QCOMPARE(Clock::now() - before, qint64(2000));
        const qint64 again = Clock::now();
        // With no progress object nothing could cancel an endless spray, so here a negative
        // duration returns true at once.
        QVERIFY(electronics.spray(-2, 460000, 10, nullptr));
        QCOMPARE(Clock::now() - again, qint64(0));
        QVERIFY(!board->relayWaveform());
        QVERIFY(electronics.dispenser()->isMonitoring());
    }

    void burstsPauseTheMonitor_data()
    {
        QTest::addColumn<bool>("spray");
        QTest::addColumn<bool>("monitoring");
        QTest::newRow("dispense, monitor on") << false << true;
        QTest::newRow("dispense, monitor off") << false << false;
        QTest::newRow("spray, monitor on") << true << true;
    }

    // The 100 ms monitor keeps running in the event loop while a 1 s burst polls its progress;
    // none of its samples may be taken with the waveform on, and afterwards it runs as before.
    void burstsPauseTheMonitor()
    {
        QFETCH(bool, spray);
        QFETCH(bool, monitoring);
        ElectronicsEmulator *board = plugBoard(1);
        Electronics electronics;
        Dispenser *dispenser = electronics.dispenser();
        dispenser->setMonitoring(monitoring);
        RunningProgress progress(10);
        progress.watch(dispenser);
        int samplesWithWaveform = 0;
        int samples = 0;
        // The lambda counts into locals of this function, and the relay state is read at the
        // moment the sample arrives.
        connect(dispenser, &Dispenser::newSample, this, [&] {
            ++samples;
            if (board->relayWaveform())
                ++samplesWithWaveform;
        });
        progress.run(300);
        const int before = samples;
        // Checked in both directions: the monitor must have sampled when on and stayed quiet when
        // off. This shows that the count can move before the burst is expected to freeze it.
        QCOMPARE(before > 0, monitoring);
        QVERIFY(spray ? electronics.spray(1, 460000, 10, &progress)
                      : electronics.dispense(1, 460000, 0.5, &progress));
        QCOMPARE(samplesWithWaveform, 0);
        // Stricter than the line above: no sample at all during the burst, where a 100 ms monitor
        // would otherwise take about ten in 1 s.
        QCOMPARE(samples, before);
        QCOMPARE(dispenser->isMonitoring(), monitoring);
        progress.run(300);
        QCOMPARE(samples > before, monitoring);
        // The counters are destroyed before electronics, while the test object named as context
        // lives on. Cutting the connection here keeps a late sample from writing to dead locals.
        disconnect(dispenser, nullptr, this, nullptr);
    }
};

VELLACOR_TEST_MAIN(TestElectronics)
#include "tst_electronics.moc"
