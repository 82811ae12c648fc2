/*
 * Implements the model-independent half of the stage: settings lookup, conversion of old settings,
 * motion modes and plate geometry. Reads go through property(), which tries the robot's own map
 * before m_config, and writes go to both. Drivers supply the axis-level calls that setVelocity(),
 * setAcceleration(), toMotor() and toWorld() spread over X, Y and Z. The object name has to be set
 * before connectHardware(), because it selects both the settings scope and the model's file. The
 * poll timer is shared by initializeMotors(), which starts it, and setMotionMode(), which stops it
 * for printing.
 */
#include "robot.h"

#include "config.h"
#include "serialport.h"

#include <QTimer>

namespace {
const QString PlateA1Key0 = QStringLiteral("plate/0/a1_well");
const QString PlateA1Key1 = QStringLiteral("plate/1/a1_well");

// Goes through the virtual property(), so a value in the robot's own map wins over the
// configuration here too.
Coordinate coordinateProperty(const Robot *robot, const char *name)
{
    return Coordinate::fromVariant(robot->property(QLatin1String(name)));
}
} // namespace

Robot::Robot(QObject *parent)
    : PropertyObject(parent)
{
    Config *root = Config::instance();
    // A robot always reads through a child of the root; without a root (never at run time) it
    // gets a store-less Config of its own so that lookups still work.
    m_config = root ? new Config(root, this) : new Config(static_cast<QSettings *>(nullptr), QString(), this);
    m_timer = new QTimer(this);
    m_timer->setInterval(50);
    connect(m_timer, &QTimer::timeout, this, &Robot::onTimeout);
    // The lambda calls the virtual settingChanged(), so a model's override receives the key.
    connect(m_config, &Config::changed, this, [this](const QString &key) { settingChanged(key); });
    // The user's settings of one model (platen corners, safe height, home, offsets, velocities)
    // must never become the limits of another: each model keeps them under its own name. The
    // factory names the robot after its model once it is built.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        // A robot named "Virtual" keeps its settings under "robot/Virtual/"; an empty name clears
        // the scope.
        m_config->setStoreScope(name.isEmpty() ? QString() : QStringLiteral("robot/%1/").arg(name));
    });
}

Robot::~Robot() = default;

QVariant Robot::property(const QString &name, const QVariant &defaultValue) const
{
    // Asked with an invalid default on purpose: passing defaultValue here would make a miss look
    // like a hit, and the configuration would never be consulted.
    const QVariant own = PropertyObject::property(name, QVariant());
    if (own.isValid())
        return own;
    return m_config->value(name, defaultValue);
}

void Robot::setProperty(const QString &name, const QVariant &value)
{
    PropertyObject::setProperty(name, value);
    m_config->setValue(name, value);
    // Emitted after both writes, so a slot that reads the well back finds the new position. It is
    // emitted even when the value is the same as before.
    if (name == PlateA1Key0)
        emit a1Changed(0);
    else if (name == PlateA1Key1)
        emit a1Changed(1);
}

bool Robot::hasUnknownStageType() const
{
    return false;
}

void Robot::assignStageType(int, int)
{
}

bool Robot::isAvailable() const
{
    return true;
}

bool Robot::connectHardware()
{
    SerialPort *port = openMotorPort();
    m_motorPort = port;
    if (port)
        port->setParent(this);
    // The file name comes from objectName(). Merging precedes initializeMotors() so that a
    // driver's override of it can already read the model's settings.
    m_config->mergeFile(Config::resolvePath(objectName() + QStringLiteral(".xml")));
    return initializeMotors();
}

bool Robot::initializeMotors()
{
    // The poll starts even without a port; only the return value tells the two cases apart.
    m_timer->start();
    return m_motorPort != nullptr;
}

bool Robot::isPolling() const
{
    return m_timer->isActive();
}

