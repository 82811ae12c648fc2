#pragma once
// Measures the cant of the substrate from the robot's current position: finds the surface at
// evenly spaced points along a line in X and a line in Y, fits a slope to each line by least
// squares and stores the slopes and the measured rectangle's corners in the surface
// calibration as one undoable step. The caller shows the points as they come (pointMeasured).

#include "coordinate.h"

#include <QObject>
#include <QPointer>

class Progress;
class SurfaceCalibration;

class SurfaceCantProcedure : public QObject
{
    Q_OBJECT
public:
    enum Result {
        Completed = 0,
        Cancelled,       // the operator cancelled through the progress
        SurfaceNotFound, // a surface search failed (dispenser status)
        LeftPlaten,      // the lines or a Z step would leave the platen box
        NoRobot,         // no robot, or its position is unknown: nothing was done
        MotionTimeout,   // an axis did not finish a move in time; the robot stopped its motors
    };

    // window: the widget a dispenser calibration asked for by the surface search is shown over.
    explicit SurfaceCantProcedure(SurfaceCalibration *calibration, QObject *window = nullptr,
                                  QObject *parent = nullptr);
    ~SurfaceCantProcedure() override;

    // Runs synchronously. The calibration ends either measured (Completed) or as it was before;
    // once the head has moved it is sent back to its start safely.
    Result run(Progress *progress);

    // Spacing of the sample points of the last run (micrometres, X and Y).
    Coordinate step() const { return m_step; }
    // The fitted slopes of the last completed run.
    Coordinate slope() const { return m_slope; }

signals:
    // Before the first point: the step between points; earlier plots are void.
    void started(const Coordinate &step);
    // pass 0 along X, 1 along Y; distance from the start along the pass and height above the
    // pass' first point (micrometres, single precision).
    void pointMeasured(int pass, double distance, double height);

private:
    QPointer<SurfaceCalibration> m_calibration;
    QPointer<QObject> m_window;
    Coordinate m_step;
    Coordinate m_slope;
};

// The slopes (X, Y; Z 0) of manually set corners: X from ul to ur, Y from ul to ll; 0 where a
// corner is unset or the two points share the coordinate.
Coordinate cornerSlope(const Coordinate &ul, const Coordinate &ur, const Coordinate &ll);
// Least-squares slope of Z over X (axis 0) or Y (axis 1) of the points; 0 when undetermined.
double leastSquaresSlope(const Coordinate *points, int count, int axis);
