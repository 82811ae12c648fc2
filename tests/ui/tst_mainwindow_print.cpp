// Printing from the main window on the probed robot: pause and resume with and without the
// offset adjustment, the resume refused when the pattern or the options changed (item count or
// operation sequence), cancel and failure answered false, the print dialog's choice, and the
// travelled path in the pattern viewer.

#include "config.h"
#include "hardware.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalwatchdog.h"
#include "pattern.h"
#include "patternitem.h"
#include "patternviewer.h"
#include "polygonitem.h"
#include "printdialog.h"
#include "printfixture.h"
#include "progressview.h"
#include "project.h"
#include "remotewindow.h"
#include "solution.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QAction>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>

#include <functional>
#include <memory>

namespace {
// Clicks a button of the print's progress view once its bar has reached a value.
class ProgressClicker : public QObject
{
public:
    enum Button { Pause, Cancel };
    ProgressClicker(MainWindow *window, Button button, int atValue)
        : m_window(window)
        , m_button(button)
        , m_value(atValue)
    {
        connect(&m_timer, &QTimer::timeout, this, &ProgressClicker::poll);
        m_timer.start(0);
    }
    // Clicks once `when` holds, whatever the bar shows.
    ProgressClicker(MainWindow *window, Button button, std::function<bool()> when)
        : ProgressClicker(window, button, -1)
    {
        m_when = std::move(when);
    }
    bool clicked() const { return m_clicked; }

private:
    void poll()
    {
        if (m_clicked || (m_when && !m_when()))
            return;
        for (ProgressView *view : m_window->findChildren<ProgressView *>()) {
            if (!view->progressBar() || view->progressBar()->value() < m_value)
                continue;
            QPushButton *button = m_button == Pause ? view->pauseButton() : view->cancelButton();
            if (button) {
                button->click();
                m_clicked = true;
            }
        }
    }
    MainWindow *m_window;
    Button m_button;
    int m_value;
    QTimer m_timer;
    bool m_clicked = false;
    std::function<bool()> m_when;
};
} // namespace

class TestMainWindowPrint : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pauseThenResumeContinues();
    void resumeOffsetAdjustment_data();
    void resumeOffsetAdjustment();
    void changedPatternOrOptionsRefuseResume_data();
    void changedPatternOrOptionsRefuseResume();
    void cancelAndFailureAnswerFalse();
    void printDialogChoosesResume();
    void printDialogShowsTheShiftUnchecked();
    void routinesWhilePausedLeaveTheDispenserAsItIs_data();
    void routinesWhilePausedLeaveTheDispenserAsItIs();
    void cancelPrintEndsARunningPrint();
    void pathOutsideThePlatenIsRefusedWithABox();
    void withoutRobotNothingRuns();
    void travelledPathInTheViewer();
    void statusBarSaysHowThePrintEnded_data();
    void statusBarSaysHowThePrintEnded();
    void pauseDuringTheFinalEmptyLeavesNothingToResume();

private:
    // Pauses the print of the shown pattern after the first item.
    void printAndPause();
    QList<PatternItem *> items() const;

    std::unique_ptr<PrintFixture> m_fixture;
    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalWatchdog> m_watchdog;
    Pattern *m_pattern = nullptr;
};

void TestMainWindowPrint::initTestCase()
{
    LogCapture::install();
}

void TestMainWindowPrint::init()
{
    m_fixture = std::make_unique<PrintFixture>();
    PrintFixture::setOption(QStringLiteral("print/dispenseMode"), 0);
    PrintFixture::setOption(QStringLiteral("project/autoSave"), 0);
    m_logger = std::make_unique<Logger>();
    m_surface = std::make_unique<SurfaceCalibration>();
    m_window = std::make_unique<MainWindow>();
    m_watchdog = std::make_unique<ModalWatchdog>();

    m_pattern = PrintFixture::pattern();
    m_pattern->PropertyObject::setProperty(QStringLiteral("path"), QStringLiteral("/virtual/four.pattern"));
    SolutionLayer *layer = PrintFixture::addLayer(m_pattern, QStringLiteral("L1"), 0);
    for (int i = 0; i < 3; ++i)
        PrintFixture::addPoint(layer, Coordinate(1000 * i, 500 * (i % 2)));
    PrintFixture::addLine(layer, Coordinate(0, 2000), Coordinate(3000, 2000));
    m_fixture->project()->addPattern(m_pattern);
    m_fixture->project()->selectPattern(m_pattern);
    QCOMPARE(m_window->patternViewer()->pattern(), m_pattern);
    m_window->show();
    LogCapture::clear();
}

