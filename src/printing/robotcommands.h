#pragma once
// Undoable robot commands: manual "go to" moves (a coordinate, a plate well, a solution) and
// teaching a plate's A1 well. The robot is the hardware aggregate's at the time each command
// runs; without a robot a command is invalid and never enters the history.

#include "command.h"
#include "coordinate.h"

class Solution;

// Undo goes back over the start safely (lift, travel, lower), never below the safe height.
class GoToCoordinateCommand : public Command
{
public:
    // safely: lift to the safe height, travel, lower (every caller passes true).
    GoToCoordinateCommand(const Coordinate &target, bool safely = true);
    void redo() override;
    void undo() override;
    bool isValid() const override;

    Coordinate target() const { return m_target; }
    Coordinate start() const { return m_start; }

protected:
    void setTarget(const Coordinate &target) { m_target = target; }

private:
    Coordinate m_target;
    Coordinate m_start; // where the robot stood when the command was made
    bool m_safely;
};

class GoToWellCommand : public GoToCoordinateCommand
{
public:
    // well: (row, column) indices of the plate's well.
    GoToWellCommand(int plate, const Coordinate &well);

protected:
    GoToWellCommand();
};

class GoToSolutionCommand : public GoToWellCommand
{
public:
    explicit GoToSolutionCommand(const Solution *solution);
};

class SetA1Command : public Command
{
public:
    SetA1Command(int plate, const Coordinate &a1);
    void redo() override;
    void undo() override;
    bool isValid() const override;

private:
    int m_plate;
    Coordinate m_old;
    Coordinate m_new;
};
