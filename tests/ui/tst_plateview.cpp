// The solution plate view and dock: hit-testing a point to a well on both plate types, the
// status tip, the press, Control-click, double-click and context-menu commands, and the dock's
// plate type, A1 and solution-routine actions with the robot present, absent or going away.

#include "coordinatefield.h"
#include "modalwatchdog.h"
#include "projviewsfixture.h"
#include "solution.h"
#include "solutionplate.h"
#include "solutionplatedock.h"
#include "solutionplateview.h"
#include "wellposition.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {
// Records the status tips a widget sends up to its window.
class TipRecorder : public QObject
{
public:
    // Kept in order of arrival, so a test can compare the whole history or just the newest tip.
    QStringList tips;
    // Returns false for each event, so the watched widget still handles it and recording changes
    // nothing in its behaviour.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::StatusTip)
            tips << static_cast<QStatusTipEvent *>(event)->tip();
        return false;
    }
};

// Rounding to whole pixels shifts the point by at most half a pixel on each axis, so it stays
// inside even the small cells of a narrow view.
QPoint centre(const QRectF &cell)
{
    return cell.center().toPoint();
}

// A mouse move as the window system delivers it to a visible widget.
void hover(QWidget *widget, const QPoint &pos)
{
    // No button is held, so the view sees plain hovering and not a drag. sendEvent() delivers at
    // once and does not take ownership, so the event can live on the stack and its effects can be
    // checked right after the call.
    QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}
} // namespace

// Each test calls make() for its own project, undo stack and view, and cleanup() takes them down
// again. Docks are locals of the tests, so they are gone before cleanup() destroys the project
// they show.
class TestPlateView : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void wellAtPoint_data();
    void wellAtPoint();
    void statusTip();
    void pressSelects();
    void controlClick();
    void doubleClickGoesToWell();
    void contextMenuPlacesSolution();

    void dockFollowsRobot();
    void plateTypeIsOneStep();
    void tabsAndSetA1();
    void routinesNeedSelection();

private:
    void make(bool withRobot, int plateType = SolutionPlate::Well96);
    Solution *addSolution(const QString &name, const Coordinate &well, int plate = 0);
    QUndoStack *stack() const { return ProjViewsFixture::stack(); }

    std::unique_ptr<ProjViewsFixture> m_fixture;
    std::unique_ptr<SolutionPlateView> m_view;
};

// Builds the fixture, gives both plates and any others the same type and shows plate 0. The type
// is set on the plates directly, so the undo stack is still empty afterwards and tests can count
// commands from zero.
void TestPlateView::make(bool withRobot, int plateType)
{
    m_fixture = std::make_unique<ProjViewsFixture>(withRobot);
    for (SolutionPlate *plate : m_fixture->project->plates())
        plate->setProperty(QStringLiteral("type"), plateType);
    m_view = std::make_unique<SolutionPlateView>();
    // The second argument is the index of the plate passed first; the two must match, as solutions
    // are told apart by plate index.
    m_view->setPlate(m_fixture->project->plate(0), 0);
    m_view->resize(240, 320);
}

void TestPlateView::cleanup()
{
    // The view was given a plate that belongs to the fixture's project, so it goes before the
    // fixture.
    m_view.reset();
    m_fixture.reset();
}

// Puts a solution into the project without an undo command, so it does not disturb the counts the
// tests check. Name, plate and well are set before the solution is added, so the project receives
// it complete.
Solution *TestPlateView::addSolution(const QString &name, const Coordinate &well, int plate)
{
    Solution *solution = m_fixture->project->createSolution();
    solution->setName(name);
    solution->setPlate(plate);
    solution->setWell(well);
    m_fixture->project->addSolution(solution);
    return solution;
}

