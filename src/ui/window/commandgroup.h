#pragma once
// Pushes a few commands as one named undo step through the main window. Commands that would
// change nothing are dropped first, and when none is left no step is made at all, so an edit
// that repeats the current values leaves the history as it was (an empty macro would not).

#include <QList>
#include <QString>

class Command;

// Takes ownership of every command.
void pushCommandGroup(const QString &text, const QList<Command *> &commands);
