// The dispenser's views over the emulated electronics board: the controls view (bindings,
// one undoable command per slider release, no command from its own refresh, the manual
// bursts), the diagnostics view (threshold, score ring, the table filled only while shown,
// the level bar) and the calibration view and dialog (the scan drawn as it grows, the
// markers, a failing board, the surface search's presenter). Every view rebinds on
// Hardware::changed.

#include "command.h"
#include "config.h"
#include "diagnosticsview.h"
#include "dispenser.h"
#include "dispensercalibration.h"
#include "dispensercalibrationdialog.h"
#include "dispensercalibrationview.h"
#include "dispensercontrolsview.h"
#include "doubleslider.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "graphaxis.h"
#include "graphseries.h"
#include "graphwidget.h"
#include "hardware.h"
#include "leveldelegate.h"
#include "modalwatchdog.h"
#include "progressview.h"
#include "rangecontrol.h"
#include "sampleseries.h"
#include "testenvironment.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

// Each test sets up a board through start(), builds its views afterwards and then acts on either
// side: clicks and slider signals on the view, or property changes and monitorTick() on the
// dispenser. The views get no dispenser passed in; they find the current one themselves, so the
// state of m_hardware at construction decides what they show. The bus, the undo stack, the
// configuration and the files on disk outlive a single test, which is why init() resets them.
class TestDispenserViews : public QObject
{
    Q_OBJECT
private:
    // Obtained once in initTestCase() and shared by the tests, which empty it instead of replacing
    // it.
    EmulatedBus *m_bus = nullptr;
    std::unique_ptr<Hardware> m_hardware;
    // Not owned: the bus takes the board over through the unique_ptr. start() sets it again, to
    // null for type 0, so only tests that asked for a board may use it.
    ElectronicsEmulator *m_board = nullptr;

