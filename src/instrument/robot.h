#pragma once
// The three-axis stage that carries the dispenser, as the rest of the program sees it: its
// settings (looked up in the robot's own property map, then the user settings store, then the
// model's file, then defaults.xml), the motion modes, the safe-move queue served by a 50 ms
// poll, the blocking waits, plate geometry and the surface search. Model drivers fill in the
// motor-level operations (the pure virtual ones below).
//
// Units: world micrometres, Z grows upwards. Axis masks: 1 X, 2 Y, 4 Z, 255 all; axis indices
// 0 X, 1 Y, 2 Z.

#include "boundingbox.h"
#include "coordinate.h"
#include "propertyobject.h"

#include <QList>
#include <QStringList>

#include <functional>

class Config;
class Electronics;
class Progress;
class QTimer;
class SerialPort;
class SurfaceProbe;

class Robot : public PropertyObject
{
    Q_OBJECT
public:
    // Thrown (by value) by stepUp and stepDown. Every caller of a Z step catches it.
    enum Exception { OutsidePlaten = 1 };

    enum MotionMode { ManualMode = 0, PrintingMode = 1, SurfaceFindingMode = 2, NoMode = 3 };

    // Asked by the surface search when the dispenser needs calibrating before it can sense the
    // surface: true when the dispenser was calibrated and the search may go on.
    class FindSurfaceCallback
    {
    public:
        virtual ~FindSurfaceCallback() = default;
        virtual bool calibrateDispenser() = 0;
    };

    // One segment of a safe move; mask 0 is a pause entry that sleeps `wait` seconds.
    struct MoveQueueEntry
    {
        Coordinate target;
        int mask = 0;
        int wait = 0;
        bool operator==(const MoveQueueEntry &o) const
        {
            return target == o.target && mask == o.mask && wait == o.wait;
        }
    };

    // Builds a new, unparented robot of one model.
    using Creator = std::function<Robot *()>;

    // The standard microplate footprint, the same for every model (micrometres).
    static constexpr double PlateLengthY = 127760;
    static constexpr double PlateWidthX = 85480;

    explicit Robot(QObject *parent = nullptr);
    ~Robot() override;

    // Model registry (robotfactory.cpp). registerModel enters the creator under the name when
    // enabled (replacing an earlier entry) and returns the name either way; create gives null
    // for a name without a creator and names the new object after the model; models lists the
    // entered names sorted.
    static QString registerModel(const QString &name, Creator creator, bool enabled = true);
    static Robot *create(const QString &name);
    static QStringList models();

    // Own map first, then the robot Config (settings store, model file, defaults.xml).
    QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const override;
    // Stores, notifies on an effective change, and always writes through to the settings store;
    // "plate/0/a1_well" and "plate/1/a1_well" also emit a1Changed.
    void setProperty(const QString &name, const QVariant &value) override;