void TestPlateView::wellAtPoint_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QSize>("size");
    // Wells are zero-based row and column: H12 is row 7, column 11, and P24 is row 15, column 23.
    // These two are the last wells of their plates, where an error in the cell size adds up most.
    QTest::addColumn<Coordinate>("well");

    QTest::newRow("96 A1") << 0 << QSize(240, 320) << Coordinate(0, 0, 0);
    QTest::newRow("96 H12") << 0 << QSize(240, 320) << Coordinate(7, 11, 0);
    QTest::newRow("96 C5") << 0 << QSize(240, 320) << Coordinate(2, 4, 0);
    QTest::newRow("384 P24") << 1 << QSize(240, 320) << Coordinate(15, 23, 0);
    QTest::newRow("384 B7 wide") << 1 << QSize(900, 320) << Coordinate(1, 6, 0);
    // Cells below 16 px.
    QTest::newRow("384 narrow") << 1 << QSize(150, 200) << Coordinate(10, 20, 0);
}

void TestPlateView::wellAtPoint()
{
    QFETCH(int, type);
    QFETCH(QSize, size);
    QFETCH(Coordinate, well);

    make(false, type);
    m_view->resize(size);
    const SolutionPlate *plate = m_fixture->project->plate(0);
    const QRectF cell = m_view->cellRect(well);
    // An empty rectangle has no inside to hit, so it is ruled out before its centre is used.
    QVERIFY(!cell.isEmpty());
    // The round trip from well to rectangle to point and back must end at the same well, which
    // ties cellRect() and wellAt() to one layout.
    QCOMPARE(m_view->wellAt(centre(cell)), well);

    // Row A lies on the right, column 1 at the top.
    const QRectF a1 = m_view->cellRect(Coordinate(0, 0, 0));
    const QRectF last = m_view->cellRect(Coordinate(plate->rows() - 1, plate->columns() - 1, 0));
    QVERIFY(a1.left() > last.left());
    QVERIFY(a1.top() < last.top());
    // Opposite corners of the widget lie outside the grid at each tested size, and a miss is
    // reported as an unset coordinate.
    QVERIFY(!m_view->wellAt(QPoint(1, 1)).isSet());
    QVERIFY(!m_view->wellAt(QPoint(size.width() - 1, size.height() - 1)).isSet());
    // Renders the view once so that painting runs for each type and size; the picture itself is
    // not compared.
    m_view->grab();
}

void TestPlateView::statusTip()
{
    make(false);
    TipRecorder recorder;
    // The recorder is destroyed before the view. Qt drops a destroyed filter object by itself, so
    // it need not be removed.
    m_view->installEventFilter(&recorder);
    const Coordinate c5(2, 4, 0);
    hover(m_view.get(), centre(m_view->cellRect(c5)));
    QCOMPARE(m_view->hoveredWell(), c5);
    // Joining the list also proves that exactly one tip arrived: a second one, even an empty one,
    // would add a separator.
    QCOMPARE(recorder.tips.join('|'), QStringLiteral("C5"));

    addSolution(QStringLiteral("Water"), c5);
    // The pointer goes to A1 first, so that C5 is entered anew and its tip is made after the
    // solution was added.
    hover(m_view.get(), centre(m_view->cellRect(Coordinate(0, 0, 0))));
    hover(m_view.get(), centre(m_view->cellRect(c5)));
    QCOMPARE(recorder.tips.last(), QStringLiteral("C5:Water"));

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_view.get(), &leave);
    QVERIFY(!m_view->hoveredWell().isSet());
    // A new plate clears the hover as well.
    hover(m_view.get(), centre(m_view->cellRect(c5)));
    // The hover before this call matters: without it the well would still be unset from the leave
    // event and the check would prove nothing.
    m_view->setPlate(m_fixture->project->plate(1), 1);
    QVERIFY(!m_view->hoveredWell().isSet());
}

void TestPlateView::pressSelects()
{
    make(false);
    Solution *water = addSolution(QStringLiteral("Water"), Coordinate(1, 2, 0));
    addSolution(QStringLiteral("Elsewhere"), Coordinate(3, 3, 0), 1);
    const QPoint b3 = centre(m_view->cellRect(Coordinate(1, 2, 0)));

    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, b3);
    QCOMPARE(m_fixture->project->selectedSolution(), water);
    // Selecting is itself an undoable step, so the first click leaves one command.
    QCOMPARE(stack()->count(), 1);
    // Again: no command.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, b3);
    QCOMPARE(stack()->count(), 1);
    // A solution of the other plate in the same well position is not this plate's.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier,
                      centre(m_view->cellRect(Coordinate(3, 3, 0))));
    // Well D4 is taken on plate 1 only. On the shown plate 0 it is empty, and a click on an empty
    // well clears the selection of Water.
    QVERIFY(!m_fixture->project->selectedSolution());
    // Selects Water again so that the next click has something to deselect.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, b3);
    // Beside the grid: deselects.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QVERIFY(!m_fixture->project->selectedSolution());
    // The right button selects nothing.
    QTest::mouseClick(m_view.get(), Qt::RightButton, Qt::NoModifier, b3);
    // The selection was already empty before the right click on B3, so Water would show up here if
    // that button selected.
    QVERIFY(!m_fixture->project->selectedSolution());
}

