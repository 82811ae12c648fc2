/*
 * Holds the open project's records in lists and changes them in a fixed sequence: alter the list,
 * settle ownership, emit the specific signal, then report a general change. The position and
 * solution lists also feed table models, so their edits sit between the model's begin and end
 * calls. Property changes of positions, solutions and plates are relayed as project signals.
 * Loading parses the file before touching anything, then clears and refills the lists through the
 * same add functions while changed() is held back; saving writes the element tree that loading
 * looks up.
 */
#include "project.h"

#include "config.h"
#include "filecheck.h"
#include "pattern.h"
#include "position.h"
#include "positionmodel.h"
#include "solution.h"
#include "solutionmodel.h"
#include "solutionplate.h"
#include "surfacecalibration.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <limits>

namespace {
// The project constructed last, since the constructor overwrites it unconditionally; null again
// once that project is destroyed.
Project *g_instance = nullptr;

// Files the project reads must be regular files: a FIFO or a device would block the reader.
bool isReadableKind(const QString &path)
{
    const QFileInfo info(path);
    // A missing file passes, so its pattern entry is still read and added; something that exists
    // but is no regular file, such as a directory, is refused.
    return !info.exists() || info.isFile();
}

// Appends <listTag> to root with one <itemTag> per record, each filled by the record itself.
template <class Record>
void appendRecords(QDomDocument &document, QDomElement &root, const QString &listTag, const QString &itemTag,
                   const QList<Record *> &records)
{
    // An empty list still gets its tag. On loading, an empty tag and an absent one give the same
    // result: no child element is found and the loop does not run.
    QDomElement list = document.createElement(listTag);
    root.appendChild(list);
    for (const Record *record : records) {
        QDomElement e = document.createElement(itemTag);
        record->writeXml(e);
        list.appendChild(e);
    }
}
} // namespace

Project::Project(QObject *parent)
    : QObject(parent)
{
    m_solutionModel = std::make_unique<SolutionModel>(this);
    m_positionModel = std::make_unique<PositionModel>(this);
    for (int i = 0; i < 2; ++i) {
        auto *plate = new SolutionPlate(SolutionPlate::Well384, this);
        relayPlate(plate);
        m_plates.append(plate);
    }
    g_instance = this;
}

Project::~Project()
{
    // The models are members and still exist here, which clear needs for its row removals. The
    // plates are not touched by it; they go later as QObject children.
    clear();
    if (g_instance == this)
        g_instance = nullptr;
}

Project *Project::instance()
{
    return g_instance;
}

SolutionPlate *Project::plate(int index) const
{
    return index >= 0 && index < m_plates.size() ? m_plates.at(index) : nullptr;
}

void Project::relayPlate(SolutionPlate *plate)
{
    // The lambda captures the plate because propertyChanged carries only the property name, and
    // receivers must know which of the two plates changed.
    connect(plate, &PropertyObject::propertyChanged, this, [this, plate](const QString &prop) {
        emit plateChanged(plate, prop);
        emitChanged();
    });
}

void Project::emitChanged()
{
    // While a file is read, the load announces the change once at its end.
    if (!m_loading)
        emit changed();
}

void Project::addPattern(Pattern *pattern)
{
    // This test must come before the removal below: adding the only loaded pattern again returns
    // here, where it would otherwise be deleted and then inserted.
    if (!pattern || m_patterns.contains(pattern))
        return;
    const QVariant allowMultiple =
        Config::instance() ? Config::instance()->value(QStringLiteral("pattern/allowMultiple")) : QVariant();
    // Without a Config or without this setting the variant is invalid, and several patterns are
    // allowed. Only a value that is present and false makes the new pattern replace the loaded
    // ones.
    if (allowMultiple.isValid() && !allowMultiple.toBool())
        removeAllPatterns();
    pattern->setParent(this);
    m_patterns.append(pattern);
    emit patternAdded(pattern);
    emitChanged();
}

void Project::removeAllPatterns()
{
    // Each call takes the first entry out of the list, so the loop ends; iterating over the list
    // itself would break as removePattern shrinks it.
    while (!m_patterns.isEmpty())
        removePattern(m_patterns.first());
}

void Project::addPosition(Position *position, int row)
{
    if (!position || m_positions.contains(position))
        return;
    // With three positions, row 1 inserts before the second, while -1, 3 and 7 all end up as row
    // 3, the append position.
    if (row < 0 || row > m_positions.size())
        row = m_positions.size();
    // Qt requires this call before the list changes and endInsertRows after it; otherwise views
    // and persistent indexes lose track of the rows.
    m_positionModel->beginInsertRows(QModelIndex(), row, row);
    m_positions.insert(row, position);
    position->setParent(this);
    // Connected only now, so what was set on the record before it was added is not relayed.
    // removePosition undoes this connection.
    connect(position, &PropertyObject::propertyChanged, this, [this, position](const QString &prop) {
        emit positionChanged(position, prop);
        emitChanged();
    });
    m_positionModel->endInsertRows();
    emit positionAdded(position);
    emitChanged();
}

