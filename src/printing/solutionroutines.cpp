#include "solutionroutines.h"

#include "clock.h"
#include "config.h"
#include "electronics.h"
#include "hardware.h"
#include "progress.h"
#include "progresswait.h"
#include "project.h"
#include "robot.h"
#include "solution.h"
#include "wellposition.h"

#include <QCoreApplication>
#include <QDebug>

#include <cmath>

namespace {

// Between two polls of a wait; each poll lets the window handle its events.
constexpr qint64 PollMilliseconds = 10;

Robot *robot()
{
    Hardware *hardware = Hardware::instance();
    return hardware ? hardware->robot() : nullptr;
}

bool isCancelled(Progress *progress)
{
    return progress && progress->cancelled();
}

QString nameOf(const Solution *solution)
{
    return solution->property(QStringLiteral("name")).toString();
}

double number(const Solution *solution, const char *key, double defaultValue)
{
    bool ok = false;
    const double value = solution->property(QLatin1String(key), defaultValue).toDouble(&ok);
    return ok && std::isfinite(value) ? value : defaultValue;
}

Solution *solutionWithId(int id)
{
    Project *project = Project::instance();
    return project ? project->solutionById(id) : nullptr;
}

QString &lastError()
{
    static QString text;
    return text;
}

// Logs why a routine failed and keeps the text for the operator's message.
bool fail(const QString &message)
{
    qWarning().noquote() << message;
    // The first failure since the last clear is the cause; the ones after it follow from it.
    if (lastError().isEmpty())
        lastError() = message;
    return false;
}

// A setting of the spray drive: a positive finite number, or nothing.
double driveSetting(const Config *config, const char *key)
{
    bool ok = false;
    const double value = config ? config->value(QLatin1String(key)).toDouble(&ok) : 0;
    return ok && std::isfinite(value) && value > 0 ? value : 0;
}

// A spray at the configured spraying frequency and voltage. Without a dispenser (a dry run on
// a stage without the electronics board) there is nothing to spray: the time passes as a wait.
// A drive of 0 V or 0 Hz would leave the liquid where it is while reporting it gone.
bool spray(double seconds, Progress *progress)
{
    Hardware *hardware = Hardware::instance();
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    if (!electronics || !electronics->dispenser())
        return waitSeconds(seconds, progress);
    const Config *config = Config::instance();
    const double frequency = driveSetting(config, "sprayingFrequency");
    const double voltage = driveSetting(config, "sprayingVoltage");
    if (frequency == 0 || voltage == 0) {
        return fail(
            QStringLiteral("SPRAY REFUSED: the spraying drive (\"sprayingFrequency\" %1 Hz, "
                           "\"sprayingVoltage\" %2 V) is not set")
                .arg(config ? config->value(QStringLiteral("sprayingFrequency")).toString() : QString(),
                     config ? config->value(QStringLiteral("sprayingVoltage")).toString() : QString()));
    }
    CountdownProgress countdown(progress, seconds);
    if (!electronics->spray(seconds, frequency, voltage, countdown.get(), 20000)) {
        if (isCancelled(progress))
            return false;
        return fail(QStringLiteral("SPRAY FAILED: the electronics board did not switch to the waveform"));
    }
    return true;
}

} // namespace

Coordinate solutionTarget(const Solution *solution)
{
    if (!solution)
        return Coordinate();
    const Coordinate explicitTarget = solution->coordinate();
    if (explicitTarget.isSet())
        return explicitTarget;
    const Coordinate well = solution->well();
    if (well.isSet() && solution->plate() >= 0)
        return wellPosition(solution->plate(), well);
    return Coordinate();
}

bool raiseToSafeHeight(Progress *progress)
{
    Robot *r = robot();
    if (!r) {
        return fail(QStringLiteral("Cannot raise to the safe height: no robot."));
    }
    Coordinate p = r->readPosition();
    p.z = r->safePickupHeight();
    r->goTo(p, true);
    // A lift that ran out of time has stopped the motors: nothing may travel across from there.
    if (!r->waitForAxesStopped(AxisZ, progress))
        return fail(QStringLiteral("Cannot raise to the safe height: the Z axis did not finish."));
    return !isCancelled(progress);
}

