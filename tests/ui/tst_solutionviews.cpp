// The solution list, positions and solution settings views: the commands their buttons and
// editors push, the current row following the project's selection without feedback, the form
// following the selected solution, and the records they must survive losing.

#include "colorcontrol.h"
#include "coordinatefield.h"
#include "modalwatchdog.h"
#include "position.h"
#include "positionmodel.h"
#include "positionsview.h"
#include "projviewsfixture.h"
#include "solution.h"
#include "solutionlistview.h"
#include "solutionmodel.h"
#include "solutionplate.h"
#include "solutionsettingsview.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeView>

#include <memory>

// Places the three views beside a fixture project and tests both directions: clicks and edits in a
// view must change the project through undo commands, and changes made on the project must show in
// the views without creating any. The count of the shared undo stack tells the two apart. There is
// no init(); a test calls make() itself, with or without a robot, and cleanup() takes everything
// down. Helpers find buttons and editors by object name, so those names are part of what is
// tested.
class TestSolutionViews : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void addSolutionIsOneStep();
    void deleteSelectedSolution();
    void currentRowFollowsSelection();
    void listHeaderPersists();

    void positionsAddNeedsRobot();
    void positionsButtonsFollowSelection();
    void positionsGoToAndDelete();

    void wellText_data();
    void wellText();
    void usePosition();
    void wellCombosAndDrawUnits();
    void spinBoxesPushOnEveryStep();
    void formFollowsSelection();
    void colourFromTheDialog();

private:
    void make(bool withRobot);
    Solution *addSolution(const QString &name);
    QToolButton *button(QWidget *view, const char *name) const
    {
        return view->findChild<QToolButton *>(QLatin1String(name));
    }
    // Both the class and the object name must match. Giving an editor another widget class makes
    // this return null, and the tests use the result unchecked.
    template <typename T> T *editor(const char *name) const
    {
        return m_settings->findChild<T *>(QLatin1String(name));
    }

    // Declared first, so it is destroyed after the views even without cleanup().
    std::unique_ptr<ProjViewsFixture> m_fixture;
    std::unique_ptr<SolutionListView> m_list;
    std::unique_ptr<PositionsView> m_positions;
    std::unique_ptr<SolutionSettingsView> m_settings;
};

// The views get no project as an argument and yet follow the fixture's, so the fixture has to
// exist before they are built.
void TestSolutionViews::make(bool withRobot)
{
    m_fixture = std::make_unique<ProjViewsFixture>(withRobot);
    m_list = std::make_unique<SolutionListView>();
    m_positions = std::make_unique<PositionsView>();
    m_settings = std::make_unique<SolutionSettingsView>();
}

// QtTest runs this after each test, and two tests also call it halfway to start again with a
// robot. It works in the reverse order of make(), so no view outlives the project it follows.
// Resetting an empty pointer does nothing, so a repeated call does no harm.
void TestSolutionViews::cleanup()
{
    m_settings.reset();
    m_positions.reset();
    m_list.reset();
    m_fixture.reset();
}

// Goes straight to the project and leaves the undo stack alone, so tests can set up solutions and
// still count commands from zero. The solution is left to the project; callers must not delete it.
Solution *TestSolutionViews::addSolution(const QString &name)
{
    Solution *solution = m_fixture->project->createSolution();
    solution->setName(name);
    solution->setPlate(0);
    m_fixture->project->addSolution(solution);
    return solution;
}

void TestSolutionViews::addSolutionIsOneStep()
{
    make(false);
    Solution *first = addSolution(QStringLiteral("First"));
    m_fixture->project->selectSolution(first);
    QUndoStack *stack = ProjViewsFixture::stack();

    button(m_list.get(), "add")->click();
    // The click both adds a solution and selects it, but the two must form one command, so that
    // one undo also brings the old selection back.
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Add Solution"));
    QCOMPARE(m_fixture->project->solutions().size(), 2);
    Solution *added = m_fixture->project->solutions().last();
    QCOMPARE(m_fixture->project->selectedSolution(), added);
    QCOMPARE(m_list->tree()->currentIndex().row(), 1);

    stack->undo();
    QCOMPARE(m_fixture->project->solutions().size(), 1);
    QCOMPARE(m_fixture->project->selectedSolution(), first);
    QCOMPARE(m_list->tree()->currentIndex().row(), 0);
    // Following the project never pushes.
    QCOMPARE(stack->count(), 1);
    // Redo has to select the added solution again, not merely put it back in the list.
    stack->redo();
    QCOMPARE(m_fixture->project->solutions().size(), 2);
    QCOMPARE(m_list->tree()->currentIndex().row(), 1);
}