    // The aggregate over the emulated bus, with a board of that type (0: none).
    Dispenser *start(int boardType)
    {
        // The board has to be on the bus before initialize() below looks for the electronics.
        m_board = boardType ? m_bus->add(std::make_unique<ElectronicsEmulator>(boardType)) : nullptr;
        m_hardware = std::make_unique<Hardware>();
        m_hardware->initialize(0);
        // Null when no electronics came up, so a caller can check the result instead of asking the
        // hardware.
        return m_hardware->electronics() ? m_hardware->electronics()->dispenser() : nullptr;
    }
    // QUndoStack::count() includes undone commands, so an undo does not lower this number.
    static int undoCount() { return UndoHistory::stack()->count(); }

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
    }
    void init()
    {
        // The hardware goes first, so that it never outlives the boards on the bus it talks to.
        // The files are removed because the calibration tests take their existence as proof that
        // this run wrote them, and the presenter is cleared because one test installs it globally.
        m_hardware.reset();
        m_bus->clear();
        TestEnvironment::instance()->resetConfig();
        QFile::remove(Dispenser::statisticsPath());
        QFile::remove(Dispenser::scanPath());
        UndoHistory::stack()->clear();
        DispenserCalibration::setPresenter(nullptr);
        LogCapture::clear();
    }
    // Runs after a failed test too, when QVERIFY has returned early. The views are locals of the
    // test function, so they are destroyed before the hardware here.
    void cleanup() { m_hardware.reset(); }

    // ---- Controls view ----

    void controlsDisabledWithoutDispenser_data()
    {
        QTest::addColumn<bool>("hardware");
        QTest::newRow("no hardware at all") << false;
        QTest::newRow("board not answering") << true;
    }
    void controlsDisabledWithoutDispenser()
    {
        QFETCH(bool, hardware);
        // The first row leaves m_hardware null; the second has a Hardware object whose board is
        // absent. The view must treat both alike.
        if (hardware)
            QVERIFY(!start(0));
        DispenserControlsView view;
        QVERIFY(!view.isEnabled());
        QVERIFY(!view.dispenser());
        // Called directly, because a click on a button of a disabled view would not arrive and
        // would prove nothing.
        QVERIFY(!view.manuallyDispense());
        QCOMPARE(undoCount(), 0);
    }

    void controlsShowTheDispenser()
    {
        Dispenser *dispenser = start(1);
        QVERIFY(dispenser);
        dispenser->setProperty(QStringLiteral("dispensingVoltage"), 2.5);
        // The dispenser keeps Hz while the control shows kHz, so 455500 has to appear as 455.5
        // below. The values are set before the view exists, which tests its first refresh; the
        // change to 300000 further down tests the following ones.
        dispenser->setProperty(QStringLiteral("dispensingFrequency"), 455500.0);
        dispenser->setProperty(QStringLiteral("sprayingDuration"), 12.5);
        DispenserControlsView view;
        QVERIFY(view.isEnabled());
        auto *voltage = view.findChild<RangeControl *>(QStringLiteral("dispensingVoltage"));
        auto *frequency = view.findChild<RangeControl *>(QStringLiteral("dispensingFrequency"));
        auto *spraying = view.findChild<RangeControl *>(QStringLiteral("sprayingFrequency"));
        auto *duration = view.findChild<QDoubleSpinBox *>(QStringLiteral("sprayingDuration"));
        // The controls are looked up by object name, so renaming one in the view makes its lookup
        // return null and stops the test here.
        QVERIFY(voltage && frequency && spraying && duration);
        QVERIFY(view.findChild<RangeControl *>(QStringLiteral("sprayingVoltage")));
        QVERIFY(view.findChild<QDoubleSpinBox *>(QStringLiteral("dispensingDuration")));
        QCOMPARE(voltage->value(), 2.5);
        QCOMPARE(frequency->value(), 455.5);
        QCOMPARE(frequency->slider()->minimum(), 200.0);
        QCOMPARE(frequency->slider()->maximum(), 600.0);
        QCOMPARE(voltage->slider()->maximum(), 20.0);
        QCOMPARE(duration->value(), 12.5);
        QCOMPARE(duration->maximum(), 999999.0);
        QCOMPARE(duration->decimals(), 1);
        QCOMPARE(view.frequencyLabel()->text(), QStringLiteral("Current dispenser frequency: 455.5 kHz"));
        QCOMPARE(view.voltageLabel()->text(), QStringLiteral("Current dispenser voltage: 2.5 V"));
        // Changes made elsewhere are followed, and showing them pushes nothing.
        dispenser->setProperty(QStringLiteral("sprayingFrequency"), 300000.0);
        QCOMPARE(spraying->value(), 300.0);
        QCOMPARE(undoCount(), 0);
    }

    void sliderReleaseIsOneCommand()
    {
        Dispenser *dispenser = start(1);
        QVERIFY(dispenser);
        dispenser->setProperty(QStringLiteral("dispensingFrequency"), 400000.0);
        DispenserControlsView view;
        auto *control = view.findChild<RangeControl *>(QStringLiteral("dispensingFrequency"));
        // Dragging (and the keyboard) only shows values.
        control->slider()->setValue(455.5);
        // The slider already stands at 455.5 kHz, yet the dispenser still has the 400000 Hz set
        // before: moving the slider alone must not reach the stored value.
        QCOMPARE(dispenser->dispensingFrequency(), 400000.0);
        QCOMPARE(undoCount(), 0);
        // The release stores Hz through one undoable command; the refresh it causes adds none.
        emit control->slider()->finalValue(455.5);
        QCOMPARE(dispenser->dispensingFrequency(), 455500.0);
        QCOMPARE(undoCount(), 1);
        QCOMPARE(view.frequencyLabel()->text(), QStringLiteral("Current dispenser frequency: 455.5 kHz"));
        UndoHistory::stack()->undo();
        QCOMPARE(dispenser->dispensingFrequency(), 400000.0);
        // Undo writes to the dispenser and not to the control, so 400.0 here shows that the view
        // followed the property back.
        QCOMPARE(control->value(), 400.0);
        // Still 1, because the undone command stays on the stack for a redo.
        QCOMPARE(undoCount(), 1);

        // Volts are stored as shown.
        auto *voltage = view.findChild<RangeControl *>(QStringLiteral("sprayingVoltage"));
        emit voltage->slider()->finalValue(7.25);
        QCOMPARE(dispenser->sprayingVoltage(), 7.25);
    }

    void durationBoxPushesSeconds()
    {
        Dispenser *dispenser = start(1);
        DispenserControlsView view;
        auto *box = view.findChild<QDoubleSpinBox *>(QStringLiteral("dispensingDuration"));
        // A value set from code counts as finished and is pushed at once, unlike the typed text
        // further down.
        box->setValue(3.5);
        QCOMPARE(dispenser->dispensingDuration(), 3.5);
        QCOMPARE(undoCount(), 1);
        // Set directly on the dispenser, so it is no command. The box must take the 9.0 over
        // without reporting it back as an edit of its own, or the count would become 2.
        dispenser->setProperty(QStringLiteral("dispensingDuration"), 9.0);
        QCOMPARE(box->value(), 9.0);
        QCOMPARE(undoCount(), 1);
        // Typed: one change when the operator has finished, not one per keystroke.
        box->selectAll();
        QTest::keyClicks(box, QStringLiteral("12.5"));
        // The typed text replaced the selected 9.0 in the editor only; neither the stack nor the
        // dispenser has seen it yet.
        QCOMPARE(undoCount(), 1);
        QCOMPARE(dispenser->dispensingDuration(), 9.0);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(dispenser->dispensingDuration(), 12.5);
        // One command for 3.5 and one for 12.5; the 9.0 between them came from outside the view.
        QCOMPARE(undoCount(), 2);
    }

    void controlsRebindOnHardwareChanged()
    {
        QVERIFY(start(1));
        DispenserControlsView view;
        QVERIFY(view.isEnabled());
        // Shuts the devices down but keeps the Hardware object, so the view can stay connected to
        // it and hear of the next initialize().
        m_hardware->shutdown();
        QVERIFY(!view.isEnabled());
        QVERIFY(!view.dispenser());
        // A new board: the view follows the new dispenser's changes.
        m_bus->clear();
        // This board is not stored in m_board, which still refers to the first one and must not be
        // used from here on.
        m_bus->add(std::make_unique<ElectronicsEmulator>(2));
        m_hardware->initialize(0);
        Dispenser *dispenser = m_hardware->electronics()->dispenser();
        QVERIFY(dispenser);
        // The view was built before this dispenser existed, so it can only have got it by
        // rebinding.
        QCOMPARE(view.dispenser(), dispenser);
        QVERIFY(view.isEnabled());
        dispenser->setProperty(QStringLiteral("dispensingVoltage"), 4.0);
        QCOMPARE(view.findChild<RangeControl *>(QStringLiteral("dispensingVoltage"))->value(), 4.0);
    }

    void manualBursts_data()
    {
        QTest::addColumn<bool>("spray");
        QTest::newRow("dispense") << false;
        QTest::newRow("spray") << true;
    }
    void manualBursts()
    {
        QFETCH(bool, spray);
        Dispenser *dispenser = start(2);
        // The property names are put together from this prefix, for example "spraying" +
        // "Duration", so one test body serves both buttons.
        const QString prefix = spray ? QStringLiteral("spraying") : QStringLiteral("dispensing");
        // The click below returns only when the burst is over, so this duration is also time the
        // test spends waiting.
        dispenser->setProperty(prefix + QStringLiteral("Duration"), 0.05);
        dispenser->setProperty(prefix + QStringLiteral("Frequency"), 420000.0);
        dispenser->setProperty(prefix + QStringLiteral("Voltage"), 5.0);
        DispenserControlsView view;
        // Drops what was recorded during start-up, so that the first entry of the frequency
        // history belongs to the burst.
        m_board->clearTraffic();
        QPushButton *button = spray ? view.sprayButton() : view.dispenseButton();
        QCOMPARE(button->text(),
                 spray ? QStringLiteral("Manually Spray") : QStringLiteral("Manually Dispense"));
        button->click();
        QVERIFY(!ProgressView::isLongOperationRunning());
        // The burst ran at the dispenser's frequency and ended: amplitude 0, relay back.
        QVERIFY(!m_board->frequencyHistory().isEmpty());
        // The frequency the board reports need not match the request exactly; less than 50 Hz off
        // 420000 is accepted.
        QVERIFY(qAbs(m_board->frequencyHistory().first() - 420000.0) < 50);
        QCOMPARE(m_board->voltageCode(), 0);
        QVERIFY(!m_board->relayWaveform());
        // Ending the burst takes the board's amplitude to 0 but must leave the operator's setting
        // of 5 V alone.
        QCOMPARE(dispenser->property(prefix + QStringLiteral("Voltage")).toDouble(), 5.0);
    }

    // A board that stops answering stops the monitor; the operator is told without a modal
    // box, which would stop whatever is running.
    void monitorStopIsShown()
    {
        Dispenser *dispenser = start(2);
        DispenserControlsView view;
        m_board->setSilent(true);
        // Exactly as many unanswered ticks as the limit allows, so the last one has to stop the
        // monitor. The ticks are called directly, which spares waiting for a timer.
        for (int i = 0; i < Dispenser::LostRepliesBeforeStop; ++i)
            dispenser->monitorTick();
        QVERIFY(!dispenser->isMonitoring());
        // Looked up as a child of the view: the dispenser only reports the stop, and the view is
        // what shows it.
        auto *box = view.findChild<QMessageBox *>(QStringLiteral("monitorStoppedMessage"));
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->text(),
                 QStringLiteral("Dispenser monitor stopped: the electronics board does not answer."));
        box->close();
    }

    void burstRefusedDuringAnotherOperation()
    {
        start(2);
        DispenserControlsView view;
        // The mere existence of this object marks a long operation as running, until it goes out
        // of scope at the end of the test.
        ProgressView running(nullptr, ProgressView::ProgressBar);
        QVERIFY(ProgressView::isLongOperationRunning());
        // Cleared after the controls view was built, so whatever is recorded from here on comes
        // from the refused requests or from building the calibration view.
        m_board->clearTraffic();
        QVERIFY(!view.manuallyDispense());
        QVERIFY(!view.manuallySpray());
        DispenserCalibrationView calibration;
        calibration.calibrateButton()->click();
        QCOMPARE(calibration.scanSeries()->size(), 0);
        // No byte may have reached the board: the refusal has to come before the first write, not
        // after a burst or scan has begun.
        QVERIFY(m_board->writtenBytes().isEmpty());
    }

    // ---- Diagnostics view ----

    void diagnosticsFollowTheMonitor()
    {
        Dispenser *dispenser = start(2);
        DiagnosticsView view;
        QCOMPARE(view.dispenser(), dispenser);
        // Two points are enough for a horizontal line. Its x range of 0 to 200 matches the 200
        // samples the score ring holds.
        QCOMPARE(view.thresholdSeries()->size(), 2);
        QCOMPARE(view.thresholdSeries()->point(0), QPointF(0, 0.6));
        QCOMPARE(view.thresholdSeries()->point(1), QPointF(200, 0.6));
        QCOMPARE(view.tabs()->tabText(0), QStringLiteral("Graph"));
        QCOMPARE(view.tabs()->tabText(1), QStringLiteral("Levels"));
        QCOMPARE(view.levels()->topLevelItemCount(), 5);
        // Rows are numbered from 1 for the operator, so index 4 reads "5".
        QCOMPARE(view.levels()->topLevelItem(4)->text(0), QStringLiteral("5"));
        QCOMPARE(view.levels()->headerItem()->text(3), QStringLiteral("Std. Dev."));

        // While the graph is shown, samples reach the ring only.
        dispenser->monitorTick();
        dispenser->monitorTick();
        QCOMPARE(view.scoreSeries()->size(), 2);
        // Recomputed from the readings of the latest tick, so it has to equal the last point in
        // the ring, index 1 after two ticks.
        const double score = dispenser->changeScore(dispenser->readings(), dispenser->statistics());
        // The series keeps its samples as float. The expected value takes the same rounding, since
        // a double such as 0.1 comes back from float as about 0.1000000015 and would not compare
        // equal.
        QCOMPARE(view.scoreSeries()->point(1).y(), double(float(score)));
        QVERIFY(view.levels()->topLevelItem(0)->text(DiagnosticsView::FrequencyColumn).isEmpty());

        // The next sample after switching to the table fills it.
        view.tabs()->setCurrentIndex(1);
        dispenser->monitorTick();
        QCOMPARE(view.scoreSeries()->size(), 3);
        // Taken after the tick and before any other, so these are the very values the row texts
        // were made from.
        const Dispenser::Statistics statistics = dispenser->statistics();
        const Dispenser::Readings readings = dispenser->readings();
        for (int i = 0; i < 5; ++i) {
            QTreeWidgetItem *row = view.levels()->topLevelItem(i);
            // Six significant digits: a frequency of 399201.7 would read "399202". The text is
            // compared and not the number, because these digits are lost in the table.
            QCOMPARE(row->text(DiagnosticsView::FrequencyColumn),
                     QString::number(statistics[i].frequency, 'g', 6));
            QCOMPARE(row->text(DiagnosticsView::AverageColumn),
                     QString::number(statistics[i].average, 'g', 6));
            QCOMPARE(row->data(DiagnosticsView::CurrentColumn, Qt::DisplayRole).toDouble(),
                     readings[i].value);
            const double level = row->data(DiagnosticsView::LevelColumn, Qt::DisplayRole).toDouble();
            // The level column feeds the level bar, whose scale has twenty segments.
            QVERIFY(level >= 0 && level <= 20);
        }
    }

    void diagnosticsWithoutDispenserAfterChange()
    {
        Dispenser *dispenser = start(2);
        DiagnosticsView view;
        view.tabs()->setCurrentIndex(1);
        dispenser->monitorTick();
        // Copied before the shutdown, to compare with what the table shows afterwards.
        const QString frequency = view.levels()->topLevelItem(0)->text(DiagnosticsView::FrequencyColumn);
        QVERIFY(!frequency.isEmpty());
        m_hardware->shutdown();
        QVERIFY(!view.dispenser());
        QCOMPARE(view.scoreSeries()->size(), 0);
        QCOMPARE(view.thresholdSeries()->size(), 0);
        // The two series are emptied when the dispenser goes, but the table keeps its last values.
        QCOMPARE(view.levels()->topLevelItem(0)->text(DiagnosticsView::FrequencyColumn), frequency);
    }

    void levelSegments_data()
    {
        QTest::addColumn<double>("level");
        QTest::addColumn<int>("segments");
        // Levels are rounded to the nearest segment: 19.6 gives 20, where cutting off the fraction
        // would give 19, and 9.4 gives 9. The result is then held within 0 to 20, as the rows for
        // 35 and -3 show.
        QTest::newRow("19.6: all twenty, the last red") << 19.6 << 20;
        QTest::newRow("9.4: nine green") << 9.4 << 9;
        QTest::newRow("zero") << 0.0 << 0;
        QTest::newRow("above the scale") << 35.0 << 20;
        QTest::newRow("negative") << -3.0 << 0;
        // NaN needs a case of its own: it fails every ordered comparison, and converting it to int
        // is undefined in C++.
        QTest::newRow("not a number") << qQNaN() << 0;
    }
    void levelSegments()
    {
        QFETCH(double, level);
        QFETCH(int, segments);
        QCOMPARE(LevelDelegate::segments(level), segments);

        LevelDelegate delegate;
        // 200 pixels for twenty segments make each one exactly 10 wide, which the pixel positions
        // below rely on.
        QImage image(200, 16, QImage::Format_ARGB32);
        // A known background, so that a segment left unpainted can be told by its white pixel.
        image.fill(Qt::white);
        QPainter painter(&image);
        delegate.paintLevel(&painter, image.rect(), level);
        painter.end();
        // Segment i spans 10 pixels from x = 10 i, 8 of them filled.
        for (int i = 0; i < 20; ++i) {
            const QColor expected = i < segments ? LevelDelegate::segmentColor(i) : QColor(Qt::white);
            // x = 10 i + 4 lies well inside the 8 filled pixels; the last segment is probed at x =
            // 194.
            QCOMPARE(image.pixelColor(10 * i + 4, 8), expected);
        }
        // The colour belongs to the position and not to the level: indices up to 9 are green, and
        // yellow starts at 10. A level of 9.4 lights indices 0 to 8 and so stays green.
        QCOMPARE(LevelDelegate::segmentColor(9), QColor(Qt::green));
        QCOMPARE(LevelDelegate::segmentColor(10), QColor(Qt::yellow));
        QCOMPARE(LevelDelegate::segmentColor(19), QColor(Qt::red));
    }

    // ---- Calibration view and dialog ----

    void calibrationWithoutDispenserDoesNothing()
    {
        start(0);
        DispenserCalibrationView view;
        // A point put in by hand stands for an earlier scan, to show that a refused calibration
        // does not clear the graph.
        view.scanSeries()->append(QPointF(300, 10));
        QVERIFY(!view.calibrate());
        QCOMPARE(view.scanSeries()->size(), 1);
        // Unlike the controls view, this one stays enabled without a dispenser, so that its button
        // can still explain itself.
        QVERIFY(view.isEnabled());
        QCOMPARE(view.graph()->xAxis()->title(), QStringLiteral("Frequency (kHz)"));
        // The operator's click says why nothing happens.
        ModalWatchdog watchdog;
        watchdog.expect(QStringLiteral("Dispenser Calibration"), ModalWatchdog::accept());
        view.findChild<QPushButton *>()->click();
        QVERIFY(watchdog.messageTexts().join(QString()).contains(QStringLiteral("nothing to calibrate")));
        // Nothing pending means that the expected box really appeared and was accepted.
        QVERIFY(watchdog.pending().isEmpty());
        QCOMPARE(view.scanSeries()->size(), 1);
    }

    void calibrationDrawsScanAndMarkers()
    {
        Dispenser *dispenser = start(2);
        // Built before the calibration, so its controls have to follow the new frequency and
        // cannot just read it at construction.
        DispenserControlsView controls;
        DispenserCalibrationView view;
        QCOMPARE(view.calibrateButton()->text(), QStringLiteral("Calibrate"));
        view.calibrateButton()->click();

        // One point per kHz from 200 to 600, both ends included: 400 steps and 401 points.
        QCOMPARE(view.scanSeries()->size(), 401);
        QCOMPARE(view.scanSeries()->point(0).x(), 200.0);
        QCOMPARE(view.scanSeries()->point(400).x(), 600.0);
        // One repaint for every two points: 401 / 2 is 200 in whole numbers.
        QCOMPARE(view.scanRepaints(), 200);
        QCOMPARE(view.statisticsSeries()->size(), 5);
        const Dispenser::Statistics statistics = dispenser->statistics();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(view.statisticsSeries()->point(i),
                     QPointF(statistics[i].frequency / 1000, statistics[i].average));
        QVERIFY(dispenser->isMonitoring());
        QVERIFY(view.isEnabled());
        QVERIFY(!view.graph()->hasMessage());
        QVERIFY(!ProgressView::isLongOperationRunning());
        QVERIFY(QFile::exists(Dispenser::scanPath()));
        QVERIFY(QFile::exists(Dispenser::statisticsPath()));

        // Both frequency controls show the new frequency.
        const double kHz = dispenser->dispensingFrequency() / 1000;
        QCOMPARE(dispenser->sprayingFrequency(), dispenser->dispensingFrequency());
        // The slider counts in hundredths of a kHz, so position 45550 reads 455.50. The expected
        // value goes through the same conversion, because a picked frequency can have more
        // decimals than the control shows.
        QCOMPARE(controls.findChild<RangeControl *>(QStringLiteral("dispensingFrequency"))->value(),
                 double(DoubleSlider::position(kHz)) / 100);
        QCOMPARE(controls.findChild<RangeControl *>(QStringLiteral("sprayingFrequency"))->value(),
                 double(DoubleSlider::position(kHz)) / 100);
    }

    void calibrationWithoutResonancesUsesBuiltIns()
    {
        Dispenser *dispenser = start(2);
        // The same reading at every frequency leaves no peak to find. The noise has to be switched
        // off as well, since it could produce one by chance.
        m_board->setResponse([](double) { return 500.0; });
        m_board->setNoise(0);
        DispenserCalibrationView view;
        QVERIFY(view.calibrate());
        const Dispenser::Entries builtIn = Dispenser::pickFrequencies(Dispenser::builtInResonances());
        QCOMPARE(view.statisticsSeries()->size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(view.statisticsSeries()->point(i).x(), builtIn[i].frequency / 1000);
        // The loop above compares with computed values and would follow a change of the built-in
        // table; these figures would not.
        QVERIFY(qAbs(view.statisticsSeries()->point(0).x() - 399.2) < 0.05);
        QVERIFY(qAbs(view.statisticsSeries()->point(1).x() - 449.1) < 0.05);
        Q_UNUSED(dispenser);
    }

    void failingBoardKeepsTheCalibration()
    {
        Dispenser *dispenser = start(2);
        // A recognisable value that the failed scan must leave alone.
        dispenser->setProperty(QStringLiteral("dispensingFrequency"), 444000.0);
        const Dispenser::Statistics before = dispenser->statistics();
        DispenserCalibrationView view;
        // 243 bytes: 40 complete points of 6 bytes and half of the next one. The limit is set only
        // now, so start-up and the view's construction ran with a healthy board.
        m_board->setBytesBeforeSilence(6 * 40 + 3); // a type-2 scan reply cut after 40 points
        QVERIFY(!view.calibrate());
        QVERIFY(view.scanSeries()->size() < 401);
        QCOMPARE(dispenser->dispensingFrequency(), 444000.0);
        QVERIFY(!QFile::exists(Dispenser::scanPath()));
        QVERIFY(view.graph()->hasMessage());
        QVERIFY(view.isEnabled());
        // The monitor must run again after a failed scan too, not only after a good one.
        QVERIFY(dispenser->isMonitoring());
        // The markers show the channels that were kept.
        QCOMPARE(view.statisticsSeries()->size(), 5);
        QCOMPARE(view.statisticsSeries()->point(0).x(), before[0].frequency / 1000);
    }

    void presenterRunsTheViewOverTheWindow()
    {
        Dispenser *dispenser = start(2);
        // Installs a global hook, which init() removes again before the next test.
        DispenserCalibrationView::installPresenter();
        QVERIFY(DispenserCalibration::hasPresenter());
        QWidget window;
        window.resize(900, 700);
        // Turns null when the view is deleted, so the probe never follows a dangling pointer.
        QPointer<DispenserCalibrationView> shown;
        bool frameless = false;
        // The presented view is a child of the window; look at it while the scan runs.
        QTimer probe;
        // present() returns only when the scan is over, so the view can be looked at only from an
        // event handled meanwhile. The interval of 0 makes the timer fire whenever events are
        // processed.
        connect(&probe, &QTimer::timeout, this, [&] {
            if (!shown)
                shown = window.findChild<DispenserCalibrationView *>();
            // Being a child and being a window go together here: the view has the test window as
            // parent, but is a frameless top-level window of its own size rather than that of the
            // 900 by 700 parent.
            if (shown)
                frameless = shown->windowFlags().testFlag(Qt::FramelessWindowHint) && shown->isWindow() &&
                            shown->size() == QSize(640, 480);
        });
        probe.start(0);
        QVERIFY(DispenserCalibration::present(dispenser, &window));
        probe.stop();
        QVERIFY(frameless);
        QVERIFY2(!window.findChild<DispenserCalibrationView *>(), "the view is gone when the call returns");
        QVERIFY(QFile::exists(Dispenser::scanPath()));
    }

    void dialog()
    {
        // The dialog has to open without a board as well.
        start(0);
        DispenserCalibrationDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dispenser Calibration"));
        auto *tabs = dialog.findChild<QTabWidget *>();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Dispenser"));
        QCOMPARE(tabs->widget(0), dialog.view());
        QCOMPARE(dialog.view()->sizeHint(), QSize(640, 480));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(accepted.count(), 1);
    }
};

VELLACOR_TEST_MAIN(TestDispenserViews)
#include "tst_dispenserviews.moc"
