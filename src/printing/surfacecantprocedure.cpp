#include "surfacecantprocedure.h"

#include "boundingbox.h"
#include "clock.h"
#include "command.h"
#include "hardware.h"
#include "progress.h"
#include "robot.h"
#include "surfacecalibration.h"
#include "surfacefinder.h"

#include <QDebug>
#include <QVector>

#include <algorithm>

namespace {
double toSingle(double value)
{
    return static_cast<double>(static_cast<float>(value));
}

// The pause before each point, in slices through the progress: the window paints meanwhile
// and a Cancel is seen at once. False when cancelled.
bool pauseThrough(Progress *progress, qint64 ms)
{
    constexpr qint64 slice = 20;
    const Stopwatch watch;
    for (qint64 left = ms; left > 0; left = ms - watch.elapsed()) {
        if (progress->cancelled())
            return false;
        Clock::sleep(std::min(slice, left));
    }
    return !progress->cancelled();
}

// The sample counts divide the distances; stored values outside the editors' range must not.
int sampleCount(SurfaceCalibration *calibration, const QString &name)
{
    return std::clamp(calibration->property(name, 5).toInt(), 2, 25);
}
} // namespace

SurfaceCantProcedure::SurfaceCantProcedure(SurfaceCalibration *calibration, QObject *window, QObject *parent)
    : QObject(parent)
    , m_calibration(calibration)
    , m_window(window)
{
}

SurfaceCantProcedure::~SurfaceCantProcedure() = default;