void TestSolutionViews::deleteSelectedSolution()
{
    make(false);
    QVERIFY(!button(m_list.get(), "remove")->isEnabled());
    QVERIFY(!button(m_list.get(), "goTo")->isEnabled());
    Solution *first = addSolution(QStringLiteral("First"));
    // A second solution remains after the deletion, giving the tree a neighbour it could wrongly
    // jump to.
    addSolution(QStringLiteral("Second"));
    m_fixture->project->selectSolution(first);
    QVERIFY(button(m_list.get(), "remove")->isEnabled());

    button(m_list.get(), "remove")->click();
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    // The selection becomes empty; it does not move on to the remaining solution.
    QVERIFY(!m_fixture->project->selectedSolution());
    QCOMPARE(m_fixture->project->solutions().size(), 1);
    QVERIFY(!button(m_list.get(), "remove")->isEnabled());
    QVERIFY(!button(m_list.get(), "goTo")->isEnabled());
    QVERIFY(!m_list->tree()->currentIndex().isValid());
    // The settings form let go of the deleted solution.
    QVERIFY(!m_settings->isEnabled());

    ProjViewsFixture::stack()->undo();
    // Compares pointers: undo puts the same object back in its old first place, not a copy, so
    // pointers to it stay usable.
    QCOMPARE(m_fixture->project->solutions().first(), first);
    QCOMPARE(m_fixture->project->selectedSolution(), first);
    QCOMPARE(m_list->tree()->currentIndex().row(), 0);
    // count() includes undone commands, so the deletion still counts as one.
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
}

void TestSolutionViews::currentRowFollowsSelection()
{
    make(false);
    Solution *first = addSolution(QStringLiteral("First"));
    Solution *second = addSolution(QStringLiteral("Second"));
    QUndoStack *stack = ProjViewsFixture::stack();
    QTreeView *tree = m_list->tree();

    // The operator picks a row: one selection command.
    tree->setCurrentIndex(m_fixture->project->solutionModel()->indexOf(second));
    QCOMPARE(m_fixture->project->selectedSolution(), second);
    QCOMPARE(stack->count(), 1);
    // The same row again: nothing.
    tree->setCurrentIndex(m_fixture->project->solutionModel()->indexOf(second));
    QCOMPARE(stack->count(), 1);

    // Selections elsewhere move the row without a command.
    m_fixture->project->selectSolution(first);
    QCOMPARE(tree->currentIndex().row(), 0);
    // Selecting nothing must clear the current row too, or the tree would show a solution that the
    // project no longer has selected.
    m_fixture->project->selectSolution(nullptr);
    QVERIFY(!tree->currentIndex().isValid());
    QCOMPARE(stack->count(), 1);

    // A second list view (the dock re-created) follows as well and pushes nothing either.
    SolutionListView other;
    // Two lists now react to one change. Neither may mistake its own row moving for a pick by the
    // operator.
    m_fixture->project->selectSolution(second);
    QCOMPARE(other.tree()->currentIndex().row(), 1);
    QCOMPARE(stack->count(), 1);

    // Removing a solution behind the views' backs (a load) must not select a neighbour.
    m_fixture->project->selectSolution(nullptr);
    // Picked through the tree so that this row is the current one when it vanishes. The pick may
    // push a command itself, which is why the baseline is read after it.
    tree->setCurrentIndex(m_fixture->project->solutionModel()->indexOf(first));
    const int count = stack->count();
    // When the current row is removed, a Qt item view moves on to a neighbouring row. Taken for an
    // operator's pick, that would push a selection command during a load.
    m_fixture->project->clear();
    QCOMPARE(stack->count(), count);
    QVERIFY(!tree->currentIndex().isValid());
}