void Project::addSolution(Solution *solution, int row)
{
    if (!solution || m_solutions.contains(solution))
        return;
    if (row < 0 || row > m_solutions.size())
        row = m_solutions.size();
    const int id = solution->id();
    // With the counter at 5: id 0 becomes 5, a free id 2 stays 2 and leaves the counter at 5, a
    // taken id 2 becomes 5, and a free id 9 stays and lifts the counter to 10. The id is settled
    // before the relay is connected, so giving it emits no solutionChanged.
    if (id == 0) {
        solution->setId(m_nextSolutionId);
    } else if (id < 0 || id == std::numeric_limits<int>::max() || solutionById(id)) {
        // Layers and well references name solutions by id: the solution that had the id first
        // keeps it, so what referred to it still does. The largest int leaves no next id.
        const int newId = m_nextSolutionId;
        qWarning().noquote() << QStringLiteral(
                                    "Solution id %1 of \"%2\" is already in use; it gets the id %3")
                                    .arg(id)
                                    .arg(solution->name())
                                    .arg(newId);
        solution->setId(newId);
    }
    m_solutionModel->beginInsertRows(QModelIndex(), row, row);
    m_solutions.insert(row, solution);
    solution->setParent(this);
    connect(solution, &PropertyObject::propertyChanged, this, [this, solution](const QString &prop) {
        emit solutionChanged(solution, prop);
        emitChanged();
    });
    m_solutionModel->endInsertRows();
    // Never falls: a re-inserted solution with a low id leaves the counter above every id given.
    m_nextSolutionId = std::max(m_nextSolutionId, solution->id() + 1);
    emit solutionAdded(solution);
    emitChanged();
}

void Project::removePattern(Pattern *pattern)
{
    if (!pattern || !m_patterns.contains(pattern))
        return;
    // The selection is dropped while the pattern still exists, so no receiver is left with a
    // selected pattern that is about to be deleted.
    if (m_selectedPattern == pattern) {
        m_selectedPattern = nullptr;
        emit patternSelected(nullptr);
    }
    m_patterns.removeOne(pattern);
    pattern->setParent(nullptr);
    // Receivers get a pattern that is already out of the list but still alive; the pointer dies
    // right after the signal, so they must not keep it.
    emit patternRemoved(pattern);
    delete pattern;
    emitChanged();
}

void Project::removePosition(Position *position)
{
    // Null also ends here: addPosition refuses it, so it is never in the list.
    const int row = m_positions.indexOf(position);
    if (row < 0)
        return;
    m_positionModel->beginRemoveRows(QModelIndex(), row, row);
    m_positions.removeAt(row);
    // Without a parent the record outlives the project's object tree; from here on whoever called
    // for the removal owns it.
    position->setParent(nullptr);
    // A removed record may be edited and inserted again. Were the old connection kept, its changes
    // would be reported while it is outside the project, and twice after the re-insert.
    disconnect(position, &PropertyObject::propertyChanged, this, nullptr);
    m_positionModel->endRemoveRows();
    emit positionRemoved(position);
    emitChanged();
}

void Project::removeSolution(Solution *solution)
{
    const int row = m_solutions.indexOf(solution);
    if (row < 0)
        return;
    // Unlike a pattern the solution survives, but the selection must still not point to a record
    // outside the list. Inserting it again does not select it again.
    if (m_selectedSolution == solution) {
        m_selectedSolution = nullptr;
        emit solutionSelected(nullptr);
    }
    m_solutionModel->beginRemoveRows(QModelIndex(), row, row);
    m_solutions.removeAt(row);
    solution->setParent(nullptr);
    disconnect(solution, &PropertyObject::propertyChanged, this, nullptr);
    m_solutionModel->endRemoveRows();
    emit solutionRemoved(solution);
    emitChanged();
}

