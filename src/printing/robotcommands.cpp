#include "robotcommands.h"

#include "hardware.h"
#include "robot.h"
#include "solution.h"
#include "solutionplate.h"
#include "solutionroutines.h"
#include "wellposition.h"

#include <algorithm>

namespace {

Robot *currentRobot()
{
    Hardware *hardware = Hardware::instance();
    return hardware ? hardware->robot() : nullptr;
}

bool differs(const Coordinate &a, const Coordinate &b)
{
    return a.x != b.x || a.y != b.y || a.z != b.z;
}

} // namespace

GoToCoordinateCommand::GoToCoordinateCommand(const Coordinate &target, bool safely)
    : Command(QStringLiteral("Go to coordinate: %1").arg(target.toString()))
    , m_target(target)
    , m_safely(safely)
{
    if (Robot *robot = currentRobot())
        m_start = robot->readPosition();
}

bool GoToCoordinateCommand::isValid() const
{
    return currentRobot() && m_target.isSet() && differs(m_target, m_start);
}

void GoToCoordinateCommand::redo()
{
    if (Robot *robot = currentRobot())
        robot->goTo(m_target, !m_safely);
}

void GoToCoordinateCommand::undo()
{
    Robot *robot = currentRobot();
    if (!robot || !m_start.isSet())
        return;
    // Back over the start through the safe path only, and no lower than the safe height: what
    // stood under the head when the command was made (a plate, the substrate) may stand higher
    // now, and the operator lowers by hand from there.
    Coordinate back = m_start;
    back.z = std::max(back.z, robot->safePickupHeight());
    robot->goTo(back, false);
}

GoToWellCommand::GoToWellCommand()
    : GoToCoordinateCommand(Coordinate(), true)
{
}

GoToWellCommand::GoToWellCommand(int plate, const Coordinate &well)
    : GoToCoordinateCommand(Coordinate(), true)
{
    setText(QStringLiteral("Go to well: %1").arg(SolutionPlate::wellName(well)));
    setTarget(wellPosition(plate, well));
}

GoToSolutionCommand::GoToSolutionCommand(const Solution *solution)
{
    // Without a solution the target stays unset and the command is dropped.
    setText(QStringLiteral("Go to solution: %1")
                .arg(solution ? solution->property(QStringLiteral("name")).toString() : QString()));
    setTarget(solutionTarget(solution));
}

SetA1Command::SetA1Command(int plate, const Coordinate &a1)
    : Command(QStringLiteral("Set A1 Well"))
    , m_plate(plate)
    , m_new(a1)
{
    if (Robot *robot = currentRobot())
        m_old = robot->a1Well(plate);
}

bool SetA1Command::isValid() const
{
    return currentRobot() && differs(m_new, m_old);
}

void SetA1Command::redo()
{
    if (Robot *robot = currentRobot())
        robot->setA1Well(m_plate, m_new);
}

void SetA1Command::undo()
{
    if (Robot *robot = currentRobot())
        robot->setA1Well(m_plate, m_old);
}
