/*
 * Filters the whole list first, then pushes the survivors in their given order through
 * MainWindow's static undo calls.
 */
#include "commandgroup.h"

#include "command.h"
#include "mainwindow.h"
#include "propertyobject.h"

void pushCommandGroup(const QString &text, const QList<Command *> &commands)
{
    QList<Command *> valid;
    for (Command *command : commands) {
        // A null entry is allowed: it reaches the delete, which does nothing.
        if (command && command->isValid())
            valid << command;
        else
            delete command;
    }
    if (valid.isEmpty())
        return;
    MainWindow::beginMacro(text);
    for (Command *command : qAsConst(valid))
        MainWindow::pushCommand(command);
    MainWindow::endMacro();
}