void TestMainWindowPrint::cleanup()
{
    const QStringList unexpected = m_watchdog->unexpected();
    m_watchdog.reset();
    m_window.reset();
    m_surface.reset();
    m_logger.reset();
    m_fixture.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(", ")));
}

QList<PatternItem *> TestMainWindowPrint::items() const
{
    return m_pattern->layers().first()->items();
}

void TestMainWindowPrint::printAndPause()
{
    ProgressClicker pause(m_window.get(), ProgressClicker::Pause, 1);
    QVERIFY(m_window->print(false, false));
    QVERIFY(pause.clicked());
    QVERIFY(m_window->isPaused());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("PRINTING PAUSED"));
    QVERIFY(m_window->savedResumeState().lastPrintedIndex >= 0);
    QVERIFY(m_window->savedResumeState().lastPrintedIndex < 3);
    QVERIFY(!(items().last()->flags() & ItemFlag::Done));
}

void TestMainWindowPrint::pauseThenResumeContinues()
{
    printAndPause();
    const int done = m_window->savedResumeState().lastPrintedIndex;
    LogCapture::clear();
    QVERIFY(m_window->print(true, false));
    QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^RESUME START: "))));
    // Only the items after the pause are printed again.
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("PRINT(")).size(), 3 - done);
    for (int i = done + 1; i < 4; ++i)
        QVERIFY(items().at(i)->flags() & ItemFlag::Done);
    QVERIFY(!m_window->isPaused());
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("PRINTING FINISHED"));

    // A finished print leaves nothing to resume: "Resume" prints from the start.
    LogCapture::clear();
    QVERIFY(m_window->print(true, false));
    QVERIFY(!LogCapture::containsMatch(QRegularExpression(QStringLiteral("^RESUME"))));
    QCOMPARE(LogCapture::messages().filter(QStringLiteral("PRINT(")).size(), 4);
}

void TestMainWindowPrint::resumeOffsetAdjustment_data()
{
    QTest::addColumn<bool>("useOffset");
    QTest::addColumn<Coordinate>("jog");
    QTest::newRow("with offset adjustment") << true << Coordinate(100, 0, 0);
    // A Z jog (or a homing) while paused is no part of the shift: the print goes on at the
    // height it paused at, never 300 um lower in the substrate.
    QTest::newRow("with offset adjustment, jogged in Z too") << true << Coordinate(100, 50, -300);
    QTest::newRow("without") << false << Coordinate(100, 0, 0);
}

void TestMainWindowPrint::resumeOffsetAdjustment()
{
    QFETCH(bool, useOffset);
    QFETCH(Coordinate, jog);
    printAndPause();
    const ResumeState paused = m_window->savedResumeState();
    ProbedRobot *robot = m_fixture->robot();
    const Coordinate at = robot->readPosition();
    robot->place(at + jog);
    LogCapture::clear();

    // Pause again at once, so the state the resume started from is kept to compare.
    ProgressClicker pause(m_window.get(), ProgressClicker::Pause, 0);
    QVERIFY(m_window->print(true, useOffset));
    const QStringList requests =
        LogCapture::messages().filter(QRegularExpression(QStringLiteral("^RESUME REQUEST: ")));
    QCOMPARE(requests.size(), 1);
    const Coordinate previous = paused.offset.isSet() ? paused.offset : Coordinate(0, 0, 0);
    if (useOffset) {
        const Coordinate expected(previous.x + jog.x, previous.y + jog.y, previous.z);
        QVERIFY2(requests.first().contains(
                     QStringLiteral("manual_delta=%1").arg(Coordinate(jog.x, jog.y, 0).toString())),
                 qPrintable(requests.first()));
        QVERIFY2(requests.first().contains(QStringLiteral("new_offset=%1").arg(expected.toString())),
                 qPrintable(requests.first()));
        // The shift stays in the saved state, so a second resume adds to it.
        QCOMPARE(m_window->savedResumeState().offset, expected);
        // The next item lands shifted in X and Y at the height of the paused print.
        const QStringList moves =
            LogCapture::messages().filter(QRegularExpression(QStringLiteral("^\tMOVE: ")));
        QVERIFY(!moves.isEmpty());
        const Coordinate target = Coordinate::fromString(moves.first().mid(7));
        QCOMPARE(target.z, paused.lastPosition.z);
    } else {
        QVERIFY2(requests.first().endsWith(QStringLiteral("offset unchanged (resume offset disabled)")),
                 qPrintable(requests.first()));
    }
}