void Project::clear()
{
    // The deleted records may still be named by commands in the undo history; those watch
    // them through QPointer and turn obsolete, so nothing reaches a deleted record.
    if (!m_patterns.isEmpty()) {
        if (m_selectedPattern) {
            m_selectedPattern = nullptr;
            emit patternSelected(nullptr);
        }
        while (!m_patterns.isEmpty()) {
            // Taken out before the signal, so a receiver that reads patterns() no longer finds it.
            // Unlike removePattern, this loop leaves changed() to the end of clear.
            Pattern *pattern = m_patterns.takeFirst();
            emit patternRemoved(pattern);
            delete pattern;
        }
    }
    if (!m_solutions.isEmpty()) {
        if (m_selectedSolution) {
            m_selectedSolution = nullptr;
            emit solutionSelected(nullptr);
        }
        // One removal covers the whole list: three solutions are rows 0 to 2. The check for an
        // empty list is needed because the range would otherwise be 0 to -1.
        m_solutionModel->beginRemoveRows(QModelIndex(), 0, m_solutions.size() - 1);
        while (!m_solutions.isEmpty()) {
            Solution *solution = m_solutions.takeFirst();
            emit solutionRemoved(solution);
            delete solution;
        }
        m_solutionModel->endRemoveRows();
    }
    if (!m_positions.isEmpty()) {
        m_positionModel->beginRemoveRows(QModelIndex(), 0, m_positions.size() - 1);
        while (!m_positions.isEmpty()) {
            Position *position = m_positions.takeFirst();
            emit positionRemoved(position);
            delete position;
        }
        m_positionModel->endRemoveRows();
    }
    // Set only if a loaded project brought its own calibration. Resetting it afterwards lets the
    // next load save the operator's state afresh.
    if (m_operatorCalibration) {
        if (SurfaceCalibration *surface = SurfaceCalibration::instance())
            surface->restoreState(*m_operatorCalibration);
        m_operatorCalibration.reset();
    }
    emitChanged();
}

void Project::selectPattern(Pattern *pattern)
{
    // Selecting the current pattern again emits nothing, which also stops loops between views that
    // select in response to the signal. Null clears the selection.
    if (pattern == m_selectedPattern)
        return;
    m_selectedPattern = pattern;
    emit patternSelected(pattern);
}

void Project::selectSolution(Solution *solution)
{
    if (solution == m_selectedSolution)
        return;
    m_selectedSolution = solution;
    emit solutionSelected(solution);
}

Pattern *Project::findPattern(const QString &path) const
{
    // The paths are compared as plain text, so two spellings of one file do not match.
    for (Pattern *pattern : m_patterns) {
        if (pattern->path() == path)
            return pattern;
    }
    return nullptr;
}

Solution *Project::solutionById(int id) const
{
    for (Solution *solution : m_solutions) {
        if (solution->id() == id)
            return solution;
    }
    return nullptr;
}

Solution *Project::solutionAt(int plate, const Coordinate &well) const
{
    // Plate and well must both match; if several solutions share a well, the first in list order
    // is returned.
    for (Solution *solution : m_solutions) {
        if (solution->plate() == plate && solution->well() == well)
            return solution;
    }
    return nullptr;
}

int Project::plateIndex(const SolutionPlate *plate) const
{
    // The inverse of plate(): gives 0 or 1, or -1 for null or a plate that is not the project's.
    for (int i = 0; i < m_plates.size(); ++i) {
        if (m_plates.at(i) == plate)
            return i;
    }
    return -1;
}

Position *Project::createPosition(const Coordinate &coordinate) const
{
    // With two positions in the list the name is "Position 3". It follows from the count alone and
    // is not compared with existing names.
    return new Position(QStringLiteral("Position %1").arg(m_positions.size() + 1), coordinate);
}

Solution *Project::createSolution() const
{
    // No id is taken from the counter here; addSolution does that, so a solution that is never
    // added uses none up.
    auto *solution = new Solution;
    solution->setName(QStringLiteral("Solution %1").arg(m_solutions.size() + 1));
    return solution;
}

