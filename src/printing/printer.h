#pragma once
// The print engine: built for one print of one pattern, it fixes its working copy of the
// pattern (scaled and/or optimised), the options and the passes at construction, maps pattern
// points to robot targets through the calibrations, drives the robot and the dispenser through
// its primitives, and runs the print loop once, leaving a resume record when it stopped.
//
// Ownership: a working copy is owned (and deleted) by the printer; the given pattern never is.
// The delegate is not owned. Everything runs on the GUI thread.

#include "coordinate.h"
#include "itemprinter.h"
#include "pattern.h"
#include "patternitem.h"
#include "resumestate.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AxisCalibration;
class Dispenser;
class Electronics;
class Progress;
class RelayControl;
class Robot;
class Solution;
class SolutionLayer;
class SurfaceCalibration;

class Printer : public QObject, public ItemPrinter
{
    Q_OBJECT
public:
    enum PrintPhase { PhaseNone = 0, PhaseDispense = 1, PhaseCure = 2 };
    enum DispenseMode { DispenseNone = 0, DispenseDroplets = 1, DispenseSpray = 2 };
    enum CuringMode { CuringNone = 0, CuringPerItem = 1, CuringPerLayer = 2, CuringPerPattern = 3 };
    enum GoMode {
        GoTravel = 0,          // straight to the target
        GoViaSafeHeight = 1,   // up to the safe pickup height, across, down
        GoViaHigherHeight = 2, // up (or stay) at the higher of both z, across, to the target
        GoDirect = 3,          // one straight move, used for drawing
    };

    // Told every path point, in the given pattern's space, before the robot moves there.
    class Delegate
    {
    public:
        virtual ~Delegate() = default;
        virtual void moveTo(const Coordinate &point) = 0;
        virtual void lineTo(const Coordinate &point) = 0;
    };

    Printer(Pattern *pattern, QObject *parent = nullptr);
    ~Printer() override;

    static QString phaseName(int phase);
    static QString dispenseModeName(int mode);

    void setDelegate(Delegate *delegate) { m_delegate = delegate; }
    Pattern *workingPattern() const { return m_working; }
    Pattern *givenPattern() const { return m_given.data(); }
    int itemCount() const { return m_itemCount; }
    // A digest of the sequence of operations this printer performs (pattern, enabled layers
    // and their solutions, item order and geometry, passes and the options that change the
    // sequence). Two printers with the same item count can still print different sequences;
    // a resume is only sound when both agree.
    QByteArray operationFingerprint() const { return m_fingerprint; }
    double featureWidth() const override { return m_featureWidth; }
    int phase() const { return m_phase; }
    int dispenseMode() const { return m_dispenseMode; }
    int curingMode() const { return m_curingMode; }
    int patternPasses() const { return m_patternPasses; }
    int layerPasses() const { return m_layerPasses; }
    int itemPasses() const { return m_itemPasses; }
    int lastPrintedIndex() const { return m_lastPrintedIndex; }
    bool isStopped() const { return m_stop; }
    // The print ended because an operation failed (a solution routine, a surface search, a
    // robot fault), not because the operator paused or cancelled it.
    bool failed() const { return m_failed; }
    // What failed, in a few words (the refusal itself for a print refused before its first
    // move); empty when nothing did.
    QString failure() const { return m_failure; }
    // Why print refused to start (the path leaves the platen box, or a Dispense or Spray print
    // without the electronics board); empty when it did not.
    QString refusal() const { return m_refusal; }
    // The print stopped before its end with the operator's pause asked for: the resume record
    // continues it. A pause asked for once the last item was printed (during the final empty,
    // for one) holds nothing: that print finishes, and leaves nothing to resume.
    bool stoppedForPause() const { return m_stoppedForPause; }
    // The refusal print would give for the operations still to print, from the current
    // placement; empty when every target lies inside the platen box.
    QString platenRefusal();
    bool isDrawing() const { return m_drawing; }
    Solution *currentSolution() const { return m_currentSolution; }
    double retractionHeight() const { return m_retractionHeight; }
    double dropletTime() const { return m_dropletTime; }
    double curingDuration() const { return m_curingDuration; }
    Coordinate curingSpeed() const { return m_curingSpeed; }
    Coordinate curingOffset() const { return m_curingOffset; }
    Coordinate robotPosition() const { return m_robotPosition; }
    Coordinate lastPosition() const { return m_lastPosition; }
    Coordinate lastTarget() const { return m_lastTarget; }
    Coordinate reference() const { return m_reference; }
    double drawnDistance() const { return m_drawnDistance; }
    double distanceSinceReload() const { return m_distanceSinceReload; }

    // ---- Transform (pattern space to robot space) ----
    Coordinate transform(const Coordinate &point) const;
    Coordinate baseTransform(const Coordinate &point) const;
    void updateCantOrigins();
    // Sets what the transform depends on; the print loop sets them itself (tests use this).
    void setPlacement(const Coordinate &patternOrigin, const Coordinate &reference, const Coordinate &offset);
    void setLayerIndex(int index) { m_layerIndex = index; }
    void setPhase(int phase) { m_phase = phase; }