// Reads the old keys from the root configuration and writes their replacements through m_config,
// which puts them under this model's scope. The old keys are not removed here.
void Robot::migrateSettings()
{
    Config *root = Config::instance();
    if (!root)
        return;

    const QVariantMap stored = root->value(QStringLiteral("storedHomeLocation")).toMap();
    // A home needs both x and y; a missing z alone is accepted and becomes -1.
    if (!stored.isEmpty() && stored.contains(QStringLiteral("x")) && stored.contains(QStringLiteral("y"))) {
        const Coordinate home(stored.value(QStringLiteral("x")).toDouble(),
                              stored.value(QStringLiteral("y")).toDouble(),
                              stored.value(QStringLiteral("z"), -1.0).toDouble());
        m_config->setValue(QStringLiteral("home"), home.toVariant());
    }

    const QVariant ox = root->value(QStringLiteral("offsetFromHomePositionToLimitInX"));
    const QVariant oy = root->value(QStringLiteral("offsetFromHomePositionToLimitInY"));
    const QVariant oz = root->value(QStringLiteral("offsetFromHomePositionToLimitInZ"), -1.0);
    if (ox.isValid() && oy.isValid()) {
        const Coordinate offset(ox.toDouble(), oy.toDouble(), oz.toDouble());
        m_config->setValue(QStringLiteral("homePositionOffset"), offset.toVariant());
    }

    convertLegacyAxisSetting(QStringLiteral("manualMovementAcceleration"),
                             QStringLiteral("manualAcceleration"));
    convertLegacyAxisSetting(QStringLiteral("manualMovementVelocity"), QStringLiteral("manualVelocity"));
    convertLegacyAxisSetting(QStringLiteral("automatedMovementAcceleration"),
                             QStringLiteral("printingAcceleration"));
    convertLegacyAxisSetting(QStringLiteral("automatedMovementVelocity"), QStringLiteral("printingVelocity"));
}

// Joins the three per-axis keys into one coordinate. -1 in X or Y, whether stored or the default
// for a missing key, makes the whole result unset, while a missing Z counts as 0: X 500 and Y 400
// alone give (500, 400, 0).
Coordinate Robot::legacyAxisSetting(const QString &oldKey) const
{
    Config *root = Config::instance();
    if (!root)
        return {};
    // Read as doubles and truncated: a stored value out of the int range must not reach a cast.
    const int x = Coordinate::truncated(root->value(oldKey + QStringLiteral("ForX"), -1).toDouble());
    const int y = Coordinate::truncated(root->value(oldKey + QStringLiteral("ForY"), -1).toDouble());
    const int z = Coordinate::truncated(root->value(oldKey + QStringLiteral("ForZ"), 0).toDouble());
    if (x == -1 || y == -1)
        return {};
    return Coordinate(x, y, z);
}

bool Robot::convertLegacyAxisSetting(const QString &oldKey, const QString &newKey)
{
    const Coordinate value = legacyAxisSetting(oldKey);
    // An incomplete old setting leaves the new key untouched.
    if (!value.isSet())
        return false;
    m_config->setValue(newKey, value.toVariant());
    return true;
}

int Robot::axisMask() const
{
    return AxisAll;
}

Coordinate Robot::homePosition() const
{
    const Coordinate home = coordinateProperty(this, "home");
    // The fallback is X 0, Y 0 at the safe height, so it follows the platen top when no safe
    // height is configured.
    return home.isSet() ? home : defaultHomePosition();
}

Coordinate Robot::defaultHomePosition() const
{
    return Coordinate(0, 0, safePickupHeight());
}

Coordinate Robot::homePositionOffset() const
{
    const Coordinate offset = coordinateProperty(this, "homePositionOffset");
    return offset.isSet() ? offset : Coordinate(0, 0, 0);
}

BoundingBox Robot::platenBounds() const
{
    const Coordinate a = coordinateProperty(this, "platenMin");
    const Coordinate b = coordinateProperty(this, "platenMax");
    if (!a.isSet() || !b.isSet())
        return BoundingBox();
    // Uniting the corners one by one sorts each axis by itself: (100, 0, 50) and (0, 200, 0) give
    // the box from (0, 0, 0) to (100, 200, 50).
    BoundingBox box;
    box.unite(a);
    box.unite(b);
    return box;
}

double Robot::resolution() const
{
    return 1.0;
}

Coordinate Robot::travel() const
{
    return Coordinate(0, 0, 0);
}

void Robot::setVelocity(const Coordinate &value, int mask)
{
    if (!value.isSet())
        return;
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis))
            setAxisVelocity(value[axis], axis);
}

void Robot::setAcceleration(const Coordinate &value, int mask)
{
    if (!value.isSet())
        return;
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis))
            setAxisAcceleration(value[axis], axis);
}