void TestPlateView::controlClick()
{
    make(false);
    const Coordinate d6(3, 5, 0);
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ControlModifier, centre(m_view->cellRect(d6)));
    // Adding the solution and selecting it form one command, so the single undo below has to take
    // back both.
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->text(0), QStringLiteral("Add Solution"));
    QCOMPARE(m_fixture->project->solutions().size(), 1);
    Solution *added = m_fixture->project->solutions().first();
    QCOMPARE(m_fixture->project->selectedSolution(), added);
    QCOMPARE(added->well(), d6);
    QCOMPARE(added->plate(), 0);
    stack()->undo();
    QVERIFY(m_fixture->project->solutions().isEmpty());
    QVERIFY(!m_fixture->project->selectedSolution());

    // An occupant with its own coordinate is addressed by its well again.
    Solution *custom = addSolution(QStringLiteral("Custom"), d6);
    // Set directly on the solution, without a command, as preparation for the click.
    custom->setProperty(QStringLiteral("coordinate"), Coordinate(1, 2, 3).toVariant());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ControlModifier, centre(m_view->cellRect(d6)));
    QVERIFY(!custom->coordinate().isSet());
    // The new command replaces the undone "Add Solution", since pushing to a QUndoStack drops
    // whatever could still be redone. The text is therefore read from the last entry.
    QCOMPARE(stack()->text(stack()->count() - 1), QStringLiteral("Set Solution Well"));
    // Nothing left to change: no step.
    const int count = stack()->count();
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::ControlModifier, centre(m_view->cellRect(d6)));
    QCOMPARE(stack()->count(), count);
}

void TestPlateView::doubleClickGoesToWell()
{
    make(true);
    Robot *robot = m_fixture->robot();
    robot->setA1Well(0, Coordinate(280000, 40000, 5000));
    const Coordinate c5(2, 4, 0);
    QTest::mouseDClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre(m_view->cellRect(c5)));
    // The double-click only has to start the move; without the wait the position could be read on
    // the way.
    robot->waitForAxesStopped(AxisAll, nullptr);
    // The expected position comes from wellPosition() for plate 0, so the view must agree with
    // that function instead of with fixed numbers.
    QCOMPARE(robot->readPosition(), wellPosition(0, c5));
    QCOMPARE(stack()->text(stack()->count() - 1), QStringLiteral("Go to well: C5"));
}

void TestPlateView::contextMenuPlacesSolution()
{
    make(false);
    const Coordinate e2(4, 1, 0);
    // Ink starts on the other plate, in another well and with its own coordinate, so placing it
    // has to change all three.
    Solution *ink = addSolution(QStringLiteral("Ink"), Coordinate(0, 0, 0), 1);
    ink->setProperty(QStringLiteral("coordinate"), Coordinate(1, 2, 3).toVariant());
    addSolution(QStringLiteral("Water"), e2);

    QStringList entries;
    // The menu blocks inside sendEvent() below, so its handler must be queued beforehand and runs
    // in the menu's own event loop. Capturing by reference works because the handler finishes
    // before sendEvent() returns.
    QTimer::singleShot(0, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // A failure here leaves only the lambda, not the test function.
        QVERIFY(menu);
        // A star marks a checked entry, so one string comparison covers both the text and the
        // check mark.
        for (QAction *action : menu->actions())
            entries << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
        menu->actions().first()->trigger();
        // Closing the menu ends its event loop and lets the test go on.
        menu->close();
    });
    const QPoint pos = centre(m_view->cellRect(e2));
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, m_view->mapToGlobal(pos));
    QCoreApplication::sendEvent(m_view.get(), &event);

    // The menu offers solutions of both plates and checks the one already in the clicked well.
    // Water stays listed although Ink is then put into the same well.
    QCOMPARE(entries, (QStringList{QStringLiteral("Ink"), QStringLiteral("Water*")}));
    QCOMPARE(ink->plate(), 0);
    QCOMPARE(ink->well(), e2);
    QVERIFY(!ink->coordinate().isSet());
    // Plate, well and coordinate change in a single command, so one undo restores the plate and
    // the coordinate together.
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->text(0), QStringLiteral("Set Solution Well"));
    stack()->undo();
    QCOMPARE(ink->plate(), 1);
    QCOMPARE(ink->coordinate(), Coordinate(1, 2, 3));
}

