#pragma once
// Undoable commands on the project's solutions and positions: select, add and delete.
//
// Ownership: a record held by an add or delete command belongs to the project while it is in
// the project (the project is its parent) and to the command while it is not; a command
// destroyed while it owns its record deletes it. Every command watches its record through
// QPointer: once the record is gone (Project::clear), undo and redo do nothing and the command
// marks itself obsolete.

#include "command.h"

#include <QPointer>

class Position;
class Solution;

class SelectSolutionCommand : public Command
{
public:
    // null deselects.
    explicit SelectSolutionCommand(Solution *solution);
    void redo() override;
    void undo() override;
    bool isValid() const override;
    int id() const override { return 42; }
    // A run of selections merges into one step that undoes to the selection before the first.
    bool mergeWith(const QUndoCommand *other) override;

private:
    bool recordsExist();
    QPointer<Solution> m_solution;
    QPointer<Solution> m_previous;
    bool m_hasSolution;
    bool m_hasPrevious;
};

class AddSolutionCommand : public Command
{
public:
    explicit AddSolutionCommand(Solution *solution);
    ~AddSolutionCommand() override;
    void redo() override;
    void undo() override;

private:
    QPointer<Solution> m_solution;
};

class DeleteSolutionCommand : public Command
{
public:
    explicit DeleteSolutionCommand(Solution *solution);
    ~DeleteSolutionCommand() override;
    void redo() override;
    void undo() override;

private:
    QPointer<Solution> m_solution;
    int m_row;
    bool m_wasSelected;
};

class AddPositionCommand : public Command
{
public:
    explicit AddPositionCommand(Position *position);
    ~AddPositionCommand() override;
    void redo() override;
    void undo() override;

private:
    QPointer<Position> m_position;
};

class DeletePositionCommand : public Command
{
public:
    explicit DeletePositionCommand(Position *position);
    ~DeletePositionCommand() override;
    void redo() override;
    void undo() override;

private:
    QPointer<Position> m_position;
    int m_row;
};
