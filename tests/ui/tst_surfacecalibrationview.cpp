// The surface calibration view and the surface-cant procedure on the simulated robot, whose
// synthetic surface rises linearly from the platen's minimum corner: the cant fitted from the
// sampled lines, the corners and the one undo step stored, the points the operator sees, the
// abort paths (cancel, failed search, a step out of the platen) leaving the calibration as it
// was, Cancel during the pause before a point (time running), the manual corners, the parameters and the
// height axis of the plots.

#include "command.h"
#include "config.h"
#include "coordinatefield.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "graphaxis.h"
#include "graphseries.h"
#include "graphwidget.h"
#include "hardware.h"
#include "modalwatchdog.h"
#include "progressview.h"
#include "recordingrobot.h"
#include "robot.h"
#include "runningprogress.h"
#include "scriptedprogress.h"
#include "surfacecalibration.h"
#include "surfacecalibrationview.h"
#include "surfacecantprocedure.h"
#include "testenvironment.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>
#include <memory>

namespace {
// The simulated surface: 8000 um of rise over the platen's diagonal (300 mm square).
const double VirtualSlope = 8000.0 / std::hypot(300000.0, 300000.0);
const Coordinate Start(0, 0, 20000);
const Coordinate OldUl(500, 600, 10), OldUr(90500, 600, 10), OldLl(500, 70600, 10);
const Coordinate OldSlope(0.001, 0.002, 0);
} // namespace

class TestSurfaceCalibrationView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void leastSquares_data();
    void leastSquares();
    void procedureMeasuresCant();
    void neverLowersOntoARisingSurface();
    void procedureAborts_data();
    void procedureAborts();
    void cancelDuringThePauseLiftsTheHead();
    void viewRunsAndReports_data();
    void viewRunsAndReports();
    void defaultsAndParameters();
    void manualCorners();
    void resetCalibration();
    void heightAxisGrows();

private:
    void startHardware(bool withBoard);
    void setOldCalibration();
    void verifyOldCalibration();
    void settle();

    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<SurfaceCalibration> m_calibration;
};

void TestSurfaceCalibrationView::initTestCase()
{
    EmulatedBus::install();
    LogCapture::install();
    // The simulated robot under its own name and settings, with every move on record.
    Robot::registerModel(QStringLiteral("Virtual"), [] { return static_cast<Robot *>(new RecordingRobot); });
}

void TestSurfaceCalibrationView::init()
{
    TestEnvironment::instance()->resetConfig();
    UndoHistory::stack()->clear();
    LogCapture::clear();
    m_calibration = std::make_unique<SurfaceCalibration>();
    startHardware(true);
}

void TestSurfaceCalibrationView::cleanup()
{
    UndoHistory::stack()->clear();
    m_hardware.reset();
    m_calibration.reset();
}

void TestSurfaceCalibrationView::startHardware(bool withBoard)
{
    m_hardware.reset();
    EmulatedBus::instance()->clear();
    if (withBoard)
        EmulatedBus::instance()->add(std::make_unique<ElectronicsEmulator>(2));
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    m_hardware = std::make_unique<Hardware>();
    QVERIFY(m_hardware->initialize(3));
    QVERIFY(m_hardware->robot());
    m_hardware->robot()->goTo(Start, true);
    QCOMPARE(m_hardware->robot()->readPosition(), Start);
}

void TestSurfaceCalibrationView::setOldCalibration()
{
    m_calibration->setProperty(QStringLiteral("ul"), OldUl.toVariant());
    m_calibration->setProperty(QStringLiteral("ur"), OldUr.toVariant());
    m_calibration->setProperty(QStringLiteral("ll"), OldLl.toVariant());
    m_calibration->setProperty(QStringLiteral("slope"), OldSlope.toVariant());
}

void TestSurfaceCalibrationView::verifyOldCalibration()
{
    QCOMPARE(m_calibration->ul(), OldUl);
    QCOMPARE(m_calibration->ur(), OldUr);
    QCOMPARE(m_calibration->ll(), OldLl);
    QCOMPARE(m_calibration->slope(), OldSlope);
    QCOMPARE(Coordinate::fromVariant(Config::instance()->value(QStringLiteral("surface/ul"))), OldUl);
}

// Lets the safe move back to the start run to its end.
void TestSurfaceCalibrationView::settle()
{
    ScriptedProgress progress;
    m_hardware->robot()->waitForAxesStopped(AxisAll, &progress);
}

