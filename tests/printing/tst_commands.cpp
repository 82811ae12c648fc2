// The project and robot commands in the undo history.
#include "command.h"
#include "position.h"
#include "printfixture.h"
#include "project.h"
#include "projectcommands.h"
#include "robot.h"
#include "robotcommands.h"
#include "solution.h"
#include "solutionplate.h"
#include "testenvironment.h"
#include "wellposition.h"

#include <QPointer>
#include <QUndoStack>
#include <QtTest>

#include <memory>

// Pushes robot and project commands through UndoHistory onto a real QUndoStack and checks the
// stack, the robot's position and the project after push, undo and redo. Every test gets a new
// stack from init() and builds its own PrintFixture. Commands that would change nothing are
// expected to leave the stack empty, so a count of 0 is a result in its own right. The later tests
// follow who owns a solution or position while its command is done, undone or discarded.
class TestCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        // Log lines of an earlier test would otherwise satisfy a LogCapture::contains() check in
        // this one.
        LogCapture::clear();
        m_stack = std::make_unique<QUndoStack>();
        UndoHistory::setStack(m_stack.get());
    }
    void cleanup()
    {
        // Detach first, so that UndoHistory is not left pointing at a destroyed stack. The test's
        // local PrintFixture is already gone here, so commands still on the stack are destroyed
        // after it.
        UndoHistory::setStack(nullptr);
        m_stack.reset();
    }
    void goToCoordinate();
    void goToUndoMovesSafely_data();
    void goToUndoMovesSafely();
    void goToWellAndSolution();
    void setA1();
    void selectionsMerge();
    void deleteSelectedSolutionUndoes();
    void undoneAddIsDeletedWithItsCommand();
    void deletedPositionSurvivesLaterChanges();
    void clearedProjectMakesCommandsObsolete();

private:
    std::unique_ptr<QUndoStack> m_stack;
};

void TestCommands::goToCoordinate()
{
    PrintFixture fx;
    Robot *robot = fx.robot();
    const Coordinate start = robot->readPosition();
    // Dropped: the target is where the robot stands, or unset.
    UndoHistory::push(new GoToCoordinateCommand(start));
    UndoHistory::push(new GoToCoordinateCommand(Coordinate()));
    QCOMPARE(m_stack->count(), 0);

    const Coordinate target(50000, 60000, 1000);
    UndoHistory::push(new GoToCoordinateCommand(target));
    QCOMPARE(m_stack->count(), 1);
    QCOMPARE(m_stack->text(0), QStringLiteral("Go to coordinate: %1").arg(target.toString()));
    QVERIFY(
        LogCapture::contains(QStringLiteral("Command:  \"Go to coordinate: %1\"").arg(target.toString())));
    // Wait for the axes before reading, or the comparison could see a position on the way.
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), target);
    m_stack->undo();
    robot->waitForAxesStopped(AxisAll, nullptr);
    // The start lies below the safe height: the undo ends over it at the safe height.
    QCOMPARE(robot->readPosition(), Coordinate(start.x, start.y, robot->safePickupHeight()));
}

void TestCommands::goToUndoMovesSafely_data()
{
    // The fixture robot: safe height 30000, platen top 40000.
    QTest::addColumn<Coordinate>("start");
    QTest::addColumn<Coordinate>("target");
    QTest::addColumn<Coordinate>("undone");
    // Start and target share XY, and the target is at the safe height, so the undo has nothing to
    // do: lowering to 2000 again is not expected.
    QTest::newRow("lift only: no way back down")
        << Coordinate(10000, 20000, 2000) << Coordinate(10000, 20000, 30000)
        << Coordinate(10000, 20000, 30000);
    // The expected height is the larger of the start height and the safe height: 2000 against
    // 30000 gives 30000 here, over the start's XY.
    QTest::newRow("from low over a plate")
        << Coordinate(250000, 30000, 2000) << Coordinate(50000, 60000, 1000)
        << Coordinate(250000, 30000, 30000);
    // With 35000 against 30000 the start height wins, so this undo returns exactly to the start.
    QTest::newRow("from above the safe height")
        << Coordinate(10000, 20000, 35000) << Coordinate(50000, 60000, 1000)
        << Coordinate(10000, 20000, 35000);
}

