#pragma once
// The built program run out of process, for the tests that must see it start, survive what it
// is given and quit as a session would end it: the offscreen platform, the test's configuration
// directory, standard output and error read as one. Out there no clock can be driven: the waits
// are for the program's own lines, bounded by the wall clock.

#include <QString>
#include <QStringList>

class QProcess;

namespace ProgramRun {

// Starts TestSupport::programPath() with the arguments, its log going to logFile (empty: to
// the program's default place).
void start(QProcess &process, const QStringList &arguments, const QString &logFile);
// The output until it holds line, the program has ended or 30 s have passed.
QString readUntil(QProcess &process, const QString &line);
// Sends the signal and waits up to 20 s for the program to end, killing it after that; the
// rest of its output goes onto *output. The exit code, or -1 when the program was not running,
// had to be killed or did not exit normally.
int stop(QProcess &process, int signal, QString *output);

} // namespace ProgramRun