void TestSurfaceCalibrationView::leastSquares_data()
{
    QTest::addColumn<QVector<Coordinate>>("points");
    QTest::addColumn<int>("axis");
    QTest::addColumn<double>("slope");
    QTest::newRow("two points in X") << QVector<Coordinate>{{0, 0, 0}, {1000, 0, 50}} << 0 << 0.05;
    QTest::newRow("line in Y") << QVector<Coordinate>{{0, 0, 1}, {0, 10, 2}, {0, 20, 3}} << 1 << 0.1;
    QTest::newRow("scatter") << QVector<Coordinate>{{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 3}} << 0 << 0.9;
    QTest::newRow("equal heights") << QVector<Coordinate>{{0, 0, 7}, {5, 0, 7}, {9, 0, 7}} << 0 << 0.0;
    QTest::newRow("one place") << QVector<Coordinate>{{4, 4, 1}, {4, 4, 9}} << 0 << 0.0;
}

void TestSurfaceCalibrationView::leastSquares()
{
    QFETCH(QVector<Coordinate>, points);
    QFETCH(int, axis);
    QFETCH(double, slope);
    QVERIFY(std::abs(leastSquaresSlope(points.constData(), points.size(), axis) - slope) < 1e-12);
}

void TestSurfaceCalibrationView::procedureMeasuresCant()
{
    setOldCalibration();
    SurfaceCantProcedure procedure(m_calibration.get());
    QVector<QVector<QPointF>> plotted(2);
    connect(&procedure, &SurfaceCantProcedure::pointMeasured, this,
            [&](int pass, double d, double h) { plotted[pass] << QPointF(d, h); });
    ScriptedProgress progress;
    QCOMPARE(procedure.run(&progress), SurfaceCantProcedure::Completed);

    QCOMPARE(procedure.step(), Coordinate(2500, 2500, 0));
    QVERIFY(LogCapture::contains(QStringLiteral("Surface cant calibration: step= (2500,2500)")));
    QVERIFY(std::abs(m_calibration->slope().x - VirtualSlope) < 1e-6);
    QVERIFY(std::abs(m_calibration->slope().y - VirtualSlope) < 1e-6);
    QCOMPARE(m_calibration->ul(), Coordinate(0, 0, 20200));
    QCOMPARE(m_calibration->ur(), Coordinate(10000, 0, 20200));
    QCOMPARE(m_calibration->ll(), Coordinate(0, 10000, 20200));
    QCOMPARE(m_calibration->rotation(), 0.0);

    // The operator sees 1 to 5 and 7 to 10: point 6 is the start again, not measured twice.
    QStringList expected;
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 10})
        expected << QStringLiteral("Sampling point %1").arg(n);
    // (The surface search restores the text it found, so each number may come twice.)
    QStringList texts = progress.texts().filter(QStringLiteral("Sampling point"));
    texts.removeDuplicates();
    QCOMPARE(texts, expected);
    QCOMPARE(progress.progressCalls().first(), qMakePair(0, 10));
    QCOMPARE(progress.progressCalls().last(), qMakePair(9, 10));
    QCOMPARE(plotted[0].size(), 5);
    QCOMPARE(plotted[1].size(), 5);
    QCOMPARE(plotted[1].first(), QPointF(0, 0));
    QCOMPARE(plotted[0].last().x(), 10000.0);
    QVERIFY(std::abs(plotted[0].last().y() - 10000 * VirtualSlope) < 0.01);

    // One undo step, and undoing it returns to the calibration from before the run.
    QUndoStack *stack = UndoHistory::stack();
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Calibrate Surface Cant"));
    stack->undo();
    verifyOldCalibration();

    settle();
    QCOMPARE(m_hardware->robot()->readPosition(), Start);
}

void TestSurfaceCalibrationView::neverLowersOntoARisingSurface()
{
    // Started 50 um above the corner's surface: the far end of the X line lies higher than
    // the start, and the head that found it there must lift, not drop back to the start's Z.
    const Coordinate start(0, 0, 10050);
    auto *robot = static_cast<RecordingRobot *>(m_hardware->robot());
    robot->goTo(start, true);
    robot->clear();
    SurfaceCantProcedure procedure(m_calibration.get());
    ScriptedProgress progress;
    QCOMPARE(procedure.run(&progress), SurfaceCantProcedure::Completed);
    const double farSurface = 10000 + 10000 * VirtualSlope;
    QVERIFY(farSurface > start.z);
    bool sawFarEnd = false;
    for (const RecordingRobot::Call &call : robot->calls(RecordingRobot::Call::MoveTo)) {
        if (call.target.x == 10000 && call.target.y == 0) {
            sawFarEnd = true;
            QVERIFY2(call.target.z >= farSurface - 1, qPrintable(call.text()));
        }
    }
    QVERIFY(sawFarEnd);
}