SurfaceCantProcedure::Result SurfaceCantProcedure::run(Progress *progress)
{
    Hardware *hardware = Hardware::instance();
    Robot *robot = hardware ? hardware->robot() : nullptr;
    SurfaceCalibration *calibration = m_calibration;
    if (!robot || !calibration || !progress)
        return NoRobot;
    const Coordinate start = robot->readPosition();
    if (!start.isSet()) {
        qWarning().noquote() << QStringLiteral("Surface cant calibration: the robot's position is unknown");
        return NoRobot;
    }

    const double xDistance = calibration->property(QStringLiteral("x_distance"), 10000.0).toDouble();
    const double yDistance = calibration->property(QStringLiteral("y_distance"), 10000.0).toDouble();
    // Both lines must lie on the platen: the drivers would stop the head at its edge and the
    // corners stored afterwards would describe a rectangle that was never measured.
    const BoundingBox platen = robot->platenBounds();
    if (platen.isEmpty() || !platen.containsXY(start) ||
        !platen.containsXY(Coordinate(start.x + xDistance, start.y)) ||
        !platen.containsXY(Coordinate(start.x, start.y + yDistance))) {
        qWarning().noquote() << QStringLiteral(
            "Surface cant calibration refused: the sampled lines would leave the platen");
        return LeftPlaten;
    }

    // What the calibration held before: restored on an abort, and the state an undo returns to.
    const Coordinate oldSlope = calibration->slope();
    const Coordinate oldUl = calibration->ul();
    const Coordinate oldUr = calibration->ur();
    const Coordinate oldLl = calibration->ll();

    // Measure unrotated and uncorrected: with the corners unset, rotate() leaves targets alone.
    calibration->setProperty(QStringLiteral("slope"), Coordinate(0, 0, 0).toVariant());
    calibration->setProperty(QStringLiteral("ul"), Coordinate().toVariant());
    calibration->setProperty(QStringLiteral("ur"), Coordinate().toVariant());
    calibration->setProperty(QStringLiteral("ll"), Coordinate().toVariant());

    const double retract = calibration->property(QStringLiteral("retract_distance"), 200.0).toDouble();
    const int xSamples = sampleCount(calibration, QStringLiteral("x_samples"));
    const int ySamples = sampleCount(calibration, QStringLiteral("y_samples"));
    const double lineZ = start.z + retract;

    SurfaceFinder finder(m_window);
    QVector<Coordinate> lists[2] = {QVector<Coordinate>(xSamples), QVector<Coordinate>(ySamples)};

    m_step = Coordinate((start.x + xDistance - start.x) / (xSamples - 1),
                        (start.y + yDistance - start.y) / (ySamples - 1), 0);
    emit started(m_step);
    qInfo() << "Surface cant calibration: step=" << m_step;

    const int total = xSamples + ySamples;
    Result result = Completed;
    int k = 0;
    // A wait that a Cancel or its deadline ended leaves the axes where they stopped: nothing
    // more may start.
    const auto waitFor = [&](int mask) {
        const bool arrived = robot->waitForAxesStopped(mask, progress);
        if (progress->cancelled())
            result = Cancelled;
        else if (!arrived)
            result = MotionTimeout;
        return result == Completed;
    };
    try {
        for (int pass = 0; pass < 2 && result == Completed; ++pass) {
            QVector<Coordinate> &list = lists[pass];
            const Coordinate direction = pass == 0 ? Coordinate(m_step.x, 0, 0) : Coordinate(0, m_step.y, 0);
            for (int j = 0; j < list.size() && result == Completed; ++j, ++k) {
                if (pass == 1 && j == 0) {
                    // The start is the first point of both lines: measured once.
                    list[0] = lists[0][0];
                    emit pointMeasured(1, 0, 0);
                    // Lift off the surface to the start height; never lower, since the last
                    // point of the X line may lie above the start.
                    const Coordinate here = robot->readPosition();
                    robot->goTo(Coordinate(here.x, here.y, std::max(here.z, start.z)), true);
                    if (!waitFor(AxisZ))
                        break;
                    continue;
                }
                progress->setText(QStringLiteral("Sampling point %1").arg(k + 1));
                if (!pauseThrough(progress, 1000) || !progress->setProgress(k, total)) {
                    result = Cancelled;
                    break;
                }
                if (pass != 0 || j != 0) {
                    robot->stepUp(retract);
                    if (!waitFor(AxisZ))
                        break;
                }
                Coordinate target = calibration->rotate(
                    Coordinate(start.x + j * direction.x, start.y + j * direction.y, lineZ));
                qInfo() << "Sampling point " << k + 1 << ":" << target;
                target.z = robot->readPosition().z;
                robot->goTo(target, true);
                if (!waitFor(AxisXY))
                    break;

                if (!finder.find(progress)) {
                    result = progress->cancelled() ? Cancelled : SurfaceNotFound;
                    break;
                }
                const Coordinate surface = robot->readPosition();
                qInfo() << "\tSurface:" << surface;
                list[j] = surface;
                const double distance = pass == 0 ? surface.x - start.x : surface.y - start.y;
                emit pointMeasured(pass, toSingle(distance), toSingle(surface.z - list[0].z));
            }
        }
    } catch (Robot::Exception) {
        qWarning().noquote() << QStringLiteral(
            "Surface cant calibration aborted: a Z step would leave the platen");
        result = LeftPlaten;
    }

    // Back to what the calibration held before, directly: on an abort that is the end; after a
    // measurement the commands below then record the change from it, so undo returns to it.
    calibration->setProperty(QStringLiteral("ul"), oldUl.toVariant());
    calibration->setProperty(QStringLiteral("ur"), oldUr.toVariant());
    calibration->setProperty(QStringLiteral("ll"), oldLl.toVariant());
    calibration->setProperty(QStringLiteral("slope"), oldSlope.toVariant());

    if (result == Completed) {
        m_slope = Coordinate(leastSquaresSlope(lists[0].constData(), lists[0].size(), 0),
                             leastSquaresSlope(lists[1].constData(), lists[1].size(), 1), 0);
        UndoHistory::beginMacro(QStringLiteral("Calibrate Surface Cant"));
        UndoHistory::push(new SetPropertyCommand(calibration, QStringLiteral("ul"),
                                                 Coordinate(start.x, start.y, lineZ).toVariant()));
        UndoHistory::push(new SetPropertyCommand(
            calibration, QStringLiteral("ur"), Coordinate(start.x + xDistance, start.y, lineZ).toVariant()));
        UndoHistory::push(new SetPropertyCommand(
            calibration, QStringLiteral("ll"), Coordinate(start.x, start.y + yDistance, lineZ).toVariant()));
        UndoHistory::push(new SetPropertyCommand(calibration, QStringLiteral("slope"), m_slope.toVariant()));
        UndoHistory::endMacro();
    }

    if (result != Completed) {
        // An abort may leave the head on the surface it just found (or on its way down to it):
        // stop what a cancelled wait left running, lift off at once, then queue the way back.
        if (result == Cancelled)
            robot->cancelMoves();
        const Coordinate here = robot->readPosition();
        if (here.isSet() && here.z < lineZ)
            robot->goTo(Coordinate(here.x, here.y, lineZ), true);
    }
    // After a stalled axis the head only lifts: a travel on from there is the operator's call.
    if (result != MotionTimeout)
        robot->goTo(start, false);
    return result;
}

Coordinate cornerSlope(const Coordinate &ul, const Coordinate &ur, const Coordinate &ll)
{
    Coordinate slope(0, 0, 0);
    if (ul.isSet() && ur.isSet()) {
        const Coordinate points[] = {ul, ur};
        slope.x = leastSquaresSlope(points, 2, 0);
    }
    if (ul.isSet() && ll.isSet()) {
        const Coordinate points[] = {ul, ll};
        slope.y = leastSquaresSlope(points, 2, 1);
    }
    return slope;
}

double leastSquaresSlope(const Coordinate *points, int count, int axis)
{
    double st = 0, sz = 0, stz = 0, stt = 0;
    for (int i = 0; i < count; ++i) {
        const double t = axis == 0 ? points[i].x : points[i].y;
        const double z = points[i].z;
        st += t;
        sz += z;
        stz += t * z;
        stt += t * t;
    }
    const double d = count * stt - st * st;
    if (d == 0)
        return 0;
    return (count * stz - sz * st) / d;
}
