#pragma once
// The instrument of the print tests: a hardware aggregate over the emulated bus with the
// electronics board and the curing relay emulated, the recording robot in place of "Virtual"
// (same settings file), a project, and builders for small patterns and solutions. Each robot
// move is recorded together with the board's and the relay's state at that moment, so tests
// see whether the dispenser ran during a stroke.

#include "coordinate.h"
#include "recordingrobot.h"

#include <QList>
#include <QVariant>
#include <QVector>

#include <memory>

class ElectronicsEmulator;
class Hardware;
class Pattern;
class PatternItem;
class Project;
class RelayEmulator;
class Solution;
class SolutionLayer;

// The recording robot that also notes, at each move, whether the waveform and the lamp were on.
class ProbedRobot : public RecordingRobot
{
    Q_OBJECT
public:
    struct Move
    {
        Coordinate target;
        int mask = 0;
        bool waveform = false;   // electronics relay on the dispenser
        bool lamp = false;       // curing relay on
        bool monitoring = false; // the dispenser's 100 ms monitor running
    };
    // What the surface search does: the simulated surface, a failure, or a Z step that throws.
    enum Surface { SimulatedSurface, NoSurface, ThrowOutsidePlaten };
    explicit ProbedRobot(QObject *parent = nullptr)
        : RecordingRobot(parent)
    {
    }
    void moveTo(const Coordinate &target, int mask) override;
    bool findSurface(Electronics *electronics, Progress *progress, FindSurfaceCallback *callback) override;
    // A stalled axis: a move of an axis in stalledAxes leaves it where it stands and reports
    // it moving until the motors are stopped, as a blocked controller does.
    int movingAxes(int mask, bool) override { return mask & busyAxes; }
    void stopMotors() override
    {
        ++stops;
        busyAxes = 0;
    }
    QVector<Move> moves;
    int stalledAxes = 0;
    int busyAxes = 0;
    int stops = 0;
    Surface surface = SimulatedSurface;
    int surfaceSearches = 0;
};

class PrintFixture
{
public:
    struct Options
    {
        bool electronics = true;
        bool relay = true;
    };
    PrintFixture();
    explicit PrintFixture(const Options &options);
    ~PrintFixture();

    Hardware *hardware() const { return m_hardware.get(); }
    ProbedRobot *robot() const;
    ElectronicsEmulator *board() const { return m_board; }
    RelayEmulator *relay() const { return m_relay; }
    Project *project() const { return m_project.get(); }

    // Sets a print option (or any setting) in the root Config.
    static void setOption(const QString &key, const QVariant &value);

    // A solution at a fixed stage coordinate, added to the project.
    Solution *addSolution(const QString &name, const Coordinate &target, const QVariantMap &properties = {});

    // A pattern with origin (0, 0), feature width and no file; caller owns it unless it is
    // added to the project.
    static Pattern *pattern(double featureWidth = 200);
    static SolutionLayer *addLayer(Pattern *pattern, const QString &name, int solutionId);
    static PatternItem *addPoint(SolutionLayer *layer, const Coordinate &position, double durationMs = 0);
    static PatternItem *addLine(SolutionLayer *layer, const Coordinate &start, const Coordinate &end);

private:
    void setUp(const Options &options);

    std::unique_ptr<Project> m_project;
    std::unique_ptr<Hardware> m_hardware;
    ElectronicsEmulator *m_board = nullptr;
    RelayEmulator *m_relay = nullptr;
};
