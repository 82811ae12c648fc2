// The print loop: start (fresh or resumed), the passes over layers and items with their
// solution changes, pause and cancel, the finishing moves, and the failures that end a print.

#include "printer.h"

#include "clock.h"
#include "config.h"
#include "electronics.h"
#include "itemprinting.h"
#include "pathextent.h"
#include "pattern.h"
#include "patternitem.h"
#include "printbar.h"
#include "progress.h"
#include "progresswait.h"
#include "project.h"
#include "relaycontrol.h"
#include "robot.h"
#include "solution.h"
#include "solutionlayer.h"
#include "solutionroutines.h"

#include <QDebug>

#include <cmath>

namespace {

bool settingOrDefault(const QString &key, bool defaultValue)
{
    const Config *config = Config::instance();
    return config ? config->value(key, defaultValue).toBool() : defaultValue;
}

QString nameOf(const Solution *solution)
{
    return solution ? solution->property(QStringLiteral("name")).toString() : QString();
}

Solution *projectSolution(int id)
{
    Project *project = Project::instance();
    return project && id > 0 ? project->solutionById(id) : nullptr;
}

} // namespace

void Printer::syncRobotPosition()
{
    // The solution routines move the robot themselves; the printer's idea of where it stands
    // must follow, or the next travel starts from a point the head has left.
    if (m_robot)
        m_robotPosition = m_robot->readPosition();
}

void Printer::keepMonitoringOff()
{
    // A spray or a surface search switches the dispenser's monitoring back on when it ends;
    // during a print it stays off until the print has finished.
    if (m_electronics && m_progress)
        m_electronics->setMonitoring(false);
}

void Printer::failPrint(const QString &reason)
{
    if (!m_failed) {
        qWarning().noquote() << QStringLiteral("PRINT FAILED: %1").arg(reason);
        m_failure = reason;
    }
    m_failed = true;
    m_stop = true;
    setDrawing(false);
}

void Printer::refuseBeforeStart(const QString &reason)
{
    // Nothing has moved yet: the print fails and the instrument stays as the window left it.
    qWarning().noquote() << reason;
    m_failed = true;
    m_failure = reason;
    m_stop = true;
    m_robot->setMotionMode(Robot::ManualMode);
    if (m_electronics)
        m_electronics->setMonitoring(true);
    m_progress = nullptr;
}