void TestSurfaceCalibrationView::procedureAborts_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("cancel") << 0 << int(SurfaceCantProcedure::Cancelled);
    QTest::newRow("no dispenser") << 1 << int(SurfaceCantProcedure::SurfaceNotFound);
    QTest::newRow("step out of the platen") << 2 << int(SurfaceCantProcedure::LeftPlaten);
    QTest::newRow("lines beyond the platen") << 3 << int(SurfaceCantProcedure::LeftPlaten);
    QTest::newRow("Z axis stalls") << 4 << int(SurfaceCantProcedure::MotionTimeout);
}

void TestSurfaceCalibrationView::procedureAborts()
{
    QFETCH(int, how);
    QFETCH(int, result);
    ScriptedProgress progress;
    Coordinate start = Start;
    if (how == 0) {
        progress.cancelAtProgress(2);
    } else if (how == 1) {
        startHardware(false);
    } else if (how == 3) {
        // The X line would end 100 mm beyond the platen's far edge.
        m_calibration->setProperty(QStringLiteral("x_distance"), 400000.0);
    } else if (how == 4) {
        // The first lowering never arrives: the wait's deadline ends the run, nothing travels on.
        static_cast<RecordingRobot *>(m_hardware->robot())->stalledAxes = AxisZ;
    } else {
        // The surface at the corner lies at 10000; the first retract would reach 10250.
        Config::instance()->setValue(QStringLiteral("platenMax"),
                                     Coordinate(300000, 300000, 10100).toVariant());
        start = Coordinate(0, 0, 10050);
        m_hardware->robot()->goTo(start, true);
    }
    setOldCalibration();
    auto *robot = static_cast<RecordingRobot *>(m_hardware->robot());
    robot->clear();
    SurfaceCantProcedure procedure(m_calibration.get());
    QCOMPARE(int(procedure.run(&progress)), result);
    if (how == 3)
        QVERIFY(robot->calls(RecordingRobot::Call::MoveTo).isEmpty()); // refused before moving
    if (how == 4) {
        for (const RecordingRobot::Call &call : robot->calls(RecordingRobot::Call::MoveTo))
            QVERIFY2(call.mask == AxisZ, qPrintable(call.text())); // no travel across after the stall
        robot->stalledAxes = 0;
        return;
    }

    // Nothing measured is kept, nothing is lost, nothing enters the history.
    verifyOldCalibration();
    QCOMPARE(UndoHistory::stack()->count(), 0);
    settle();
    QCOMPARE(m_hardware->robot()->readPosition(), start);
}

void TestSurfaceCalibrationView::cancelDuringThePauseLiftsTheHead()
{
    // Time runs as in the program: the 1 s pause before a point passes through the progress,
    // so a Cancel pressed 300 ms into it ends the run at once and the window paints meanwhile.
    RunningProgress progress(10);
    progress.watch(m_hardware.get());
    QTimer paint; // stands for the window's repaints
    paint.setInterval(50);
    paint.start();
    progress.watch(&paint);
    auto *robot = m_hardware->robot();
    SurfaceCantProcedure procedure(m_calibration.get());
    qint64 cancelAt = -1;
    int measured = 0;
    Coordinate surface;
    // Cancel in the pause after the second point, with the head down on the surface away from
    // the start.
    connect(&procedure, &SurfaceCantProcedure::pointMeasured, this, [&](int pass, double, double) {
        if (pass != 0 || ++measured != 2)
            return;
        surface = robot->readPosition();
        cancelAt = progress.elapsed() + 300;
        progress.cancelAfter(cancelAt);
    });
    const int paintsBefore = progress.timerFirings(&paint);
    QCOMPARE(procedure.run(&progress), SurfaceCantProcedure::Cancelled);
    QVERIFY(cancelAt >= 0);
    QVERIFY2(progress.elapsed() - cancelAt < 100,
             qPrintable(QStringLiteral("ended %1 ms after Cancel").arg(progress.elapsed() - cancelAt)));
    QVERIFY(progress.timerFirings(&paint) - paintsBefore >= 5);
    QCOMPARE(progress.text(), QStringLiteral("Sampling point 3"));

    // Off the surface before any poll has served the way back, then back at the start.
    QVERIFY(surface.z < Start.z);
    QVERIFY2(robot->readPosition().z >= Start.z, qPrintable(robot->readPosition().toString()));
    progress.run(1000);
    QCOMPARE(robot->readPosition(), Start);
    QCOMPARE(UndoHistory::stack()->count(), 0);
}