void TestSolutionViews::listHeaderPersists()
{
    make(false);
    // The two widths differ, so a view that read back the other view's stored header would be
    // noticed.
    m_list->tree()->header()->resizeSection(0, 77);
    m_positions->tree()->header()->resizeSection(0, 66);
    // The old views are destroyed before the new ones are built, so the widths can only come from
    // what was stored.
    m_list.reset();
    m_positions.reset();
    m_list = std::make_unique<SolutionListView>();
    m_positions = std::make_unique<PositionsView>();
    QCOMPARE(m_list->tree()->header()->sectionSize(0), 77);
    QCOMPARE(m_positions->tree()->header()->sectionSize(0), 66);
}

void TestSolutionViews::positionsAddNeedsRobot()
{
    make(false);
    // Without a robot there is no position to record, so the click must add nothing and push
    // nothing.
    button(m_positions.get(), "add")->click();
    QVERIFY(m_fixture->project->positions().isEmpty());
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);
    // Ends the half without a robot. Pointers taken from the old fixture or views are invalid from
    // here on.
    cleanup();

    make(true);
    Robot *robot = m_fixture->robot();
    robot->goTo(Coordinate(1000, 2000, 3000), true);
    // The add button records where the robot is, so the move must have finished before the click.
    robot->waitForAxesStopped(AxisAll, nullptr);
    button(m_positions.get(), "add")->click();
    QCOMPARE(m_fixture->project->positions().size(), 1);
    Position *position = m_fixture->project->positions().first();
    QCOMPARE(position->coordinate(), Coordinate(1000, 2000, 3000));
    QCOMPARE(position->name(), QStringLiteral("Position 1"));
    ProjViewsFixture::stack()->undo();
    QVERIFY(m_fixture->project->positions().isEmpty());
}

void TestSolutionViews::positionsButtonsFollowSelection()
{
    make(false);
    m_fixture->project->addPosition(new Position(QStringLiteral("P"), Coordinate(1, 2, 3)));
    // Adding a position does not select it, so both buttons stay disabled until a row is chosen.
    QVERIFY(!button(m_positions.get(), "remove")->isEnabled());
    QVERIFY(!button(m_positions.get(), "goTo")->isEnabled());
    m_positions->tree()->setCurrentIndex(m_fixture->project->positionModel()->index(0, 0));
    QVERIFY(button(m_positions.get(), "remove")->isEnabled());
    QVERIFY(button(m_positions.get(), "goTo")->isEnabled());
    // Clears the selection but leaves the current index where it was, so the buttons have to go by
    // the selection and not by the current row alone.
    m_positions->tree()->clearSelection();
    QVERIFY(!button(m_positions.get(), "remove")->isEnabled());
    QVERIFY(!button(m_positions.get(), "goTo")->isEnabled());
}

void TestSolutionViews::positionsGoToAndDelete()
{
    make(true);
    Robot *robot = m_fixture->robot();
    auto *position = new Position(QStringLiteral("P"), Coordinate(5000, 6000, 7000));
    m_fixture->project->addPosition(position);
    m_positions->tree()->setCurrentIndex(m_fixture->project->positionModel()->index(0, 0));

    button(m_positions.get(), "goTo")->click();
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), Coordinate(5000, 6000, 7000));
    // Going to a position is a command as well, which makes the count 2 after the deletion below.
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);

    button(m_positions.get(), "remove")->click();
    QVERIFY(m_fixture->project->positions().isEmpty());
    QVERIFY(!button(m_positions.get(), "remove")->isEnabled());
    QVERIFY(!button(m_positions.get(), "goTo")->isEnabled());
    // Nothing current any more: the buttons do nothing.
    button(m_positions.get(), "remove")->click();
    QCOMPARE(ProjViewsFixture::stack()->count(), 2);
    // Only the deletion, the newest command, is undone here, and that brings the position back.
    ProjViewsFixture::stack()->undo();
    QCOMPARE(m_fixture->project->positions().size(), 1);
}

