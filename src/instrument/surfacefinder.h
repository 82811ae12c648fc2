#pragma once
// Lowers the dispenser onto the substrate until it touches: runs the robot's surface search
// with the hardware's electronics, and when the search finds the dispenser uncalibrated,
// calibrates it on the spot (through the "present dispenser calibration" hook, shown over the
// window given here) so that the search can go on.

#include <QObject>
#include <QPointer>

class Progress;

class SurfaceFinder : public QObject
{
    Q_OBJECT
public:
    // window: the user interface's widget the calibration is shown over (may be null).
    explicit SurfaceFinder(QObject *window = nullptr);
    ~SurfaceFinder() override;

    // True when the surface was found. False, with a message, without a robot, an electronics
    // board or its dispenser. A Robot::Exception from a Z step passes through to the caller,
    // after the progress text and the dispenser monitoring are restored.
    bool find(Progress *progress);

private:
    QPointer<QObject> m_window;
};