void TestCommands::goToUndoMovesSafely()
{
    QFETCH(Coordinate, start);
    QFETCH(Coordinate, target);
    QFETCH(Coordinate, undone);
    PrintFixture fx;
    Robot *robot = fx.robot();
    // The rows have 30000 written into them; a fixture with another safe height fails here instead
    // of in a confusing path check.
    QCOMPARE(robot->safePickupHeight(), 30000.0);
    // Moves the robot directly, not through the history, so the single undo below reverses only
    // the pushed command.
    robot->goTo(start, true);
    UndoHistory::push(new GoToCoordinateCommand(target));
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), target);

    // Every position the undo passes through: up first, XY only at the travel height.
    QList<Coordinate> path;
    // Connected after the forward move, so the path holds positions of the undo only.
    connect(robot, &Robot::positionChanged, this, [&path](const Coordinate &p) { path << p; });
    m_stack->undo();
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), undone);
    for (const Coordinate &p : qAsConst(path)) {
        QVERIFY2(p.z >= target.z, qPrintable(p.toString()));
        // Still over the target, any height from the target's up is accepted. Once X or Y differs,
        // the robot must be at the final height: in the second row a point at x 100000 needs z of
        // at least 30000.
        if (p.x != target.x || p.y != target.y)
            QVERIFY2(p.z >= undone.z, qPrintable(p.toString()));
    }
    // The lambda holds a reference to the local path, and its context object outlives this
    // function. Path is also destroyed before the fixture, so a late signal would write to a dead
    // list.
    disconnect(robot, &Robot::positionChanged, this, nullptr);
}

void TestCommands::goToWellAndSolution()
{
    PrintFixture fx;
    const Coordinate well(1, 2, 0);
    // Without a taught A1 well there is no target: the command is dropped.
    UndoHistory::push(new GoToWellCommand(0, well));
    QCOMPARE(m_stack->count(), 0);
    fx.robot()->setA1Well(0, Coordinate(250000, 30000, 3000));
    // Text and target are read before the push, because pushing gives the command away.
    auto *command = new GoToWellCommand(0, well);
    QCOMPARE(command->text(), QStringLiteral("Go to well: %1").arg(SolutionPlate::wellName(well)));
    QCOMPARE(command->target(), wellPosition(0, well));
    UndoHistory::push(command);
    fx.robot()->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(fx.robot()->readPosition().toString(), wellPosition(0, well).toString());

    Solution *s = fx.addSolution("Ink", Coordinate(200000, 40000, 2000));
    auto *go = new GoToSolutionCommand(s);
    QCOMPARE(go->text(), QStringLiteral("Go to solution: Ink"));
    QCOMPARE(go->target(), Coordinate(200000, 40000, 2000));
    // Never pushed, so the test still owns it.
    delete go;
    GoToSolutionCommand none(nullptr);
    QVERIFY(!none.isValid());
}

void TestCommands::setA1()
{
    PrintFixture fx;
    Robot *robot = fx.robot();
    const Coordinate old = robot->a1Well(1);
    UndoHistory::push(new SetA1Command(1, old));
    QCOMPARE(m_stack->count(), 0);
    const Coordinate a1(250000, 150000, 3000);
    UndoHistory::push(new SetA1Command(1, a1));
    QCOMPARE(m_stack->text(0), QStringLiteral("Set A1 Well"));
    QCOMPARE(robot->a1Well(1), a1);
    m_stack->undo();
    QCOMPARE(robot->a1Well(1), old);
}

void TestCommands::selectionsMerge()
{
    PrintFixture fx;
    Solution *a = fx.addSolution("A", Coordinate(1, 1));
    Solution *b = fx.addSolution("B", Coordinate(2, 2));
    Solution *c = fx.addSolution("C", Coordinate(3, 3));
    // Selects without a command, which makes A the state that undo has to return to.
    fx.project()->selectSolution(a);
    UndoHistory::push(new SelectSolutionCommand(a));
    QCOMPARE(m_stack->count(), 0); // already selected
    UndoHistory::push(new SelectSolutionCommand(b));
    UndoHistory::push(new SelectSolutionCommand(c));
    QCOMPARE(m_stack->count(), 1);
    // The merged command keeps the text of the first push, B, although redo selects C.
    QCOMPARE(m_stack->text(0), QStringLiteral("Select Solution: B"));
    QCOMPARE(fx.project()->selectedSolution(), c);
    m_stack->undo();
    QCOMPARE(fx.project()->selectedSolution(), a);
    m_stack->redo();
    QCOMPARE(fx.project()->selectedSolution(), c);
    UndoHistory::push(new SelectSolutionCommand(nullptr));
    QCOMPARE(fx.project()->selectedSolution(), static_cast<Solution *>(nullptr));
}