void TestSolutionViews::wellText_data()
{
    // The plate type is 0 for 96 wells and 1 for 384. The expected well holds the row in x and the
    // column in y, both counted from zero.
    QTest::addColumn<int>("plateType");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<Coordinate>("well");

    // B is the second letter, giving row 1, and 3 gives column 2.
    QTest::newRow("B3") << 0 << "B3" << true << Coordinate(1, 2, 0);
    QTest::newRow("A12") << 0 << "A12" << true << Coordinate(0, 11, 0);
    // K would be row 10, but the last row of a 96 well plate is 7, so the entry becomes H3. The
    // column is in range and stays.
    QTest::newRow("K3 limited") << 0 << "K3" << true << Coordinate(7, 2, 0);
    // Both parts are limited: row 25 to 7 and column 98 to 11, which is H12.
    QTest::newRow("Z99 limited") << 0 << "Z99" << true << Coordinate(7, 11, 0);
    // Column 0 would give -1 and is raised to 0, so the entry means A1.
    QTest::newRow("A0") << 0 << "A0" << true << Coordinate(0, 0, 0);
    QTest::newRow("lowercase") << 0 << "c4" << true << Coordinate(2, 3, 0);
    // The last well of the larger plate, accepted without limiting because the limits follow the
    // plate type.
    QTest::newRow("384 P24") << 1 << "P24" << true << Coordinate(15, 23, 0);
    // From here on the text is refused, not limited: an accepted entry is one letter followed by
    // one or two digits.
    QTest::newRow("AB1") << 0 << "AB1" << false << Coordinate();
    QTest::newRow("1A") << 0 << "1A" << false << Coordinate();
    QTest::newRow("A123") << 0 << "A123" << false << Coordinate();
    QTest::newRow("empty") << 0 << "" << false << Coordinate();
}

void TestSolutionViews::wellText()
{
    QFETCH(int, plateType);
    QFETCH(QString, text);
    QFETCH(bool, stored);
    QFETCH(Coordinate, well);

    make(false);
    // Set before any text is entered, since the type decides how far rows and columns may go.
    m_fixture->project->plate(0)->setProperty(QStringLiteral("type"), plateType);
    Solution *solution = addSolution(QStringLiteral("S"));
    solution->setWell(Coordinate(4, 4, 0));
    // A custom coordinate is set as well, so the test can see that storing a well clears it and
    // that undo restores it.
    solution->setProperty(QStringLiteral("coordinate"), Coordinate(10, 20, 30).toVariant());
    m_fixture->project->selectSolution(solution);
    auto *edit = editor<QLineEdit>("well");
    QCOMPARE(edit->text(), QStringLiteral("E5"));

    edit->setText(text);
    // setText() does not emit this signal, so the end of the operator's editing is signalled by
    // hand.
    emit edit->editingFinished();
    if (!stored) {
        QCOMPARE(ProjViewsFixture::stack()->count(), 0);
        // A refused entry is replaced by the name of the stored well, so the form does not go on
        // showing text that was not taken.
        QCOMPARE(edit->text(), QStringLiteral("E5"));
        QCOMPARE(solution->well(), Coordinate(4, 4, 0));
        return;
    }
    QCOMPARE(solution->well(), well);
    // A well entered by hand replaces the custom coordinate; both change within the one command.
    QVERIFY(!solution->coordinate().isSet());
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    QCOMPARE(ProjViewsFixture::stack()->text(0), QStringLiteral("Set Solution Well"));
    // The field shows the well as stored, not as typed: c4 becomes C4 and K3 becomes H3.
    QCOMPARE(edit->text(), SolutionPlate::wellName(well));
    ProjViewsFixture::stack()->undo();
    QCOMPARE(solution->well(), Coordinate(4, 4, 0));
    QCOMPARE(solution->coordinate(), Coordinate(10, 20, 30));
}