Coordinate Robot::velocity(int mode) const
{
    switch (mode) {
    case ManualMode:
        return coordinateProperty(this, "manualVelocity");
    case PrintingMode:
        return coordinateProperty(this, "printingVelocity");
    case SurfaceFindingMode: {
        const Coordinate v = coordinateProperty(this, "surfaceFindingVelocity");
        // Without a surface-finding velocity of its own, the model searches at its printing
        // velocity. acceleration() falls back in the same way, independently of this one.
        return v.isSet() ? v : velocity(PrintingMode);
    }
    default:
        return Coordinate(0, 0, 0);
    }
}

Coordinate Robot::acceleration(int mode) const
{
    switch (mode) {
    case ManualMode:
        return coordinateProperty(this, "manualAcceleration");
    case PrintingMode:
        return coordinateProperty(this, "printingAcceleration");
    case SurfaceFindingMode: {
        const Coordinate a = coordinateProperty(this, "surfaceFindingAcceleration");
        return a.isSet() ? a : acceleration(PrintingMode);
    }
    default:
        return Coordinate(0, 0, 0);
    }
}

// Loads the mode's velocities and accelerations into the motors, then records the mode and sets
// the poll to match. Asking for the current mode sends nothing, so changed velocity settings reach
// the motors only at the next real change of mode. NoMode sends nothing either and leaves the
// timer as it is.
void Robot::setMotionMode(int mode)
{
    if (mode == m_motionMode)
        return;
    if (mode != NoMode) {
        setVelocity(velocity(mode), AxisAll);
        setAcceleration(acceleration(mode), AxisAll);
    }
    m_motionMode = mode;
    // While printing the printer waits for its own moves; the poll would only add serial
    // traffic between its commands.
    if (mode == PrintingMode) {
        m_timer->stop();
    } else if (mode != NoMode) {
        m_timer->start();
        // Polls at once rather than 50 ms later, with m_motionMode already set to the new mode.
        onTimeout();
    }
}

Coordinate Robot::largeStepSize() const
{
    return coordinateProperty(this, "largeStepSize");
}

Coordinate Robot::smallStepSize() const
{
    return coordinateProperty(this, "smallStepSize");
}

double Robot::safePickupHeight() const
{
    // The fallback, a number, gives the key its type when no settings file does: a stored
    // value that is no number is refused rather than read as 0.
    return property(QStringLiteral("safePickupHeight"), platenBounds().max.z).toDouble();
}

int Robot::plateCount() const
{
    return 2;
}

double Robot::plateSpacing() const
{
    return property(QStringLiteral("plateSpacing")).toDouble();
}

Coordinate Robot::plateOrigin() const
{
    return coordinateProperty(this, "plateOrigin");
}

BoundingBox Robot::plateBounds(int plate) const
{
    const Coordinate o = plateOrigin();
    const double s = plateSpacing();
    const double h = safePickupHeight();
    // With the origin at (100000, 0) and a spacing of 1000, plate 1 starts at Y 1 * (1000 +
    // 127760) = 128760 and ends at 256520, while X runs from 14520 to 100000.
    const double y0 = o.y + plate * (s + PlateLengthY);
    return BoundingBox(Coordinate(o.x - PlateWidthX, y0, h), Coordinate(o.x, y0 + PlateLengthY, h));
}

Coordinate Robot::a1Well(int plate) const
{
    return Coordinate::fromVariant(property(QStringLiteral("plate/%1/a1_well").arg(plate)));
}

void Robot::setA1Well(int plate, const Coordinate &position)
{
    // Goes through setProperty() so that plates 0 and 1 announce the new well with a1Changed.
    setProperty(QStringLiteral("plate/%1/a1_well").arg(plate), position.toVariant());
}

Coordinate Robot::toMotor(const Coordinate &world) const
{
    // Each axis is converted from its own component alone.
    return Coordinate(worldToMotor(world.x, 0), worldToMotor(world.y, 1), worldToMotor(world.z, 2));
}

Coordinate Robot::toWorld(const Coordinate &motor) const
{
    return Coordinate(motorToWorld(motor.x, 0), motorToWorld(motor.y, 1), motorToWorld(motor.z, 2));
}

QString Robot::axisName(int index)
{
    static const QStringList names = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"),
                                      QStringLiteral("ALL")};
    // value() returns an empty string for an index outside the list, where operator[] would be
    // invalid.
    return names.value(index);
}

QString Robot::stageTypeName(int index)
{
    static const QStringList names = {QStringLiteral("UNKNOWN"), QStringLiteral("HIWIN"),
                                      QStringLiteral("IKO")};
    return names.value(index);
}

// Does nothing by default; models override it to react to a changed key.
void Robot::settingChanged(const QString &)
{
}