void TestPlateView::dockFollowsRobot()
{
    make(false);
    SolutionPlateDock dock;
    QCOMPARE(dock.objectName(), QStringLiteral("solutionPlates"));
    QCOMPARE(dock.windowTitle(), QStringLiteral("Solution Plates"));
    QCOMPARE(dock.tabs()->count(), 2);
    QCOMPARE(dock.tabs()->tabText(1), QStringLiteral("Plate 2"));
    QVERIFY(!dock.isEnabled());
    QVERIFY(!dock.a1Field()->value().isSet());
    QCOMPARE(dock.a1Field()->text(), QStringLiteral("A1 not set"));
    // The action is triggered from code, past the disabled dock; without a robot it must still
    // leave no command.
    dock.setA1Action()->trigger();
    QCOMPARE(stack()->count(), 0);

    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    // The robot appears while the dock already exists, so the checks that follow cover the dock's
    // reaction to the change and not its construction.
    QVERIFY(m_fixture->hardware->initialize(3));
    QVERIFY(dock.isEnabled());
    // A robot alone is not enough for this button: the plate also needs a taught A1, which the
    // next step supplies.
    QVERIFY(!dock.goToA1Button()->isEnabled());
    m_fixture->robot()->setA1Well(0, Coordinate(280000, 40000, 5000));
    // A1 was set on the robot and not through the dock, so the field has to follow the robot by
    // itself.
    QCOMPARE(dock.a1Field()->value(), Coordinate(280000, 40000, 5000));
    QVERIFY(dock.goToA1Button()->isEnabled());

    m_fixture->hardware->shutdown();
    QVERIFY(!dock.isEnabled());
    // The taught A1 was shown until the shutdown; it must vanish with the robot and not linger as
    // an old value.
    QVERIFY(!dock.a1Field()->value().isSet());
    dock.grab();
}

void TestPlateView::plateTypeIsOneStep()
{
    make(true);
    SolutionPlateDock dock;
    SolutionPlate *plate = m_fixture->project->plate(0);
    QComboBox *combo = dock.plateTypeCombo();
    QCOMPARE(combo->currentIndex(), 0);
    // The combo index equals the plate's type value: 0 is the 96-well plate and 1 the 384-well
    // plate.
    combo->setCurrentIndex(1);
    QCOMPARE(plate->type(), 1);
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->text(0), QStringLiteral("Set Plate Type"));
    stack()->undo();
    QCOMPARE(plate->type(), 0);
    QCOMPARE(combo->currentIndex(), 0);
    // Undo moves the combo back from 1 to 0, and that change must not count as a new choice. If it
    // pushed a command, the index below would be 1 instead of 0.
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->index(), 0);
}

