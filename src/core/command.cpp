/*
 * Feeds undoable commands into one stack and implements the two that write a property or a
 * configuration key. The stack runs redo() as a command is pushed, and both commands record the
 * old value when constructed, so a caller creates and pushes the command instead of making the
 * change first. The macro depth counted here serves the log's indentation; the stack keeps its own
 * nesting.
 */
#include "command.h"

#include "config.h"
#include "propertyobject.h"

#include <QDebug>
#include <QUndoStack>

namespace {
// Reads as null once the stack it watches is destroyed, and stack() then returns the fallback.
QPointer<QUndoStack> g_stack;
int g_macroDepth = 0;

QUndoStack *fallbackStack()
{
    static QUndoStack stack;
    return &stack;
}

// One tab item per open macro level, each written as its own item of the debug stream.
QDebug indented(QDebug debug)
{
    for (int i = 0; i < g_macroDepth; ++i)
        debug << "\t";
    return debug;
}
} // namespace

Command::Command(const QString &text) : QUndoCommand(text) {}

QUndoStack *UndoHistory::stack()
{
    return g_stack ? g_stack.data() : fallbackStack();
}

void UndoHistory::setStack(QUndoStack *stack)
{
    g_stack = stack;
}

void UndoHistory::beginMacro(const QString &text)
{
    qInfo() << "Begin: " << text;
    ++g_macroDepth;
    stack()->beginMacro(text);
}

void UndoHistory::endMacro()
{
    stack()->endMacro();
    if (g_macroDepth > 0)
        --g_macroDepth;
    qInfo() << "End";
}

void UndoHistory::push(Command *command)
{
    if (!command)
        return;
    if (!command->isValid()) {
        delete command;
        return;
    }
    // Logged before the push, because push() runs redo(), which logs its own line, and may delete
    // the command.
    indented(qInfo()) << "Command: " << command->text();
    stack()->push(command);
}

int UndoHistory::macroDepth()
{
    return g_macroDepth;
}

QString UndoHistory::indent()
{
    return QString(g_macroDepth, QLatin1Char('\t'));
}

SetPropertyCommand::SetPropertyCommand(PropertyObject *object, const QString &name, const QVariant &value,
                                       const QString &text)
    : Command(text.isEmpty() ? QStringLiteral("Set Property: %1 = %2").arg(name, PropertyObject::valueText(value))
                             : text),
      m_object(object), m_name(name), m_old(object ? object->property(name) : QVariant()), m_new(value)
{
}

void SetPropertyCommand::apply(const QVariant &value)
{
    if (!m_object) {
        // QUndoStack deletes a command that is obsolete after its undo() or redo().
        setObsolete(true);
        return;
    }
    indented(qInfo()) << QStringLiteral("Set %1 = %2").arg(m_name, PropertyObject::valueText(value));
    m_object->setProperty(m_name, value);
}

void SetPropertyCommand::redo()
{
    apply(m_new);
}

void SetPropertyCommand::undo()
{
    apply(m_old);
}

bool SetPropertyCommand::isValid() const
{
    // A vanished object or an unchanged value makes push() delete the command, which leaves no
    // empty undo step.
    return m_object && m_new != m_old;
}

SetDefaultCommand::SetDefaultCommand(const QString &key, const QVariant &value, Config *config)
    : Command(QStringLiteral("Set Default: %1 = %2").arg(key, PropertyObject::valueText(value)))
    , m_config(config)
    , m_root(config == nullptr)
    , m_key(key)
    , m_new(value)
{
    Config *c = target();
    // This is the effective value: for a key with nothing stored it is the default, and undo()
    // then stores that default.
    m_old = c ? c->value(key) : QVariant();
}

Config *SetDefaultCommand::target() const
{
    // A Config that has gone (its robot was replaced) takes no more writes.
    return m_root ? Config::instance() : m_config.data();
}

void SetDefaultCommand::redo()
{
    if (Config *c = target())
        c->setValue(m_key, m_new);
}

void SetDefaultCommand::undo()
{
    if (Config *c = target())
        c->setValue(m_key, m_old);
}

bool SetDefaultCommand::isValid() const
{
    return m_new != m_old;
}
