/*
 * Undoable edits to the project's selection and to its lists of solutions and positions. Each
 * command captures at construction what its undo will need, so it has to be built before the
 * project changes; `redo()` and `undo()` then look up the current project and apply the change or
 * its reverse. Records are held through QPointer, which turns null when the object is destroyed
 * elsewhere, and a command that finds its record gone marks itself obsolete instead of acting. A
 * record taken out of the project stays alive in its command, whose destructor deletes it if it
 * still has no parent.
 */
#include "projectcommands.h"

#include "position.h"
#include "project.h"
#include "solution.h"

namespace {

// Gives an empty string for a null record or one that is not a PropertyObject, since qobject_cast
// yields null for both.
QString nameOf(const QObject *record)
{
    const auto *object = qobject_cast<const PropertyObject *>(record);
    return object ? object->property(QStringLiteral("name")).toString() : QString();
}

// Deletes a record the command still owns: it exists and no project holds it.
template <typename T> void deleteIfOwned(const QPointer<T> &record)
{
    if (record && !record->parent())
        delete record.data();
}

} // namespace

SelectSolutionCommand::SelectSolutionCommand(Solution *solution)
    : Command(solution ? QStringLiteral("Select Solution: %1").arg(nameOf(solution))
                       : QStringLiteral("Deselect Solution"))
    , m_solution(solution)
    , m_hasSolution(solution != nullptr)
{
    Project *project = Project::instance();
    m_previous = project ? project->selectedSolution() : nullptr;
    m_hasPrevious = m_previous != nullptr;
}

// A null pointer alone is ambiguous: it may mean that nothing was selected or that the solution
// has since been destroyed. The flags recorded with the pointers tell these apart, so deselecting
// still works while a lost solution makes the command obsolete.
bool SelectSolutionCommand::recordsExist()
{
    if ((m_hasSolution && !m_solution) || (m_hasPrevious && !m_previous)) {
        setObsolete(true);
        return false;
    }
    return true;
}

bool SelectSolutionCommand::isValid() const
{
    // Selecting the solution that is already selected changes nothing and gives false. The flags
    // matter when both pointers are null: a destroyed solution against no selection still counts
    // as different.
    return m_solution.data() != m_previous.data() || m_hasSolution != m_hasPrevious;
}

void SelectSolutionCommand::redo()
{
    if (!recordsExist())
        return;
    if (Project *project = Project::instance())
        project->selectSolution(m_solution);
}

void SelectSolutionCommand::undo()
{
    if (!recordsExist())
        return;
    if (Project *project = Project::instance())
        project->selectSolution(m_previous);
}

bool SelectSolutionCommand::mergeWith(const QUndoCommand *other)
{
    const auto *select = dynamic_cast<const SelectSolutionCommand *>(other);
    if (!select)
        return false;
    // Only the target is taken over; `m_previous` stays. Merging A to B with B to C leaves A to C,
    // so one undo goes back to A.
    m_solution = select->m_solution;
    m_hasSolution = select->m_hasSolution;
    return true;
}

AddSolutionCommand::AddSolutionCommand(Solution *solution)
    : Command(QStringLiteral("Add Solution: %1").arg(nameOf(solution)))
    , m_solution(solution)
{
}

AddSolutionCommand::~AddSolutionCommand()
{
    // After an undo the solution has no parent and dies with the command; while a project is its
    // parent, it is left alone.
    deleteIfOwned(m_solution);
}

void AddSolutionCommand::redo()
{
    Project *project = Project::instance();
    if (!m_solution || !project) {
        setObsolete(true);
        return;
    }
    project->addSolution(m_solution, -1);
}

void AddSolutionCommand::undo()
{
    Project *project = Project::instance();
    if (!m_solution || !project) {
        setObsolete(true);
        return;
    }
    project->removeSolution(m_solution);
}

DeleteSolutionCommand::DeleteSolutionCommand(Solution *solution)
    : Command(QStringLiteral("Delete Solution: %1").arg(nameOf(solution)))
    , m_solution(solution)
    , m_row(-1)
    , m_wasSelected(false)
{
    if (Project *project = Project::instance()) {
        // Row and selection must be read while the solution is still listed; indexOf gives -1 if
        // it is not.
        m_row = project->solutions().indexOf(solution);
        m_wasSelected = solution && project->selectedSolution() == solution;
    }
}

DeleteSolutionCommand::~DeleteSolutionCommand()
{
    deleteIfOwned(m_solution);
}

void DeleteSolutionCommand::redo()
{
    Project *project = Project::instance();
    if (!m_solution || !project) {
        setObsolete(true);
        return;
    }
    // The selection is cleared before the removal, and undo mirrors this by adding the solution
    // back before selecting it.
    if (m_wasSelected)
        project->selectSolution(nullptr);
    project->removeSolution(m_solution);
}

void DeleteSolutionCommand::undo()
{
    Project *project = Project::instance();
    if (!m_solution || !project) {
        setObsolete(true);
        return;
    }
    project->addSolution(m_solution, m_row);
    if (m_wasSelected)
        project->selectSolution(m_solution);
}

AddPositionCommand::AddPositionCommand(Position *position)
    : Command(QStringLiteral("Add Position: %1").arg(nameOf(position)))
    , m_position(position)
{
}

AddPositionCommand::~AddPositionCommand()
{
    deleteIfOwned(m_position);
}

void AddPositionCommand::redo()
{
    Project *project = Project::instance();
    if (!m_position || !project) {
        setObsolete(true);
        return;
    }
    project->addPosition(m_position, -1);
}

void AddPositionCommand::undo()
{
    Project *project = Project::instance();
    if (!m_position || !project) {
        setObsolete(true);
        return;
    }
    project->removePosition(m_position);
}

DeletePositionCommand::DeletePositionCommand(Position *position)
    : Command(QStringLiteral("Delete Position: %1").arg(nameOf(position)))
    , m_position(position)
    , m_row(-1)
{
    // QPointer follows the position's destruction, so the destructor never deletes it twice.
    if (Project *project = Project::instance())
        m_row = project->positions().indexOf(position);
}

DeletePositionCommand::~DeletePositionCommand()
{
    // Here the command owns the position after redo, the reverse of adding, where it does so after
    // undo.
    deleteIfOwned(m_position);
}

void DeletePositionCommand::redo()
{
    Project *project = Project::instance();
    if (!m_position || !project) {
        setObsolete(true);
        return;
    }
    project->removePosition(m_position);
}

void DeletePositionCommand::undo()
{
    Project *project = Project::instance();
    if (!m_position || !project) {
        setObsolete(true);
        return;
    }
    // Uses the row recorded at construction, so the position returns to its old place in the list.
    project->addPosition(m_position, m_row);
}
