#pragma once
// The operator's working set: saved positions, the two solution plates, the solutions, the
// loaded patterns, the selections and the project file. One instance for the whole run. Every
// change goes through the operations below and is announced by a signal; the project file (XML)
// embeds each pattern by reference and the surface calibration.
//
// Ownership: the project is the object parent of every record in its lists and of both plates.
// removePosition/removeSolution hand the record back unparented (undo commands keep it);
// removePattern, clear and load delete what they take out.

#include "coordinate.h"
#include "surfacecalibration.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Pattern;
class Position;
class QDomElement;
class PositionModel;
class Solution;
class SolutionModel;
class SolutionPlate;

class Project : public QObject
{
    Q_OBJECT
public:
    explicit Project(QObject *parent = nullptr);
    ~Project() override;

    static Project *instance();

    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }

    const QList<Pattern *> &patterns() const { return m_patterns; }
    const QList<Position *> &positions() const { return m_positions; }
    const QList<Solution *> &solutions() const { return m_solutions; }
    // Always two: index 0 and 1.
    const QList<SolutionPlate *> &plates() const { return m_plates; }
    SolutionPlate *plate(int index) const;

    PositionModel *positionModel() const { return m_positionModel.get(); }
    SolutionModel *solutionModel() const { return m_solutionModel.get(); }

    Solution *selectedSolution() const { return m_selectedSolution; }
    Pattern *selectedPattern() const { return m_selectedPattern; }
    // Always above every id given so far, so an id is never handed out twice.
    int nextSolutionId() const { return m_nextSolutionId; }

    void addPattern(Pattern *pattern);
    // row < 0 appends.
    void addPosition(Position *position, int row = -1);
    // A solution without id gets nextSolutionId; one whose id another solution of the project
    // already has gets a new id, with a warning.
    void addSolution(Solution *solution, int row = -1);
    void removePattern(Pattern *pattern);
    void removePosition(Position *position);
    void removeSolution(Solution *solution);
    // Deletes every pattern, solution and position, and gives the operator's surface
    // calibration back when a loaded project had replaced it; the plates, path and next id stay.
    void clear();

    void selectPattern(Pattern *pattern);
    void selectSolution(Solution *solution);

    Pattern *findPattern(const QString &path) const;
    Solution *solutionById(int id) const;
    Solution *solutionAt(int plate, const Coordinate &well) const;
    int plateIndex(const SolutionPlate *plate) const;

    // New parentless records named after the current count; not added.
    Position *createPosition(const Coordinate &coordinate) const;
    Solution *createSolution() const;

    // Replaces the contents with the file's. False (project untouched) when the file cannot be
    // read, is not XML or has no "project" root.
    bool load(const QString &path);
    // Why the last load failed (not a regular file, too large, nested too deep, not XML, no
    // "project" root); empty after a load that succeeded.
    QString loadError() const { return m_loadError; }
    // Writes the project file atomically: the old file stays intact until the new one is
    // complete. Throws a QString with the error text when the file cannot be written.
    void save(const QString &path) const;

signals:
    void changed();
    void plateChanged(SolutionPlate *plate, const QString &prop);
    void patternAdded(Pattern *pattern);
    void patternRemoved(Pattern *pattern);
    void patternSelected(Pattern *pattern);
    void solutionChanged(Solution *solution, const QString &prop);
    void solutionAdded(Solution *solution);
    void solutionRemoved(Solution *solution);
    void solutionSelected(Solution *solution);
    void positionChanged(Position *position, const QString &prop);
    void positionAdded(Position *position);
    void positionRemoved(Position *position);

private:
    void removeAllPatterns();
    void emitChanged();
    void relayPlate(SolutionPlate *plate);
    void readPatterns(const QDomElement &root);

    QString m_path;
    QList<Pattern *> m_patterns;
    QList<Position *> m_positions;
    QList<Solution *> m_solutions;
    QList<SolutionPlate *> m_plates;
    std::unique_ptr<PositionModel> m_positionModel;
    std::unique_ptr<SolutionModel> m_solutionModel;
    Solution *m_selectedSolution = nullptr;
    Pattern *m_selectedPattern = nullptr;
    int m_nextSolutionId = 1;
    bool m_loading = false;
    QString m_loadError;
    // The operator's surface calibration while a loaded project's own is in effect.
    std::optional<SurfaceCalibration::SavedState> m_operatorCalibration;
};