void TestSolutionViews::usePosition()
{
    make(false);
    Solution *solution = addSolution(QStringLiteral("S"));
    solution->setWell(Coordinate(1, 1, 0));
    m_fixture->project->selectSolution(solution);
    // With no robot there is no position to take, so the well must survive the click.
    button(m_settings.get(), "usePosition")->click();
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);
    QCOMPARE(solution->well(), Coordinate(1, 1, 0));
    cleanup();

    make(true);
    Robot *robot = m_fixture->robot();
    robot->goTo(Coordinate(1000, 2000, 3000), true);
    robot->waitForAxesStopped(AxisAll, nullptr);
    solution = addSolution(QStringLiteral("S"));
    solution->setWell(Coordinate(1, 1, 0));
    m_fixture->project->selectSolution(solution);
    button(m_settings.get(), "usePosition")->click();
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    QCOMPARE(ProjViewsFixture::stack()->text(0), QStringLiteral("Set Custom Solution Position"));
    // The reverse of entering a well: taking the robot's position unsets the well, and the form
    // empties that field.
    QVERIFY(!solution->well().isSet());
    QCOMPARE(solution->coordinate(), Coordinate(1000, 2000, 3000));
    QVERIFY(editor<QLineEdit>("well")->text().isEmpty());
    QCOMPARE(editor<CoordinateField>("coordinate")->value(), Coordinate(1000, 2000, 3000));
}

void TestSolutionViews::wellCombosAndDrawUnits()
{
    make(false);
    Solution *first = addSolution(QStringLiteral("First"));
    Solution *second = addSolution(QStringLiteral("Second"));
    // The property holds a solution's id, not its row in the list.
    second->setProperty(QStringLiteral("waste_well"), first->id());
    m_fixture->project->selectSolution(second);

    auto *waste = editor<QComboBox>("waste_well");
    // One entry for the solution itself and one for the only other solution.
    QCOMPARE(waste->count(), 2);
    QCOMPARE(waste->itemText(0), QStringLiteral("Return to Solution Well"));
    // Returning to the solution's own well is stored as its own id, so the first entry carries
    // that id and not a special value.
    QCOMPARE(waste->itemData(0).toInt(), second->id());
    QCOMPARE(waste->currentIndex(), 1);
    // Qt sends activated only when the user picks an entry, not on setCurrentIndex(), so the pick
    // is imitated by emitting it.
    emit waste->activated(0);
    QCOMPARE(second->property(QStringLiteral("waste_well")).toInt(), second->id());
    QCOMPARE(waste->currentIndex(), 0);

    auto *distance = editor<QLineEdit>("draw_distance");
    QVERIFY(!distance->isEnabled());
    QVERIFY(distance->text().isEmpty());
    // The distance has no meaning until a unit is chosen; picking one has to enable the field.
    emit editor<QComboBox>("draw_units")->activated(1);
    QVERIFY(distance->isEnabled());
    distance->setText(QStringLiteral("2500"));
    emit distance->editingFinished();
    QCOMPARE(second->property(QStringLiteral("draw_distance")).toDouble(), 2500.0);
    QCOMPARE(distance->text(), QStringLiteral("2500"));

    // Changes elsewhere (another solution renamed) rebuild the lists.
    first->setName(QStringLiteral("Renamed"));
    // The selected solution is the second one, so the renamed first solution sits at index 1,
    // below the solution's own entry.
    QCOMPARE(editor<QComboBox>("rinse_well")->itemText(1), QStringLiteral("Renamed"));
    m_fixture->project->plate(0)->setProperty(QStringLiteral("type"), 0);
    auto *plate = editor<QComboBox>("plate");
    QCOMPARE(plate->itemText(0), QStringLiteral("1 (96 Well)"));
    QCOMPARE(plate->itemText(1), QStringLiteral("2 (384 Well)"));
}

void TestSolutionViews::spinBoxesPushOnEveryStep()
{
    make(false);
    Solution *solution = addSolution(QStringLiteral("S"));
    m_fixture->project->selectSolution(solution);
    auto *reload = editor<QDoubleSpinBox>("reload_time");
    QCOMPARE(reload->value(), 10.0);
    // Filling the form on selection changes the spin boxes too, and that must not count as an
    // edit.
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);
    reload->stepUp();
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    // One step of this box is 0.1, so 10.0 becomes 10.1 and is stored at once, without waiting for
    // the editing to end.
    QCOMPARE(solution->property(QStringLiteral("reload_time")).toDouble(), 10.1);
    editor<QSpinBox>("rinse_cycles")->stepUp();
    QCOMPARE(solution->property(QStringLiteral("rinse_cycles")).toInt(), 4);
    // Undo puts the box back without a new command.
    ProjViewsFixture::stack()->undo();
    ProjViewsFixture::stack()->undo();
    QCOMPARE(reload->value(), 10.0);
    QCOMPARE(ProjViewsFixture::stack()->count(), 2);
    // Zero means both commands are undone and none was added. Had the returning boxes pushed one,
    // it would have replaced the undone pair and moved the index to 1.
    QCOMPARE(ProjViewsFixture::stack()->index(), 0);
}