void Printer::print(Progress *progress)
{
    const Stopwatch elapsed;
    m_progress = progress;
    m_printingMotionRead = false;
    for (bool &read : m_modeMotionRead)
        read = false;
    if (!m_robot || !m_working) {
        qWarning().noquote() << "Cannot print: no robot.";
        m_failed = true;
        m_failure = QStringLiteral("no robot");
        m_stop = true;
        m_progress = nullptr;
        return;
    }
    if (!m_dispenserRefusal.isEmpty()) {
        // It would run its whole path dry and call itself done.
        m_refusal = m_dispenserRefusal;
        refuseBeforeStart(m_refusal);
        return;
    }
    if (progress)
        progress->setText(tr("Enabling printing mode..."));
    if (m_electronics)
        m_electronics->setMonitoring(false);
    m_robot->setMotionMode(Robot::PrintingMode);
    m_currentSolution = nullptr;

    Coordinate home = m_robot->readPosition();
    const bool resumed = m_reference.isSet();
    if (resumed) {
        home = m_startPosition;
        const Coordinate actual = m_robot->readPosition();
        qInfo().noquote() << QStringLiteral(
                                 "RESUME START: saved_pos=%1 saved_last=%2 actual_robot_pos=%3 ref_pos=%4 "
                                 "start_pos=%5 offset=%6 last_op=%7")
                                 .arg(m_robotPosition.toString(), m_lastPosition.toString(),
                                      actual.toString(), m_reference.toString(), m_startPosition.toString(),
                                      m_offset.toString())
                                 .arg(m_lastPrintedIndex);
        m_robotPosition = actual;
        qInfo().noquote() << QStringLiteral("RESUME SYNC: pos=%1 last_pos=%2")
                                 .arg(m_robotPosition.toString(), m_lastPosition.toString());
        if (!m_offset.isSet())
            m_offset = Coordinate(0, 0, 0);
        if (m_offset.x != 0 || m_offset.y != 0 || m_offset.z != 0)
            qInfo().noquote() << QStringLiteral("PRINTING OFFSET: %1").arg(m_offset.toString());
        // The dispenser still holds what was loaded when the print stopped.
        m_currentSolution = projectSolution(m_resumeSolutionId);
    } else {
        if (!home.isSet() || !std::isfinite(home.x) || !std::isfinite(home.y) || !std::isfinite(home.z)) {
            // Every target is placed relative to where the head stands: without that position the
            // pattern would land about the stage's zero, in the substrate.
            refuseBeforeStart(QStringLiteral("Cannot print: the robot position is unknown."));
            return;
        }
        m_startPosition = home;
        m_lastPosition = m_startPosition;
        m_reference = m_lastPosition;
        m_robotPosition = m_reference;
        m_lastTarget = Coordinate();
        m_offset = Coordinate(0, 0, 0);
    }
    m_patternOrigin = m_working->origin();
    if (!m_lastTarget.isSet())
        m_lastTarget = m_patternOrigin;
    updateCantOrigins();

    // Nothing moves before the whole path is known to stay on the platen.
    m_refusal = platenRefusal();
    if (!m_refusal.isEmpty()) {
        refuseBeforeStart(m_refusal);
        return;
    }
    if (resumed)
        returnToResumePoint();

    const PrintBar bar = planPrintBar(m_layers, m_patternPasses, m_itemCount);
    int changesDone = 0;
    try {
        int n = 0;
        for (int p = 0; p < m_patternPasses && !m_stop; ++p) {
            if (m_patternPasses == 2)
                m_phase = p == 0 ? PhaseDispense : PhaseCure;
            // The CURE pass of per-pattern curing dispenses nothing: no solution changes.
            const bool curePass = m_patternPasses == 2 && p == 1;
            m_layerIndex = 0;
            for (int layerIndex = 0; layerIndex < m_layers.size() && !m_stop; ++layerIndex) {
                SolutionLayer *layer = m_layers.at(layerIndex);
                m_currentLayer = layer;
                m_layerIndex = layerIndex;
                Solution *solution = projectSolution(layer->solutionId());
                const QList<PatternItem *> items = layer->enabledItems();
                const int operations = items.size() * m_itemPasses * m_layerPasses;
                // On a resume, layers printed wholly before the stop need none of their
                // solution changes: the dispenser holds the solution loaded at the stop.
                const bool printedBefore =
                    resumed &&
                    (operations > 0 ? n + operations - 1 <= m_lastPrintedIndex : n <= m_lastPrintedIndex);
                if (solution != m_currentSolution && !curePass && !printedBefore) {
                    const ProgressSpan span(&m_progress, bar.value(n, changesDone),
                                            bar.value(n, changesDone + 1), bar.maximum(),
                                            solutionChangeSeconds(m_currentSolution, solution));
                    changeSolution(solution);
                    ++changesDone;
                }

                for (int l = 0; l < m_layerPasses && !m_stop; ++l) {
                    if (m_layerPasses == 2)
                        m_phase = l == 0 ? PhaseDispense : PhaseCure;
                    m_statusText = tr("Printing Layer %1: %2").arg(layer->name(), phaseName(m_phase));
                    if (progress)
                        progress->setText(m_statusText);
                    qInfo().noquote()
                        << QStringLiteral("BEGIN LAYER(%1): %2").arg(phaseName(m_phase), layer->name());
                    for (PatternItem *item : items) {
                        for (int k = 0; k < m_itemPasses && !m_stop; ++k) {
                            if (m_itemPasses == 2)
                                m_phase = k == 0 ? PhaseDispense : PhaseCure;
                            if (progress &&
                                !progress->setProgress(bar.value(n, changesDone), bar.maximum())) {
                                m_stop = true;
                            } else if (n > m_lastPrintedIndex) {
                                printItem(item, n);
                                // A cancel during the item's last burst or cure: no primitive
                                // has seen it yet, and the solution change of the next layer
                                // must not start.
                                if (cancelled())
                                    m_stop = true;
                                if (!m_stop && progress && progress->paused()) {
                                    retractAtStop();
                                    m_stop = true;
                                }
                            }
                            if (!m_stop)
                                ++n;
                        }
                        if (m_stop)
                            break;
                    }
                }
            }
        }
    } catch (Robot::Exception) {
        failPrint(QStringLiteral("robot fault"));
    }

    finish(home);
    qInfo().noquote() << QStringLiteral("Elapsed time: %1 seconds").arg(elapsed.elapsed() / 1000.0);
}

void Printer::checkRoutineMotion(int timeoutsBefore)
{
    if (m_robot->motionTimeouts() == timeoutsBefore)
        return;
    m_motionFault = true;
    failPrint(QStringLiteral("an axis did not finish its move"));
}

