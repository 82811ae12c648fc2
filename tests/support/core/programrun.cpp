/*
 * Runs the built program as a child process: start() gives it a controlled environment,
 * readUntil() collects output up to an awaited line, and stop() ends it by signal and appends the
 * remaining output.
 */
#include "programrun.h"

#include "testenvironment.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

namespace ProgramRun {

void start(QProcess &process, const QStringList &arguments, const QString &logFile)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VELLACOR_CONFIG"), TestEnvironment::instance()->configDirectory());
    // A value set in the tester's own shell would otherwise be inherited; the log file variable is
    // removed below for the same reason.
    environment.remove(QStringLiteral("VELLACOR_FLUSH"));
    if (logFile.isEmpty())
        environment.remove(QStringLiteral("VELLACOR_LOG_FILE"));
    else
        environment.insert(QStringLiteral("VELLACOR_LOG_FILE"), logFile);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(TestSupport::programPath(), arguments);
}

QString readUntil(QProcess &process, const QString &line)
{
    QString output;
    // 300 rounds of at most 100 ms bound the wait to 30 s.
    for (int i = 0; i < 300 && !output.contains(line); ++i) {
        process.waitForReadyRead(100);
        output += QString::fromLocal8Bit(process.readAll());
        // Tested after the read, so the last words of a program that has ended are still returned.
        if (process.state() == QProcess::NotRunning)
            break;
    }
    return output;
}

int stop(QProcess &process, int signal, QString *output)
{
    // Also guards the signal below: without a running process the id is 0, and kill() with 0 would
    // signal the test's own process group.
    if (process.state() != QProcess::Running) {
        *output += QString::fromLocal8Bit(process.readAll());
        return -1;
    }
    ::kill(pid_t(process.processId()), signal);
    const bool ended = process.waitForFinished(20000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    *output += QString::fromLocal8Bit(process.readAll());
    // A program that had to be killed did not quit, whatever its status says.
    return ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace ProgramRun
