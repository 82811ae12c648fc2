/*
 * Checks the undoable commands through UndoHistory, with a fresh QUndoStack for each test. A
 * pushed command must change its target, appear on the stack with its text and leave log lines,
 * while one that would change nothing must leave neither. Macros, undo and objects deleted while
 * commands still refer to them are covered as well. The log is cleared in init(), so the tests can
 * compare whole message lists.
 */
#include "command.h"
#include "config.h"
#include "propertyobject.h"
#include "testenvironment.h"

#include <QUndoStack>

class TestCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        m_stack = std::make_unique<QUndoStack>();
        UndoHistory::setStack(m_stack.get());
        LogCapture::clear();
    }
    void cleanup()
    {
        // Detached first, so that UndoHistory does not keep a pointer to a destroyed stack.
        UndoHistory::setStack(nullptr);
        m_stack.reset();
    }

    void setPropertyAndLogLines();
    void invalidCommandLeavesNoTrace();
    void macroIndentsAndEmptyMacroIsAStep();
    void setDefault();
    void deletedObjectIsNeverTouched();

private:
    std::unique_ptr<QUndoStack> m_stack;
};

void TestCommand::setPropertyAndLogLines()
{
    PropertyObject o;
    o.setProperty("speed", 1);
    UndoHistory::push(new SetPropertyCommand(&o, "speed", 2));
    QCOMPARE(o.property("speed"), QVariant(2));
    QCOMPARE(m_stack->count(), 1);
    QCOMPARE(m_stack->text(0), QStringLiteral("Set Property: speed = 2"));
    // The direct setProperty() above adds no line; the command logs its text and then the change
    // it makes.
    QCOMPARE(LogCapture::messages(), (QStringList{"Command:  \"Set Property: speed = 2\"", "\"Set speed = 2\""}));
    m_stack->undo();
    QCOMPARE(o.property("speed"), QVariant(1));
    QCOMPARE(LogCapture::messages().last(), QStringLiteral("\"Set speed = 1\""));
    UndoHistory::push(new SetPropertyCommand(&o, "speed", 3, "Change speed"));
    QCOMPARE(m_stack->text(0), QStringLiteral("Change speed"));
    QCOMPARE(m_stack->count(), 1); // the undone command was discarded
}

void TestCommand::invalidCommandLeavesNoTrace()
{
    PropertyObject o;
    o.setProperty("speed", 1);
    // The property already holds 1, so the command is dropped.
    UndoHistory::push(new SetPropertyCommand(&o, "speed", 1));
    QCOMPARE(m_stack->count(), 0);
    QVERIFY(LogCapture::messages().isEmpty());
}

void TestCommand::macroIndentsAndEmptyMacroIsAStep()
{
    PropertyObject o;
    m_stack->setClean();
    UndoHistory::beginMacro("Set Defaults");
    UndoHistory::beginMacro("Inner");
    UndoHistory::push(new SetPropertyCommand(&o, "a", 1));
    UndoHistory::endMacro();
    UndoHistory::endMacro();
    QCOMPARE(UndoHistory::macroDepth(), 0);
    // Begin and End lines carry no indent; a command's lines get one "\t " for each open macro,
    // here two.
    QCOMPARE(LogCapture::messages(),
             (QStringList{"Begin:  \"Set Defaults\"", "Begin:  \"Inner\"", "\t \t Command:  \"Set Property: a = 1\"",
                          "\t \t \"Set a = 1\"", "End", "End"}));
    QCOMPARE(m_stack->count(), 1);

    UndoHistory::beginMacro("OK pressed");
    // This command changes nothing and is dropped, yet the macro around it still counts as the
    // second step.
    UndoHistory::push(new SetPropertyCommand(&o, "a", 1));
    UndoHistory::endMacro();
    QCOMPARE(m_stack->count(), 2);
    QVERIFY(!m_stack->isClean());
}

void TestCommand::setDefault()
{
    Config *c = Config::instance();
    c->setValue("print/speed", 5);
    // Equal to the value in use, so no step is made; the 6 below makes one.
    UndoHistory::push(new SetDefaultCommand("print/speed", 5));
    QCOMPARE(m_stack->count(), 0);
    UndoHistory::push(new SetDefaultCommand("print/speed", 6));
    QCOMPARE(m_stack->text(0), QStringLiteral("Set Default: print/speed = 6"));
    QCOMPARE(c->value("print/speed"), QVariant(6));
    m_stack->undo();
    QCOMPARE(c->value("print/speed"), QVariant(5));
}

void TestCommand::deletedObjectIsNeverTouched()
{
    auto *o = new PropertyObject;
    UndoHistory::push(new SetPropertyCommand(o, "a", 1));
    UndoHistory::push(new SetPropertyCommand(o, "a", 2));
    delete o;
    LogCapture::clear();
    // Each command finds its object gone, applies nothing and leaves the stack.
    m_stack->undo();
    // The undo removed the upper command instead of stepping back over it, so the count falls from
    // 2 to 1. The next undo removes the other, and the redo finds an empty stack.
    QCOMPARE(m_stack->count(), 1);
    m_stack->undo();
    m_stack->redo();
    QCOMPARE(m_stack->count(), 0);
    QVERIFY(LogCapture::messages().isEmpty());
    m_stack.reset(); // destroying the commands must not touch the object either
    UndoHistory::setStack(nullptr);
}

VELLACOR_TEST_MAIN(TestCommand)
#include "tst_command.moc"