void TestCommands::deleteSelectedSolutionUndoes()
{
    PrintFixture fx;
    fx.addSolution("A", Coordinate(1, 1));
    Solution *b = fx.addSolution("B", Coordinate(2, 2));
    fx.addSolution("C", Coordinate(3, 3));
    fx.project()->selectSolution(b);
    UndoHistory::push(new DeleteSolutionCommand(b));
    QCOMPARE(m_stack->text(0), QStringLiteral("Delete Solution: B"));
    QVERIFY(!fx.project()->solutions().contains(b));
    QVERIFY(!fx.project()->selectedSolution());
    m_stack->undo();
    // B must return to its old place between A and C; appending it would give index 2.
    QCOMPARE(fx.project()->solutions().indexOf(b), 1);
    QCOMPARE(fx.project()->selectedSolution(), b);
}

void TestCommands::undoneAddIsDeletedWithItsCommand()
{
    PrintFixture fx;
    QPointer<Solution> s = fx.project()->createSolution();
    // The name is set before the command is built, as the expected text contains it.
    s->setProperty("name", "New");
    UndoHistory::push(new AddSolutionCommand(s));
    QCOMPARE(m_stack->text(0), QStringLiteral("Add Solution: New"));
    QVERIFY(fx.project()->solutions().contains(s.data()));
    m_stack->undo();
    QVERIFY(s);
    // Without a parent the solution is no longer the project's, so only the undone command keeps
    // it alive.
    QVERIFY(!s->parent());
    // A new change destroys the undone command, and with it the record it owned.
    UndoHistory::push(new AddPositionCommand(fx.project()->createPosition(Coordinate(1, 2))));
    // QUndoStack deletes undone commands on a push, and QPointer turns null when its object is
    // deleted.
    QVERIFY(!s);
}

void TestCommands::deletedPositionSurvivesLaterChanges()
{
    PrintFixture fx;
    auto *p1 = fx.project()->createPosition(Coordinate(1, 1));
    fx.project()->addPosition(p1);
    QPointer<Position> p2 = fx.project()->createPosition(Coordinate(2, 2));
    fx.project()->addPosition(p2);
    UndoHistory::push(new DeletePositionCommand(p2));
    QVERIFY(!fx.project()->positions().contains(p2.data()));
    m_stack->undo();
    QCOMPARE(fx.project()->positions().indexOf(p2.data()), 1);
    // Destroys the undone delete command. The undo gave the position back to the project, so here,
    // unlike an undone add, it must survive.
    UndoHistory::push(new AddSolutionCommand(fx.project()->createSolution()));
    QVERIFY(p2);
    QVERIFY(fx.project()->positions().contains(p2.data()));
}

void TestCommands::clearedProjectMakesCommandsObsolete()
{
    PrintFixture fx;
    Solution *s = fx.addSolution("S", Coordinate(1, 1));
    UndoHistory::push(new DeleteSolutionCommand(s));
    // Puts the solution back into the project, so clear() takes it while the command still waits
    // to be redone.
    m_stack->undo();
    fx.project()->clear();
    // The spies start after clear(), so its own signals are not counted.
    QSignalSpy added(fx.project(), &Project::solutionAdded);
    QSignalSpy removed(fx.project(), &Project::solutionRemoved);
    // The record is gone: neither redo nor undo may touch it, and the stack drops the command.
    m_stack->redo();
    m_stack->undo();
    QVERIFY(fx.project()->solutions().isEmpty());
    QCOMPARE(added.count() + removed.count(), 0);
    // QUndoStack removes a command that is obsolete after its redo, which leaves the following
    // undo nothing to act on.
    QCOMPARE(m_stack->count(), 0);
}

VELLACOR_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