void TestSolutionViews::formFollowsSelection()
{
    make(false);
    QVERIFY(!m_settings->isEnabled());
    Solution *solution = addSolution(QStringLiteral("Water"));
    solution->setWell(Coordinate(0, 0, 0));
    solution->setProperty(QStringLiteral("draw_units"), 2);
    // Set before the solution is selected, so the form has to load it on selection. The whole
    // number must appear as 40, without decimals.
    solution->setProperty(QStringLiteral("draw_distance"), 40);
    solution->setProperty(QStringLiteral("color"), QColor(Qt::green));
    m_fixture->project->selectSolution(solution);
    QVERIFY(m_settings->isEnabled());
    QCOMPARE(editor<QLineEdit>("name")->text(), QStringLiteral("Water"));
    QCOMPARE(editor<QLineEdit>("well")->text(), QStringLiteral("A1"));
    QCOMPARE(editor<QLineEdit>("draw_distance")->text(), QStringLiteral("40"));
    QCOMPARE(editor<ColorControl>("color")->color(), QColor(Qt::green));

    auto *name = editor<QLineEdit>("name");
    name->setText(QStringLiteral("Ink"));
    emit name->editingFinished();
    QCOMPARE(solution->name(), QStringLiteral("Ink"));

    // Deselecting must empty the fields as well as disable the form, so no values of the former
    // solution stay visible.
    m_fixture->project->selectSolution(nullptr);
    QVERIFY(!m_settings->isEnabled());
    QVERIFY(editor<QLineEdit>("name")->text().isEmpty());
    QVERIFY(editor<QLineEdit>("well")->text().isEmpty());
    QVERIFY(editor<QLineEdit>("draw_distance")->text().isEmpty());
    // Nothing selected: editors push nothing.
    const int count = ProjViewsFixture::stack()->count();
    emit name->editingFinished();
    // stepUp() called from code works even on a disabled widget, so the view itself has to ignore
    // changes while no solution is selected.
    editor<QDoubleSpinBox>("mix_time")->stepUp();
    QCOMPARE(ProjViewsFixture::stack()->count(), count);
}

void TestSolutionViews::colourFromTheDialog()
{
    make(false);
    Solution *solution = addSolution(QStringLiteral("S"));
    m_fixture->project->selectSolution(solution);
    auto *swatch = editor<ColorControl>("color");
    QCOMPARE(swatch->size(), QSize(32, 16));

    ModalWatchdog watchdog;
    // Runs while click() is still waiting in the dialog. It checks that the dialog starts with the
    // solution's current colour, then picks another and accepts. A failed check leaves only this
    // function, not the test.
    watchdog.expect(QStringLiteral("Select Color"), [](QWidget *dialog) {
        auto *colors = qobject_cast<QColorDialog *>(dialog);
        QVERIFY(colors);
        QCOMPARE(colors->currentColor(), QColor(Qt::white));
        colors->setCurrentColor(QColor(10, 20, 30));
        colors->accept();
    });
    // Two expectations with the same title, one per click: the first dialog is accepted, the
    // second cancelled.
    watchdog.expect(QStringLiteral("Select Color"), ModalWatchdog::reject());
    swatch->click();
    QCOMPARE(solution->color(), QColor(10, 20, 30));
    QCOMPARE(swatch->color(), QColor(10, 20, 30));
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    // Cancelled: no change.
    swatch->click();
    QCOMPARE(solution->color(), QColor(10, 20, 30));
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    QVERIFY(watchdog.unexpected().isEmpty());
    // Shows that the second dialog did open; otherwise the unchanged colour would prove nothing
    // about cancelling.
    QVERIFY(watchdog.pending().isEmpty());
}

VELLACOR_TEST_MAIN(TestSolutionViews)
#include "tst_solutionviews.moc"