void TestSurfaceCalibrationView::viewRunsAndReports_data()
{
    QTest::addColumn<bool>("withBoard");
    QTest::addColumn<bool>("lowPlaten");
    QTest::addColumn<QString>("message");
    QTest::newRow("completed") << true << false << QStringLiteral("Calibration completed.");
    QTest::newRow("search fails") << false << false
                                  << QStringLiteral("Calibration aborted: The surface cannot be found: the "
                                                    "electronics board");
    QTest::newRow("step out of the platen") << true << true << QStringLiteral("Calibration aborted: a step");
}

void TestSurfaceCalibrationView::viewRunsAndReports()
{
    QFETCH(bool, withBoard);
    QFETCH(bool, lowPlaten);
    QFETCH(QString, message);
    startHardware(withBoard);
    if (lowPlaten) {
        Config::instance()->setValue(QStringLiteral("platenMax"),
                                     Coordinate(300000, 300000, 10100).toVariant());
        m_hardware->robot()->goTo(Coordinate(0, 0, 10050), true);
    }
    setOldCalibration();
    SurfaceCalibrationView view;
    view.xGraph()->series().first()->addPoint(1, 1); // from an earlier run
    ModalWatchdog watchdog;
    watchdog.expect(QStringLiteral("Calibrate Surface Cant"), ModalWatchdog::accept());
    view.findChild<QPushButton *>(QStringLiteral("calibrateCant"))->click();

    QCOMPARE(watchdog.messageTexts().size(), 1);
    QVERIFY2(watchdog.messageTexts().first().startsWith(message),
             qPrintable(watchdog.messageTexts().first()));
    QVERIFY(watchdog.unexpected().isEmpty());
    QVERIFY(!ProgressView::isLongOperationRunning());
    const bool completed = withBoard && !lowPlaten;
    QCOMPARE(view.xGraph()->series().first()->size(), completed ? 5 : withBoard ? 1 : 0);
    QCOMPARE(view.yGraph()->series().first()->size(), completed ? 5 : 0);
    if (!completed)
        verifyOldCalibration();
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("xSlope"))->text(),
             QString::number(m_calibration->slope().x, 'g', 6));
    QCOMPARE(view.findChild<CoordinateField *>(QStringLiteral("ur"))->value(), m_calibration->ur());
}

void TestSurfaceCalibrationView::defaultsAndParameters()
{
    SurfaceCalibrationView view;
    auto *xDistance = view.findChild<QDoubleSpinBox *>(QStringLiteral("x_distance"));
    auto *xSamples = view.findChild<QSpinBox *>(QStringLiteral("x_samples"));
    QCOMPARE(xDistance->value(), 10000.0);
    QCOMPARE(xDistance->maximum(), 300000.0); // the platen's X extent
    QCOMPARE(view.findChild<QDoubleSpinBox *>(QStringLiteral("retract_distance"))->value(), 200.0);
    QCOMPARE(xSamples->value(), 5);
    QCOMPARE(view.xGraph()->xAxis()->maximum(), 10000.0);
    QCOMPARE(view.xGraph()->xAxis()->step(), 5000.0);
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("xSlope"))->text(), QStringLiteral("0"));

    // Leaving a box unchanged is no edit.
    emit xDistance->editingFinished();
    QCOMPARE(UndoHistory::stack()->count(), 0);

    // Two samples: one step over the whole distance; the graph follows the new distance.
    xSamples->setValue(2);
    emit xSamples->editingFinished();
    xDistance->setValue(8000);
    emit xDistance->editingFinished();
    QCOMPARE(m_calibration->property(QStringLiteral("x_samples")).toInt(), 2);
    QCOMPARE(Config::instance()->value(QStringLiteral("surface/x_distance")).toDouble(), 8000.0);
    QCOMPARE(UndoHistory::stack()->count(), 2);
    QCOMPARE(view.xGraph()->xAxis()->maximum(), 8000.0);
    QCOMPARE(view.xGraph()->xAxis()->step(), 4000.0);

    SurfaceCantProcedure procedure(m_calibration.get());
    ScriptedProgress progress;
    QCOMPARE(procedure.run(&progress), SurfaceCantProcedure::Completed);
    QCOMPARE(procedure.step().x, 8000.0);
    QVERIFY(std::abs(m_calibration->slope().x - VirtualSlope) < 1e-6);
}