    // ---- Primitives (only while print runs, or with a progress set for tests) ----
    bool go(const Coordinate &target, int mode);
    bool moveTo(const Coordinate &point) override;
    bool lineTo(const Coordinate &point) override;
    bool printPath(const QList<Coordinate> &points) override;
    void activate(double itemTime) override;
    void setDrawing(bool on);
    bool retractAtStop();
    void setProgress(Progress *progress) { m_progress = progress; }

    // ---- Print loop ----
    void print(Progress *progress);
    ResumeState resumeState() const;
    void setResumeState(const ResumeState &state);

private:
    void readOptions();
    void buildWorkingPattern(Pattern *given);
    void computeFingerprint();
    void setItemStatus(PatternItem *item, int bits, bool on);
    bool cancelled() const;
    void syncRobotPosition();
    void keepMonitoringOff();
    // Empties and then rinses the current solution, following the robot after each; false when
    // either fails (a failed empty skips the rinse).
    bool emptyCurrentSolution();
    void changeSolution(Solution *solution);
    void printItem(PatternItem *item, int operation);
    // The curing lamp's relay when it is there and answers, else null.
    static RelayControl *curingRelay();
    // Fails the print before its first move, with the reason in the log.
    void refuseBeforeStart(const QString &reason);
    // The one way a cancelled print ends, whatever it was doing: stop the motors, drawing and
    // the board off, lift to the safe height, "PRINT CANCELLED".
    void stopOnCancel();
    // The head back above where the print stopped, over the safe height, when a resume finds
    // it elsewhere (moved, homed, or at a well after a routine).
    void returnToResumePoint();
    // Starts a direct move and waits for it with a deadline from its distance and velocity;
    // false when cancelled or overrun (an overrun fails the print).
    bool moveAndWait(const Coordinate &from, const Coordinate &target, int mask);
    Coordinate waitVelocity();
    Coordinate waitAcceleration();
    // A solution routine ran into a motion deadline (the robot counts them): fail the print.
    void checkRoutineMotion(int timeoutsBefore);
    void finish(const Coordinate &home);
    void failPrint(const QString &reason);
    Coordinate toGivenSpace(const Coordinate &point) const;

    QPointer<Pattern> m_given;
    Pattern *m_working = nullptr;
    // Working-copy item -> the given pattern's item, so that status flags reach the items the
    // views show. Empty when the printer prints the given pattern itself.
    QHash<const PatternItem *, QPointer<PatternItem>> m_sourceItems;
    double m_scale = 1;
    Delegate *m_delegate = nullptr;
    Robot *m_robot = nullptr;
    Electronics *m_electronics = nullptr;
    Dispenser *m_dispenser = nullptr;
    QList<SolutionLayer *> m_layers;
    SurfaceCalibration *m_surfaceCalibration = nullptr;
    AxisCalibration *m_axisCalibration = nullptr;
    Progress *m_progress = nullptr;

    int m_phase = PhaseDispense;
    int m_dispenseMode = DispenseNone;
    int m_curingMode = CuringNone;
    int m_patternPasses = 1;
    int m_layerPasses = 1;
    int m_itemPasses = 1;
    bool m_optimize = false;
    bool m_findSurfacePerItem = false;

    SolutionLayer *m_currentLayer = nullptr;
    Solution *m_currentSolution = nullptr;
    int m_layerIndex = 0;
    QString m_statusText;
    int m_itemCount = 0;
    int m_lastPrintedIndex = -1;
    int m_resumeSolutionId = 0;
    bool m_stop = false;
    bool m_failed = false;
    bool m_stoppedForPause = false;
    QString m_failure;
    // Set at construction: a print that would dispense with no board to dispense with.
    QString m_dispenserRefusal;
    // An axis overran its deadline: the stage is not to be trusted with the finishing moves.
    bool m_motionFault = false;
    QString m_refusal;
    bool m_drawing = false;
    QByteArray m_fingerprint;

    double m_dropletTime = -1;
    double m_retractionHeight = 0;
    double m_layerThickness = 0;
    double m_featureWidth = 0;
    double m_curingDuration = 0;
    Coordinate m_curingSpeed;
    Coordinate m_curingOffset;
    Coordinate m_printingVelocity;
    Coordinate m_printingAcceleration;
    bool m_printingMotionRead = false;
    // Velocity and acceleration of motion modes 0..2, read once per print for the deadlines.
    Coordinate m_modeVelocity[3];
    Coordinate m_modeAcceleration[3];
    bool m_modeMotionRead[3] = {false, false, false};
    double m_drawnDistance = 0;
    double m_distanceSinceReload = 0;

    Coordinate m_patternOrigin;
    Coordinate m_reference;
    Coordinate m_offset;
    Coordinate m_startPosition;
    Coordinate m_robotPosition;
    Coordinate m_lastPosition;
    Coordinate m_lastTarget;
    Coordinate m_patternCantOrigin;
    Coordinate m_robotCantOrigin;
};