    // ---- Operations the model drivers override ----
    virtual bool hasUnknownStageType() const;
    virtual void assignStageType(int axis, int stageType);
    // Whether a created model may be offered to the operator.
    virtual bool isAvailable() const;
    // Opens the motor port, merges "<objectName>.xml" from the configuration directory into the
    // robot Config (whether or not the port opened) and returns initializeMotors().
    virtual bool connectHardware();
    virtual void migrateSettings();
    virtual int axisMask() const;
    virtual Coordinate homePosition() const;
    virtual Coordinate defaultHomePosition() const;
    virtual Coordinate readPosition() = 0;
    // The usable platen box from "platenMin"/"platenMax" (any two opposite corners); the empty
    // box when either corner is not configured.
    virtual BoundingBox platenBounds() const;
    virtual double resolution() const;
    virtual Coordinate travel() const;
    virtual double fastApproachStep() const = 0;
    virtual double slowApproachStep() const = 0;
    virtual double retryLift() const = 0;
    virtual void setAxisVelocity(double value, int axis) = 0;
    virtual void setAxisAcceleration(double value, int axis) = 0;
    // Send the masked components in the order X, Y, Z; nothing when value is unset.
    virtual void setVelocity(const Coordinate &value, int mask);
    virtual void setAcceleration(const Coordinate &value, int mask);
    virtual int plateCount() const;
    virtual double plateSpacing() const;
    // Plate i extends from "plateOrigin" towards -X and follows plate i-1 along +Y; both corners
    // carry the safe height as Z.
    virtual BoundingBox plateBounds(int plate) const;
    virtual Coordinate toMotor(const Coordinate &world) const;
    virtual Coordinate toWorld(const Coordinate &motor) const;
    // The axes of mask that are still moving.
    virtual int movingAxes(int mask, bool ignoreLimits) = 0;
    virtual bool needsHoming() = 0;
    virtual void home(Progress *progress) = 0;
    // Lowers the head until the dispenser senses the surface. Runs in surface-finding motion
    // mode and restores the caller's mode and the dispenser monitoring on every way out.
    virtual bool findSurface(Electronics *electronics, Progress *progress, FindSurfaceCallback *callback);
    virtual void goToSafeHeight();
    // Direct: one moveTo of the axes that differ, at once (clears the queue first). Safe: lift
    // to a travel height, travel in XY, lower to the target, as queued segments served by the
    // poll; planned from where the moves already queued will end. Never waits.
    virtual void goTo(const Coordinate &target, bool direct);
    // The driver's port, or null; connectHardware makes the robot its parent.
    virtual SerialPort *openMotorPort() = 0;
    // Starts the poll timer; true when a motor port is open.
    virtual bool initializeMotors();
    // axis 0..2, value in motor units.
    virtual void moveAxis(int axis, double motorValue) = 0;
    // World target; only the masked axes move. Drivers call beginMoving when they send a move
    // and clamp the motor target with clampToPlaten first.
    virtual void moveTo(const Coordinate &target, int mask) = 0;
    virtual double worldToMotor(double value, int axis) const = 0;
    virtual double motorToWorld(double value, int axis) const = 0;
    virtual void stopMotors() = 0;
    virtual Coordinate homePositionOffset() const;
    // The surface search loop over the electronics' dispenser (step and lift in micrometres).
    virtual bool searchSurface(Electronics *electronics, double step, double lift, Progress *progress,
                               FindSurfaceCallback *callback);
    // Virtual so that test doubles can record every call.
    virtual void setMotionMode(int mode);

    // ---- Settings and geometry ----
    Config *config() const { return m_config; }
    SerialPort *motorPort() const { return m_motorPort; }

    Coordinate velocity(int mode) const;
    Coordinate acceleration(int mode) const;
    int motionMode() const { return m_motionMode; }
    bool isMoving() const { return m_moving; }
    // The last position the poll or endMoving reported (unset until then).
    Coordinate lastPosition() const { return m_position; }
    Coordinate largeStepSize() const;
    Coordinate smallStepSize() const;
    // "safePickupHeight", else the top of the platen box (-max double when that is empty).
    double safePickupHeight() const;
    // False when the platen corners are not configured: no move that needs the box is valid.
    bool hasPlatenBounds() const { return !platenBounds().isEmpty(); }

    Coordinate plateOrigin() const;
    Coordinate a1Well(int plate) const;
    void setA1Well(int plate, const Coordinate &position);

    static QString axisName(int index);
    static QString stageTypeName(int index);
    Coordinate legacyAxisSetting(const QString &oldKey) const;
    bool convertLegacyAxisSetting(const QString &oldKey, const QString &newKey);