bool goToSolution(const Solution *solution, Progress *progress)
{
    if (!solution)
        return !isCancelled(progress);
    qInfo().noquote()
        << QStringLiteral("GOING TO SOLUTION: %1 %2").arg(nameOf(solution), solution->targetText());
    const Coordinate target = solutionTarget(solution);
    if (!target.isSet()) {
        // Whatever the caller does next (spray, dwell) would happen where the head stands.
        return fail(
            QStringLiteral("SOLUTION HAS NO TARGET: %1 %2").arg(nameOf(solution), solution->targetText()));
    }
    Robot *r = robot();
    if (!r) {
        return fail(QStringLiteral("Cannot go to the solution: no robot."));
    }
    if (progress)
        progress->setText(
            QCoreApplication::translate("SolutionRoutines", "Going to solution %1...").arg(nameOf(solution)));
    if (!raiseToSafeHeight(progress))
        return false;
    r->goTo(Coordinate(target.x, target.y, r->safePickupHeight()), true);
    if (!r->waitForAxesStopped(AxisXY, progress) && !isCancelled(progress))
        return fail(
            QStringLiteral("Cannot reach solution %1: an axis did not finish.").arg(nameOf(solution)));
    if (isCancelled(progress))
        return false;
    r->goTo(target, true);
    if (!r->waitForAxesStopped(AxisZ, progress) && !isCancelled(progress))
        return fail(
            QStringLiteral("Cannot reach solution %1: the Z axis did not finish.").arg(nameOf(solution)));
    return !isCancelled(progress);
}

bool sprayEmpty(double seconds, Progress *progress)
{
    qInfo().noquote() << QStringLiteral("EMPTY: %1").arg(seconds);
    return spray(seconds, progress);
}

bool mixSolution(double seconds, Progress *progress)
{
    qInfo().noquote() << QStringLiteral("MIX: %1").arg(seconds);
    return spray(seconds, progress);
}

bool emptySolution(const Solution *solution, Progress *progress)
{
    if (!solution)
        return !isCancelled(progress);
    const Solution *waste = solutionWithId(solution->wasteWell());
    if (!waste)
        return !isCancelled(progress);
    if (goToSolution(waste, progress)) {
        if (progress)
            progress->setText(
                QCoreApplication::translate("SolutionRoutines", "Emptying into %1...").arg(nameOf(waste)));
        if (!sprayEmpty(number(solution, "empty_time", 20.0), progress)) {
            // The dispenser still holds the solution: loading the next one on top of it would
            // mix them, so the caller must not go on.
            if (!isCancelled(progress))
                fail(QStringLiteral("EMPTY FAILED: %1").arg(nameOf(solution)));
            return false;
        }
        return raiseToSafeHeight(progress);
    }
    return false;
}

bool reloadSolution(const Solution *solution, Progress *progress)
{
    if (!solution)
        return !isCancelled(progress);
    qInfo().noquote() << QStringLiteral("RELOAD: %1 %2").arg(nameOf(solution), solution->targetText());
    if (goToSolution(solution, progress)) {
        if (progress)
            progress->setText(
                QCoreApplication::translate("SolutionRoutines", "Reloading %1...").arg(nameOf(solution)));
        const double mixTime = number(solution, "mix_time", 0.0);
        if (mixTime != 0)
            mixSolution(mixTime, progress);
        if (!isCancelled(progress)) {
            if (waitSeconds(number(solution, "reload_time", 10.0), progress))
                return raiseToSafeHeight(progress);
        }
    }
    return false;
}

bool rinseSolution(const Solution *solution, Progress *progress)
{
    if (!solution)
        return !isCancelled(progress);
    const Solution *rinse = solutionWithId(solution->rinseWell());
    if (!rinse)
        return !isCancelled(progress);
    qInfo().noquote() << QStringLiteral("RINSE: %1 %2").arg(nameOf(rinse), rinse->targetText());
    const int cycles = solution->property(QStringLiteral("rinse_cycles"), 3).toInt();
    const double soak = number(solution, "reload_time", 10.0);
    for (int cycle = 0; cycle < cycles; ++cycle) {
        // Soaking anywhere but in the solvent would rinse nothing.
        if (!goToSolution(rinse, progress))
            return false;
        if (progress)
            progress->setText(QCoreApplication::translate("SolutionRoutines", "Loading solvent from %1...")
                                  .arg(nameOf(rinse)));
        if (!waitSeconds(soak, progress))
            break;
        // A failed empty leaves solvent in the dispenser: the rinse has failed too.
        if (!emptySolution(solution, progress))
            return false;
    }
    return !isCancelled(progress);
}

QString lastSolutionRoutineError()
{
    return lastError();
}

void clearSolutionRoutineError()
{
    lastError().clear();
}

bool waitSeconds(double seconds, Progress *progress)
{
    CountdownProgress countdown(progress, seconds);
    progress = countdown.get();
    if (std::isnan(seconds))
        seconds = 0;
    if (seconds < 0) {
        // Until the operator cancels; without a progress nobody could, so no wait at all.
        if (!progress)
            return true;
        while (!progress->cancelled())
            Clock::sleep(PollMilliseconds);
        return false;
    }
    const double limit = std::min(seconds * 1000.0, 1e15);
    const qint64 ms = static_cast<qint64>(limit);
    const Deadline deadline(ms);
    while (!deadline.hasExpired()) {
        if (isCancelled(progress))
            return false;
        Clock::sleep(std::min(PollMilliseconds, deadline.remaining()));
    }
    return !isCancelled(progress);
}