void TestPlateView::tabsAndSetA1()
{
    make(true);
    Robot *robot = m_fixture->robot();
    // Set before the dock is built, so the two tabs start with different types.
    m_fixture->project->plate(1)->setProperty(QStringLiteral("type"), 1);
    SolutionPlateDock dock;
    robot->setA1Well(0, Coordinate(280000, 40000, 5000));
    QCOMPARE(dock.a1Field()->value(), Coordinate(280000, 40000, 5000));

    dock.tabs()->setCurrentIndex(1);
    QCOMPARE(dock.plateTypeCombo()->currentIndex(), 1);
    // Plate 2 is of another type and was never taught.
    QVERIFY(!dock.a1Field()->value().isSet());
    // Changing tabs moves the combo from 0 to 1 only to show the other plate; this must not be
    // taken for a change of type.
    QCOMPARE(stack()->count(), 0);

    robot->goTo(Coordinate(200000, 180000, 6000), true);
    // Set A1 takes the robot's current position, so the robot has to stand still first.
    robot->waitForAxesStopped(AxisAll, nullptr);
    dock.setA1Action()->trigger();
    QCOMPARE(stack()->count(), 1);
    QCOMPARE(stack()->text(0), QStringLiteral("Set A1 for Plate 2"));
    // The plate comes from the current tab: index 1, which the command text calls Plate 2.
    QCOMPARE(robot->a1Well(1), Coordinate(200000, 180000, 6000));
    QCOMPARE(dock.a1Field()->value(), Coordinate(200000, 180000, 6000));
    QVERIFY(dock.goToA1Button()->isEnabled());
    // Teaching the same position again makes no step.
    dock.setA1Action()->trigger();
    QCOMPARE(stack()->count(), 1);

    // Plate 0 has a different A1 from where the robot now stands, so the button has to cause a
    // real move.
    dock.tabs()->setCurrentIndex(0);
    dock.goToA1Button()->click();
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), Coordinate(280000, 40000, 5000));
}

void TestPlateView::routinesNeedSelection()
{
    make(true);
    Robot *robot = m_fixture->robot();
    robot->setA1Well(0, Coordinate(280000, 40000, 5000));
    SolutionPlateDock dock;
    QVERIFY(!dock.reloadAction()->isEnabled());
    QVERIFY(!dock.emptyAction()->isEnabled());
    QVERIFY(!dock.rinseAction()->isEnabled());
    Solution *water = addSolution(QStringLiteral("Water"), Coordinate(1, 1, 0));
    // Selected through the project and not by a click, so the dock must pick up the change from
    // there.
    m_fixture->project->selectSolution(water);
    QVERIFY(dock.reloadAction()->isEnabled());
    QVERIFY(dock.emptyAction()->isEnabled());
    QVERIFY(dock.rinseAction()->isEnabled());

    dock.reloadAction()->trigger();
    const Coordinate well = wellPosition(0, Coordinate(1, 1, 0));
    // Read without a wait, so trigger() may return only when the robot has stopped at the well.
    // Only x and y are compared; the height the routine ends at is left open.
    QCOMPARE(robot->readPosition().x, well.x);
    QCOMPARE(robot->readPosition().y, well.y);
    // The progress view is gone.
    QVERIFY(!QApplication::activeModalWidget());

    // A routine that fails is shown to the operator, with its reason; a routine that ran is not.
    ModalWatchdog watchdog;
    // Registered before the action is triggered, because the message box is modal and the test
    // could not answer it once it is open.
    watchdog.expect(QStringLiteral("Empty"), ModalWatchdog::press(QMessageBox::Ok));
    // Gets a name but neither a well nor a coordinate, so the routine has nowhere to go.
    Solution *lost = m_fixture->project->createSolution();
    lost->setName(QStringLiteral("Lost"));
    m_fixture->project->addSolution(lost);
    m_fixture->project->selectSolution(lost);
    dock.emptyAction()->trigger();
    QCOMPARE(watchdog.answered(), QStringList{QStringLiteral("Empty")});
    QVERIFY(watchdog.messageTexts().value(0).contains(QStringLiteral("SOLUTION HAS NO TARGET: Lost")));
    m_fixture->project->selectSolution(water);
    dock.emptyAction()->trigger();
    // Still the one answer from the failed run: emptying Water succeeded and opened no message.
    QCOMPARE(watchdog.answered().size(), 1);
    QVERIFY(watchdog.unexpected().isEmpty());

    // A null pointer clears the selection, and the actions must go back to disabled.
    m_fixture->project->selectSolution(nullptr);
    QVERIFY(!dock.reloadAction()->isEnabled());
}

// The moc include after this line is needed because the class with Q_OBJECT is defined in a source
// file and not in a header.
VELLACOR_TEST_MAIN(TestPlateView)
#include "tst_plateview.moc"
