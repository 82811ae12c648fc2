#pragma once
// The base of every undoable command, and the program-wide history they go into. Views, models
// and dialogs create a command with new, hand it to UndoHistory::push (MainWindow::pushCommand
// forwards here) and keep no reference: the history owns it.
//
// Commands never reach a deleted record: each command watches the objects it acts on through
// QPointer and, once one of them is gone, does nothing on undo or redo and marks itself
// obsolete so the stack drops it. Commands that own records (a deleted solution kept for undo)
// delete only what they still own.

#include "propertyobject.h"

#include <QPointer>
#include <QString>
#include <QUndoCommand>
#include <QVariant>

class QUndoStack;

class Command : public QUndoCommand
{
public:
    explicit Command(const QString &text);
    // True when performing the command would change anything.
    virtual bool isValid() const { return true; }
};

class UndoHistory
{
public:
    // The stack in use: the main window's, else one the history keeps for headless use.
    static QUndoStack *stack();
    static void setStack(QUndoStack *stack);

    static void beginMacro(const QString &text);
    static void endMacro();
    // Takes ownership. An invalid command is destroyed without a trace.
    static void push(Command *command);
    static int macroDepth();
    // The tab items that indent a log line by the open macros.
    static QString indent();
};

class SetPropertyCommand : public Command
{
public:
    SetPropertyCommand(PropertyObject *object, const QString &name, const QVariant &value,
                       const QString &text = QString());
    void undo() override;
    void redo() override;
    bool isValid() const override;

    PropertyObject *object() const { return m_object; }
    QString propertyName() const { return m_name; }
    QVariant oldValue() const { return m_old; }
    QVariant newValue() const { return m_new; }

private:
    void apply(const QVariant &value);

    QPointer<PropertyObject> m_object;
    QString m_name;
    QVariant m_old;
    QVariant m_new;
};

class Config;

class SetDefaultCommand : public Command
{
public:
    // config: the Config written (the robot's, which keeps its model's settings apart); the
    // root when null.
    SetDefaultCommand(const QString &key, const QVariant &value, Config *config = nullptr);
    void undo() override;
    void redo() override;
    bool isValid() const override;

private:
    Config *target() const;

    QPointer<Config> m_config;
    bool m_root = true;
    QString m_key;
    QVariant m_old;
    QVariant m_new;
};