void TestMainWindowPrint::changedPatternOrOptionsRefuseResume_data()
{
    QTest::addColumn<int>("change");
    QTest::newRow("an item disabled (item count)") << 0;
    QTest::newRow("optimise switched on (same count, other sequence)") << 1;
    QTest::newRow("nothing changed") << 2;
}

void TestMainWindowPrint::changedPatternOrOptionsRefuseResume()
{
    QFETCH(int, change);
    printAndPause();
    const ResumeState before = m_window->savedResumeState();
    if (change == 0)
        items().last()->setFlag(ItemFlag::Enabled, false);
    else if (change == 1)
        PrintFixture::setOption(QStringLiteral("print/optimize"), true);
    if (change == 2) {
        QVERIFY(m_window->print(true, false));
        QVERIFY(m_watchdog->answered().isEmpty());
        return;
    }
    m_watchdog->expect(QApplication::applicationName(), ModalWatchdog::accept());
    LogCapture::clear();
    QVERIFY(!m_window->print(true, false));
    QCOMPARE(m_watchdog->messageTexts(),
             QStringList{QStringLiteral("Pattern or options have changed. Cannot resume.")});
    // Nothing ran and nothing kept changed: after undoing the change the resume works.
    QVERIFY(LogCapture::messages().filter(QStringLiteral("PRINT(")).isEmpty());
    QVERIFY(m_window->isPaused());
    QCOMPARE(m_window->savedResumeState().lastPrintedIndex, before.lastPrintedIndex);
    if (change == 0)
        items().last()->setFlag(ItemFlag::Enabled, true);
    else
        PrintFixture::setOption(QStringLiteral("print/optimize"), false);
    QVERIFY(m_window->print(true, false));
    QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^RESUME START: "))));
}

void TestMainWindowPrint::cancelAndFailureAnswerFalse()
{
    {
        ProgressClicker cancel(m_window.get(), ProgressClicker::Cancel, 1);
        QVERIFY(!m_window->print(false, false));
        QVERIFY(cancel.clicked());
        QVERIFY(!m_window->isPaused());
    }
    // A surface search that fails ends the print as failed: no success to report.
    PrintFixture::setOption(QStringLiteral("print/findSurfacePerItem"), true);
    m_fixture->robot()->surface = ProbedRobot::NoSurface;
    QVERIFY(!m_window->print(false, false));
    // A Z step that throws is caught on the way out, never let into the event loop.
    m_fixture->robot()->surface = ProbedRobot::ThrowOutsidePlaten;
    QVERIFY(!m_window->print(false, false));
}