    // ---- Moves and waits ----
    // Direct Z moves by +dz / -dz; throw Exception OutsidePlaten (nothing moves) when the
    // point would leave the platen box, and always when the box is empty.
    void stepUp(double dz);
    void stepDown(double dz);
    // Drops the queue and stops the motors; the flag and signals follow at the next poll.
    void cancelMoves();
    // True when the axes of mask stopped and no queued segment is left, false on time-out
    // (seconds, 0 = none) or cancellation. The wait serves the queue itself while it runs (no
    // timer fires inside a wait without Progress) and then reports the stop as the poll does.
    bool waitForAxes(int mask, bool ignoreLimits, double timeoutSeconds, Progress *progress);
    // Returns true when the axes of mask stopped and the queue is done; false when progress is
    // cancelled or the move overran its deadline (the time the last commanded move needs at
    // the current motion mode's velocities, with a margin; see moveTimeLimit). On a deadline
    // the queue is dropped, the motors are stopped and the late axes are logged.
    bool waitForAxesStopped(int mask, Progress *progress);
    // The same wait with the caller's own deadline in seconds (a caller that set per-axis
    // velocities itself knows best how long its move takes).
    bool waitForMove(int mask, double limitSeconds, Progress *progress);
    // Seconds a move from `from` to `to` on the axes of mask may take at these per-axis
    // velocities (um/s) and accelerations (um/s^2) before it counts as stalled: the slowest
    // axis's time with a margin for ramps, settling and status queries. An axis without a
    // usable velocity is taken at a crawl, so the limit stays finite and generous.
    static double moveTimeLimit(const Coordinate &from, const Coordinate &to, int mask,
                                const Coordinate &velocity, const Coordinate &acceleration);
    // How many waits have ended by a deadline since construction.
    int motionTimeouts() const { return m_motionTimeouts; }
    void beginMoving();
    void endMoving();
    // Motor-unit targets limited to the motor range of the platen box. With an empty box
    // there is no valid target: a warning is logged and the result is the unset Coordinate
    // (clampAxisToPlaten: NaN); the driver must then send nothing.
    Coordinate clampToPlaten(const Coordinate &motor) const;
    double clampAxisToPlaten(double motorValue, int axis) const;

    const QList<MoveQueueEntry> &moveQueue() const { return m_queue; }
    // Where the stage will stand once every queued segment has run.
    Coordinate queueEndPosition();
    bool isPolling() const;

public slots:
    // The poll: keeps position and moving flag current and starts the next queued segment
    // while the motors are idle. Run by the timer every 50 ms.
    void onTimeout();

signals:
    void positionChanged(Coordinate c);
    void startedMoving();
    void stoppedMoving();
    void a1Changed(int plate);

protected:
    virtual void settingChanged(const QString &key);
    // The search loop against a probe (the dispenser behind an interface; tests script it).
    bool searchSurfaceWith(SurfaceProbe &probe, double step, double lift, Progress *progress,
                           FindSurfaceCallback *callback);
    QTimer *pollTimer() const { return m_timer; }

private:
    Coordinate queueEndFrom(const Coordinate &current) const;
    bool travelHeight(const Coordinate &start, const Coordinate &target, double *height) const;
    bool waitUntilStopped(int mask, bool ignoreLimits, double timeoutSeconds, Progress *progress);
    // limitSeconds <= 0: the deadline of the commanded move, renewed for each queued segment.
    bool waitWithDeadline(int mask, double limitSeconds, Progress *progress);
    void recordCommand(const Coordinate &from, const Coordinate &target, int mask);
    double commandedMoveLimit() const;

    Config *m_config = nullptr;
    SerialPort *m_motorPort = nullptr;
    QTimer *m_timer = nullptr;
    Coordinate m_position;
    int m_motionMode = NoMode;
    bool m_moving = false;
    QList<MoveQueueEntry> m_queue;
    // The last move sent to the motors (by a direct goTo or a served queue segment): what a
    // wait's deadline is measured from.
    Coordinate m_commandFrom;
    Coordinate m_commandTarget;
    int m_commandMask = 0;
    int m_motionTimeouts = 0;
};