bool Project::load(const QString &path)
{
    m_loadError.clear();
    QByteArray content;
    QDomDocument document;
    QString error;
    int cut = 0;
    // The parser runs only if the whole file could be read, and either step leaves its reason in
    // error. Both come before clear, so a refusal leaves the open project as it was.
    if (!FileCheck::readWholeFile(path, FileCheck::MaxDocumentBytes, &content, &error) ||
        !FileCheck::parseXml(content, &document, &error, &cut)) {
        m_loadError = error;
        qWarning().noquote() << QStringLiteral("Project file refused: %1").arg(error);
        return false;
    }
    content.clear();
    const QDomElement root = document.firstChildElement(QStringLiteral("project"));
    if (root.isNull()) {
        m_loadError = QStringLiteral("%1 has no \"project\" element").arg(path);
        qWarning().noquote() << QStringLiteral("Project file refused: %1").arg(m_loadError);
        return false;
    }
    FileCheck::warnCutTexts(QStringLiteral("Project file %1").arg(path), cut);

    m_loading = true;
    // Runs with m_loading set, so its changed() is held back, though the removal signals still go
    // out. It also restores the operator's calibration before the new project may replace it.
    clear();
    m_path = path;

    const QDomElement positions = root.firstChildElement(QStringLiteral("positions"));
    for (QDomElement e = positions.firstChildElement(QStringLiteral("position")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("position"))) {
        auto *position = new Position(this);
        // Read before it is added, so filling in the attributes causes no positionChanged.
        position->readXml(e);
        addPosition(position);
    }

    const QDomElement plates = root.firstChildElement(QStringLiteral("plates"));
    QDomElement plateElement = plates.firstChildElement(QStringLiteral("plate"));
    // Elements are matched to the existing plates by order, and the loop ends with the shorter
    // side: a third plate element is ignored.
    for (int i = 0; i < m_plates.size() && !plateElement.isNull(); ++i) {
        m_plates.at(i)->readXml(plateElement);
        plateElement = plateElement.nextSiblingElement(QStringLiteral("plate"));
    }

    // All solutions are read before any is added, so the counter starts above every id of the
    // file: a renumbered duplicate then never takes an id that a later solution names.
    QList<Solution *> solutions;
    const QDomElement solutionsElement = root.firstChildElement(QStringLiteral("solutions"));
    for (QDomElement e = solutionsElement.firstChildElement(QStringLiteral("solution")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("solution"))) {
        // Has no parent until addSolution below adopts it.
        auto *solution = new Solution;
        solution->readXml(e);
        solutions.append(solution);
        // For ids 3, 3 and 4 this pass lifts a counter of 1 to 5, so the second 3 becomes 5.
        // Adding while reading would have given it 4 and then displaced the solution that really
        // has 4.
        if (solution->id() < std::numeric_limits<int>::max())
            m_nextSolutionId = std::max(m_nextSolutionId, solution->id() + 1);
    }
    for (Solution *solution : solutions)
        addSolution(solution);

    // Comes after the solutions, so they are in the project with their final ids when the patterns
    // are read.
    readPatterns(root);

    const QDomElement calibration = root.firstChildElement(QStringLiteral("calibration"));
    if (!calibration.isNull() && SurfaceCalibration::instance()) {
        // The project's calibration is in effect while it is open; the operator's own comes
        // back when it closes (clear), so no project replaces it for the projects after it.
        if (!m_operatorCalibration)
            m_operatorCalibration = SurfaceCalibration::instance()->saveState();
        SurfaceCalibration::instance()->readProjectXml(calibration);
    }

    m_loading = false;
    emit changed();
    return true;
}

void Project::readPatterns(const QDomElement &root)
{
    const QDomElement patterns = root.firstChildElement(QStringLiteral("patterns"));
    for (QDomElement e = patterns.firstChildElement(QStringLiteral("pattern")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("pattern"))) {
        const QString patternPath = e.attribute(QStringLiteral("path"));
        if (!isReadableKind(patternPath)) {
            qWarning().noquote()
                << QStringLiteral("Pattern file is not a regular file, skipped: %1").arg(patternPath);
            // Only this entry is dropped; the rest of the project still loads.
            continue;
        }
        auto *pattern = new Pattern;
        pattern->readXml(e);
        addPattern(pattern);
    }
}

void Project::save(const QString &path) const
{
    QDomDocument document(QStringLiteral("project"));
    document.appendChild(document.createProcessingInstruction(
        QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"utf-8\"")));
    QDomElement root = document.createElement(QStringLiteral("project"));
    document.appendChild(root);

    // Tags and nesting must stay the same as those load searches for, or the records are silently
    // skipped on the next load.
    appendRecords(document, root, QStringLiteral("positions"), QStringLiteral("position"), m_positions);
    appendRecords(document, root, QStringLiteral("plates"), QStringLiteral("plate"), m_plates);
    appendRecords(document, root, QStringLiteral("solutions"), QStringLiteral("solution"), m_solutions);
    QDomElement patterns = document.createElement(QStringLiteral("patterns"));
    root.appendChild(patterns);
    for (const Pattern *pattern : m_patterns) {
        // The pattern adds its "layers" child through the element's document: attach it first.
        QDomElement e = document.createElement(QStringLiteral("pattern"));
        patterns.appendChild(e);
        pattern->writeXml(e);
    }
    QDomElement calibration = document.createElement(QStringLiteral("calibration"));
    root.appendChild(calibration);
    if (const SurfaceCalibration *surface = SurfaceCalibration::instance())
        surface->writeXml(calibration);

    // The new content goes to a temporary file that replaces the old one only when complete,
    // so a full disk or a crash mid-save leaves the previous project intact.
    // Unbuffered, so a short write (disk full, file-size limit) shows in write()'s result:
    // through the buffer Qt can lose it and commit a truncated file.
    QSaveFile file(path);
    // Failures are thrown as a plain QString, so a handler for std::exception does not catch them.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered))
        throw file.errorString();
    const QByteArray bytes = document.toByteArray(1);
    QString error;
    if (!FileCheck::writeAll(file, bytes, &error)) {
        // Discards the temporary file, so the incomplete content can no longer replace the old
        // project.
        file.cancelWriting();
        throw error;
    }
    // Only here does the new file take the old one's place, and this step can fail as well, so its
    // result counts as much as the write's.
    if (!file.commit())
        throw file.errorString();
}