void TestSurfaceCalibrationView::manualCorners()
{
    m_calibration->setProperty(QStringLiteral("ul"), Coordinate(0, 0, 0).toVariant());
    SurfaceCalibrationView view;
    auto *manual = view.findChild<QGroupBox *>(QStringLiteral("manualGroup"));
    view.show();
    QVERIFY(!manual->isVisible());
    view.findChild<QCheckBox *>(QStringLiteral("manualControls"))->setChecked(true);
    QVERIFY(manual->isVisible());

    auto *ur = view.findChild<CoordinateField *>(QStringLiteral("ur"));
    ur->setText(QStringLiteral("1000 0 50"));
    emit ur->editingFinished();
    QCOMPARE(m_calibration->ur(), Coordinate(1000, 0, 50));
    QCOMPARE(m_calibration->slope(), Coordinate(0.05, 0, 0));
    QUndoStack *stack = UndoHistory::stack();
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Set Manual Calibration Point"));

    // The lower-left corner from the robot; pressing again at the same place changes nothing.
    m_hardware->robot()->goTo(Coordinate(0, 2000, 100), true);
    auto *llButton = view.findChild<QToolButton *>(QStringLiteral("ll"));
    llButton->click();
    QCOMPARE(m_calibration->ll(), Coordinate(0, 2000, 100));
    QCOMPARE(m_calibration->slope(), Coordinate(0.05, 0.05, 0));
    llButton->click();
    QCOMPARE(stack->count(), 3);
    QCOMPARE(stack->command(2)->childCount(), 0);

    // Text that does not parse clears the corner; the slope follows in the same step.
    ur->setText(QStringLiteral("nowhere"));
    emit ur->editingFinished();
    QVERIFY(!m_calibration->ur().isSet());
    QCOMPARE(m_calibration->slope(), Coordinate(0, 0.05, 0));
    QCOMPARE(stack->count(), 4);
    QCOMPARE(stack->command(3)->childCount(), 2);
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("rotation"))->text(), QStringLiteral("0°"));
}

void TestSurfaceCalibrationView::resetCalibration()
{
    setOldCalibration();
    SurfaceCalibrationView view;
    view.findChild<QPushButton *>(QStringLiteral("resetCalibration"))->click();
    QVERIFY(!m_calibration->ul().isSet());
    QVERIFY(!m_calibration->ur().isSet());
    QVERIFY(!m_calibration->ll().isSet());
    QCOMPARE(m_calibration->slope(), Coordinate(0, 0, 0));
    QCOMPARE(UndoHistory::stack()->text(0), QStringLiteral("Reset Surface Cant Calibration"));
    UndoHistory::stack()->undo();
    verifyOldCalibration();
}

void TestSurfaceCalibrationView::heightAxisGrows()
{
    SurfaceCalibrationView view;
    GraphAxis *axis = view.yGraph()->yAxis();
    view.plotPoint(1, 2500, 80.5); // just above the range, within the same multiple of 20
    QCOMPARE(axis->maximum(), 80.0);
    view.plotPoint(1, 5000, 85.5);
    QCOMPARE(axis->maximum(), 100.0);
    view.plotPoint(1, 7500, -90);
    QCOMPARE(axis->minimum(), -100.0);
    QCOMPARE(axis->first(), -100.0);
    QCOMPARE(axis->last(), 100.0);
    QCOMPARE(axis->step(), 20.0);
    // Only grows: a small height leaves the range alone, and so does the next refresh.
    view.plotPoint(1, 10000, 3);
    view.refresh();
    QCOMPARE(axis->maximum(), 100.0);
    QCOMPARE(axis->minimum(), -100.0);
    QCOMPARE(view.xGraph()->yAxis()->maximum(), 80.0);
}

VELLACOR_TEST_MAIN(TestSurfaceCalibrationView)
#include "tst_surfacecalibrationview.moc"