void TestMainWindowPrint::printDialogChoosesResume()
{
    printAndPause();
    // The dialog offers the resume after a pause; its "Resume" button resumes.
    bool offered = false;
    m_watchdog->expect(QStringLiteral("Print Pattern"), [&offered](QWidget *widget) {
        auto *dialog = qobject_cast<PrintDialog *>(widget);
        QVERIFY(dialog);
        auto *resume = dialog->findChild<QPushButton *>(QStringLiteral("resume"));
        QVERIFY(resume);
        offered = resume->isVisible();
        resume->click();
    });
    LogCapture::clear();
    m_window->findChild<QAction *>(QStringLiteral("print"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY(offered);
    QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^RESUME REQUEST: "))));
    QVERIFY(items().last()->flags() & ItemFlag::Done);
}

void TestMainWindowPrint::printDialogShowsTheShiftUnchecked()
{
    printAndPause();
    ProbedRobot *robot = m_fixture->robot();
    robot->place(robot->readPosition() + Coordinate(100, -40, 250));
    QString shift;
    bool checked = true;
    m_watchdog->expect(QStringLiteral("Print Pattern"), [&](QWidget *widget) {
        auto *dialog = qobject_cast<PrintDialog *>(widget);
        QVERIFY(dialog);
        checked = dialog->useResumeOffset();
        shift = dialog->resumeShiftText();
        dialog->findChild<QPushButton *>(QStringLiteral("resume"))->click();
    });
    LogCapture::clear();
    m_window->findChild<QAction *>(QStringLiteral("print"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY(!checked);
    QCOMPARE(shift, QStringLiteral("Shift: X 100.0 μm, Y -40.0 μm"));
    // Resumed without the adjustment, as offered.
    QVERIFY(LogCapture::containsMatch(
        QRegularExpression(QStringLiteral("offset unchanged \\(resume offset disabled\\)$"))));
}

void TestMainWindowPrint::routinesWhilePausedLeaveTheDispenserAsItIs_data()
{
    QTest::addColumn<QString>("routine");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("reloads");
    QTest::newRow("nothing run") << QString() << false << false;
    QTest::newRow("Empty") << "empty" << false << true;
    QTest::newRow("Rinse") << "rinse" << false << true;
    QTest::newRow("Reload") << "reload" << false << false;
    QTest::newRow("Reload cancelled") << "reload" << true << true;
}

// A routine run from the plate dock while paused changes what is in the dispenser: the
// resume finds it as the routine left it, so after an Empty it loads the solution again.
void TestMainWindowPrint::routinesWhilePausedLeaveTheDispenserAsItIs()
{
    QFETCH(QString, routine);
    QFETCH(bool, cancel);
    QFETCH(bool, reloads);
    Solution *s = m_fixture->addSolution(
        QStringLiteral("S"), Coordinate(200000, 40000, 2000),
        {{"reload_time", 1.0}, {"empty_time", 1.0}, {"rinse_cycles", 1}, {"mix_time", 0.0}});
    m_pattern->layers().first()->setProperty("solution", s->property("id"));
    PrintFixture::setOption(QStringLiteral("print/emptyOnFinish"), false);
    printAndPause();
    QVERIFY(LogCapture::contains(QStringLiteral("LOADING SOLUTION: S")));
    if (!routine.isEmpty()) {
        m_fixture->project()->selectSolution(s);
        QAction *action = m_window->findChild<QAction *>(routine);
        QVERIFY(action && action->isEnabled());
        std::unique_ptr<ProgressClicker> clicker;
        if (cancel)
            // The routine's view shows no progress value (-1): any view qualifies.
            clicker = std::make_unique<ProgressClicker>(m_window.get(), ProgressClicker::Cancel, -1);
        action->trigger();
        QVERIFY(!cancel || clicker->clicked());
    }
    LogCapture::clear();
    QVERIFY(m_window->print(true, false));
    const QStringList log = LogCapture::messages();
    const int print = log.indexOf(QRegularExpression(QStringLiteral("PRINT\\(.*")));
    const int reload = log.indexOf(QRegularExpression(QStringLiteral("RELOAD: S .*")));
    QVERIFY(print >= 0);
    if (reloads)
        QVERIFY2(reload >= 0 && reload < print, qPrintable(log.join('\n')));
    else
        QCOMPARE(reload, -1);
}

// The window's cancel for callers other than the button ends the print as the button does.
void TestMainWindowPrint::cancelPrintEndsARunningPrint()
{
    QVERIFY(!m_window->cancelPrint());
    bool cancelledFromInside = false;
    QTimer::singleShot(0, m_window.get(), [&] { cancelledFromInside = m_window->cancelPrint(); });
    QVERIFY(!m_window->print(false, false));
    QVERIFY(cancelledFromInside);
    QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^PRINT CANCELLED: pos="))));
    QCOMPARE(m_fixture->robot()->readPosition().z, m_fixture->robot()->safePickupHeight());
    QVERIFY(!m_window->isPaused());
    QVERIFY(!m_window->cancelPrint());
}

// A path that leaves the platen: nothing moves and the operator is told which extent.
void TestMainWindowPrint::pathOutsideThePlatenIsRefusedWithABox()
{
    m_fixture->robot()->place(Coordinate(1000, 1000, 5000));
    PrintFixture::addLine(m_pattern->layers().first(), Coordinate(-4500, 0), Coordinate(0, 0));
    m_fixture->robot()->moves.clear();
    m_watchdog->expect(QApplication::applicationName(), ModalWatchdog::accept());
    QVERIFY(!m_window->print(false, false));
    QTRY_VERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(
        m_watchdog->messageTexts(),
        QStringList{QStringLiteral("Print refused: the path leaves the platen box: X from -3500 to 4000 µm "
                                   "(platen 0 to 300000 µm).")});
    QVERIFY(m_fixture->robot()->moves.isEmpty());
}

void TestMainWindowPrint::withoutRobotNothingRuns()
{
    {
        // Not inside another long operation either.
        ProgressView busy(m_window.get(), 0);
        QVERIFY(!m_window->print(false, false));
        QVERIFY(LogCapture::contains(QStringLiteral("Cannot print: another operation is running.")));
        QVERIFY(LogCapture::messages().filter(QStringLiteral("PRINT(")).isEmpty());
    }
    printAndPause();
    m_fixture->hardware()->shutdown();
    QVERIFY(!m_window->print(true, false));
    QVERIFY(LogCapture::contains(QStringLiteral("Cannot print: no robot.")));
    // What a resume needs is still there for when the robot is back.
    QVERIFY(m_window->isPaused());
}

void TestMainWindowPrint::travelledPathInTheViewer()
{
    // A filled square prints as one spiral path, drawn in the pattern's own micrometres.
    auto *square = new PolygonItem;
    square->setVertices({{0, 0}, {4000, 0}, {4000, 4000}, {0, 4000}});
    square->setProperty(QStringLiteral("filled"), true);
    m_pattern->layers().first()->addItem(square);
    QVERIFY(m_window->print(false, false));
    const QPainterPath path = m_window->patternViewer()->path();
    QVERIFY(path.elementCount() > 10);
    QVERIFY(QRectF(-1, -1, 4002, 4002).contains(path.boundingRect()));
}

void TestMainWindowPrint::statusBarSaysHowThePrintEnded_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("outcome");
    QTest::newRow("finished") << "finish"
                              << "PRINTING FINISHED" << int(RemoteWindow::PrintFinished);
    QTest::newRow("cancelled") << "cancel"
                               << "PRINTING CANCELLED" << int(RemoteWindow::PrintCancelled);
    QTest::newRow("failed") << "fail"
                            << "PRINTING FAILED: surface not found" << int(RemoteWindow::PrintFailed);
    QTest::newRow("paused") << "pause"
                            << "PRINTING PAUSED" << int(RemoteWindow::PrintPaused);
}

// When a print ends, the status bar says how, until the next print begins.
void TestMainWindowPrint::statusBarSaysHowThePrintEnded()
{
    QFETCH(QString, end);
    QFETCH(QString, message);
    QFETCH(int, outcome);
    std::unique_ptr<ProgressClicker> clicker;
    if (end == "cancel")
        clicker = std::make_unique<ProgressClicker>(m_window.get(), ProgressClicker::Cancel, 1);
    else if (end == "pause")
        clicker = std::make_unique<ProgressClicker>(m_window.get(), ProgressClicker::Pause, 1);
    if (end == "fail") {
        PrintFixture::setOption(QStringLiteral("print/findSurfacePerItem"), true);
        m_fixture->robot()->surface = ProbedRobot::NoSurface;
    }
    m_window->statusBar()->showMessage(QStringLiteral("from before"));
    m_window->print(false, false);
    QVERIFY(!clicker || clicker->clicked());
    QCOMPARE(m_window->statusBar()->currentMessage(), message);
    QCOMPARE(int(m_window->lastPrintOutcome()), outcome);
}

// Pause pressed while the dispenser is emptied after the last item: the print runs to its end
// and says it finished; nothing is left to resume, so the print dialog offers Print alone (a
// resume would print every item a second time onto the finished substrate).
void TestMainWindowPrint::pauseDuringTheFinalEmptyLeavesNothingToResume()
{
    Solution *s = m_fixture->addSolution(
        QStringLiteral("S"), Coordinate(200000, 40000, 2000),
        {{"reload_time", 1.0}, {"empty_time", 5.0}, {"rinse_cycles", 1}, {"mix_time", 0.0}});
    m_pattern->layers().first()->setProperty("solution", s->property("id"));
    ProgressClicker pause(m_window.get(), ProgressClicker::Pause, [this] {
        return (items().last()->flags() & ItemFlag::Done) &&
               LogCapture::contains(QStringLiteral("EMPTY SOLUTION: S")) &&
               !LogCapture::containsMatch(QRegularExpression(QStringLiteral("^RINSE: ")));
    });
    QVERIFY(m_window->print(false, false));
    QVERIFY(pause.clicked());
    QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^PRINT FINISH: "))));
    QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^RINSE: S "))));
    QVERIFY(!m_window->isPaused());
    QCOMPARE(int(m_window->lastPrintOutcome()), int(RemoteWindow::PrintFinished));
    QCOMPARE(m_window->statusBar()->currentMessage(), QStringLiteral("PRINTING FINISHED"));

    bool offered = true;
    m_watchdog->expect(QStringLiteral("Print Pattern"), [&offered](QWidget *widget) {
        auto *dialog = qobject_cast<PrintDialog *>(widget);
        QVERIFY(dialog);
        offered = dialog->findChild<QPushButton *>(QStringLiteral("resume"))->isVisible();
        dialog->reject();
    });
    m_window->findChild<QAction *>(QStringLiteral("print"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY(!offered);
}

VELLACOR_TEST_MAIN(TestMainWindowPrint)
#include "tst_mainwindow_print.moc"