bool Printer::emptyCurrentSolution()
{
    qInfo().noquote() << QStringLiteral("EMPTY SOLUTION: %1").arg(nameOf(m_currentSolution));
    const int timeouts = m_robot->motionTimeouts();
    bool ok = emptySolution(m_currentSolution, m_progress);
    syncRobotPosition();
    if (ok && m_robot->motionTimeouts() == timeouts) {
        ok = rinseSolution(m_currentSolution, m_progress);
        syncRobotPosition();
    }
    checkRoutineMotion(timeouts);
    return ok && !m_motionFault;
}

void Printer::changeSolution(Solution *solution)
{
    qInfo().noquote() << "CHANGE SOLUTION";
    m_robot->setMotionMode(Robot::ManualMode);
    if (solution && !solutionTarget(solution).isSet()) {
        // Nowhere to load it from: stop before emptying what the dispenser holds.
        qWarning().noquote()
            << QStringLiteral("SOLUTION HAS NO TARGET: %1 %2").arg(nameOf(solution), solution->targetText());
        m_stop = true;
    } else if (m_currentSolution) {
        if (!emptyCurrentSolution())
            m_stop = true;
    }
    if (!m_stop) {
        m_currentSolution = solution;
        if (solution)
            qInfo().noquote() << QStringLiteral("LOADING SOLUTION: %1").arg(nameOf(solution));
        bool ok = true;
        if (solution) {
            const int timeouts = m_robot->motionTimeouts();
            ok = reloadSolution(solution, m_progress);
            syncRobotPosition();
            checkRoutineMotion(timeouts);
            ok = ok && !m_motionFault;
        }
        if (!ok)
            m_stop = true;
        else
            go(Coordinate(m_lastPosition.x, m_lastPosition.y, m_robot->safePickupHeight()), GoViaSafeHeight);
    }
    m_distanceSinceReload = 0;
    keepMonitoringOff();
    if (m_stop && !cancelled())
        failPrint(QStringLiteral("solution change failed"));
}

void Printer::printItem(PatternItem *item, int operation)
{
    setItemStatus(item, m_phase == PhaseCure ? (ItemFlag::Printing | ItemFlag::Curing) : ItemFlag::Printing,
                  true);
    setDrawing(false);
    qInfo().noquote() << QStringLiteral("PRINT(%1): %2").arg(phaseName(m_phase), item->objectName());
    const bool failedBefore = m_failed;
    ItemPrinting::printItem(item, this);
    setDrawing(false);
    if (m_failed && !failedBefore) {
        // Not printed: a resume must print it again, and the print has failed.
        return;
    }
    setItemStatus(item, ItemFlag::Done, true);
    m_lastPrintedIndex = operation;
}

QString Printer::platenRefusal()
{
    if (!m_robot || !m_working)
        return QString();
    // The walk sets the phase and the layer index as the loop will; both are put back.
    const int phase = m_phase;
    const int layerIndex = m_layerIndex;
    PathExtent extent(m_lastPosition.isSet() ? m_lastPosition : m_robotPosition);
    const PathExtent::Transform map = [this](const Coordinate &c) { return transform(c); };
    int n = 0;
    for (int p = 0; p < m_patternPasses; ++p) {
        if (m_patternPasses == 2)
            m_phase = p == 0 ? PhaseDispense : PhaseCure;
        for (int i = 0; i < m_layers.size(); ++i) {
            m_layerIndex = i;
            const QList<PatternItem *> items = m_layers.at(i)->enabledItems();
            for (int l = 0; l < m_layerPasses; ++l) {
                if (m_layerPasses == 2)
                    m_phase = l == 0 ? PhaseDispense : PhaseCure;
                for (PatternItem *item : items) {
                    for (int k = 0; k < m_itemPasses; ++k, ++n) {
                        if (m_itemPasses == 2)
                            m_phase = k == 0 ? PhaseDispense : PhaseCure;
                        // A resume prints only what follows the last printed operation.
                        if (n > m_lastPrintedIndex)
                            extent.addItem(item, m_featureWidth, map, m_retractionHeight);
                    }
                }
            }
        }
    }
    m_phase = phase;
    m_layerIndex = layerIndex;
    return extent.refusal(m_robot->platenBounds(), true);
}

void Printer::returnToResumePoint()
{
    if (!m_lastPosition.isSet())
        return;
    const Coordinate target(m_lastPosition.x, m_lastPosition.y, m_lastPosition.z + m_retractionHeight);
    const Coordinate actual = m_robot->readPosition();
    if (Coordinate::isNearXY(actual, target, 1) && actual.z >= target.z)
        return;
    // Never straight across: the head may stand at a well or low after a jog.
    qInfo().noquote()
        << QStringLiteral("RESUME RETURN: pos=%1 target=%2").arg(actual.toString(), target.toString());
    go(target, GoViaSafeHeight);
}

void Printer::stopOnCancel()
{
    // The operator cancelled: nothing may keep moving or dispensing, and the head must not stay
    // in the substrate or a well.
    m_robot->cancelMoves();
    setDrawing(false);
    if (m_electronics)
        m_electronics->stop();
    if (m_curingMode != CuringNone) {
        if (RelayControl *relay = curingRelay())
            relay->setState(false);
    }
    const Coordinate actual = m_robot->readPosition();
    if (!actual.isSet() || !std::isfinite(actual.x) || !std::isfinite(actual.y) || !std::isfinite(actual.z)) {
        qInfo().noquote() << QStringLiteral("PRINT CANCELLED: pos=%1").arg(actual.toString());
        return;
    }
    // Straight up to the safe height (or by the retraction when no safe height is known);
    // never down.
    const double safe = m_robot->safePickupHeight();
    const double z = std::isfinite(safe) && safe > -1e300 ? safe : actual.z + m_retractionHeight;
    const Coordinate lift(actual.x, actual.y, std::max(actual.z, z));
    qInfo().noquote()
        << QStringLiteral("PRINT CANCELLED: pos=%1 lift=%2").arg(actual.toString(), lift.toString());
    m_robot->setMotionMode(Robot::ManualMode);
    m_robot->goTo(lift, true);
    // The progress is cancelled, so a wait through it would end at once: this one has only
    // the deadline the robot sets for the lift it was just given.
    m_robot->waitForAxesStopped(AxisZ, nullptr);
    m_robotPosition = m_robot->readPosition();
}

void Printer::finish(const Coordinate &home)
{
    m_robot->setMotionMode(Robot::ManualMode);
    // A pause holds the finishing steps only when the print stopped before them; one asked for
    // after the last item's check does not stop the print, which finishes.
    const bool paused = m_stop && m_progress && m_progress->paused();
    m_stoppedForPause = paused && !cancelled();
    if (m_motionFault) {
        // An axis stalled: no empty, no travel home; only the head straight up, bounded by
        // its own deadline like every move.
        if (m_robotPosition.isSet())
            go(Coordinate(m_robotPosition.x, m_robotPosition.y, m_robotPosition.z + m_retractionHeight),
               GoTravel);
    } else if (!paused && !cancelled()) {
        if (settingOrDefault(QStringLiteral("print/emptyOnFinish"), true) && m_currentSolution) {
            if (!emptyCurrentSolution()) {
                m_stop = true;
                if (!cancelled())
                    failPrint(QStringLiteral("empty on finish failed"));
            }
        }
        const bool safe = settingOrDefault(QStringLiteral("print/safeHeight"), true);
        const bool returnToStart = settingOrDefault(QStringLiteral("print/returnToStart"), true);
        if (m_motionFault) {
            // The final empty ran into a stalled axis: the head stays where it stopped.
        } else if (returnToStart && home.isSet()) {
            const double z = safe ? m_robot->safePickupHeight() : m_robotPosition.z + m_retractionHeight;
            // Each stage only after the one before it arrived: never across below the lift.
            go(Coordinate(m_robotPosition.x, m_robotPosition.y, z), GoTravel);
            if (!m_motionFault)
                go(Coordinate(home.x, home.y, z), GoTravel);
            if (!safe && !m_motionFault)
                go(home, GoTravel);
        } else if (safe) {
            go(Coordinate(m_robotPosition.x, m_robotPosition.y, m_robot->safePickupHeight()), GoTravel);
        } else {
            retractAtStop();
        }
    } else if (m_failed && m_robotPosition.isSet()) {
        // Paused, but an operation failed before the pause was honoured (no retract at the item's
        // end): the head may still stand in the substrate. Lift it straight up where it is.
        go(Coordinate(m_robotPosition.x, m_robotPosition.y, m_robotPosition.z + m_retractionHeight),
           GoTravel);
    }
    // Also when the cancel came during the finishing block itself.
    if (cancelled())
        stopOnCancel();
    m_robot->setMotionMode(Robot::ManualMode);
    // After a stall the motors were stopped: another wait would only run out again.
    if (!m_motionFault)
        m_robot->waitForAxesStopped(AxisAll, nullptr);
    qInfo().noquote() << QStringLiteral("PRINT FINISH: mode=MANUAL moving=%1 pos=%2")
                             .arg(m_robot->isMoving() ? QStringLiteral("true") : QStringLiteral("false"),
                                  m_robot->readPosition().toString());
    if (m_electronics)
        m_electronics->setMonitoring(true);
    m_progress = nullptr;
    if (!m_stop && settingOrDefault(QStringLiteral("pattern/closeAfterPrint"), false) && m_given) {
        if (Project *project = Project::instance())
            project->removePattern(m_given.data());
    }
}
