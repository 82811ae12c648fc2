// The robot base: settings lookup and write-through, motion modes, legacy migration, the
// platen box and the plate footprints.

#include "config.h"
#include "propertyobject.h"
#include "recordingrobot.h"
#include "testenvironment.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

// The tests share one Config and one settings store, which init resets. Apart from
// settingsKeptPerModel, which creates named models through Robot::create, the robots here are
// RecordingRobots, whose log of driver calls shows what a setting or mode change sends to the
// axes.
class TestRobot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void lookupOrder();
    void writeThrough();
    void settingsKeptPerModel_data();
    void settingsKeptPerModel();
    void a1Changed_data();
    void a1Changed();
    void modeParameters_data();
    void modeParameters();
    void modeSwitchingAndTimer();
    void unsetParametersSendNothing();
    void platenBounds_data();
    void platenBounds();
    void safeHeightAndHomeFallbacks();
    void legacyAxisSettings();
    void migrateHomeAndOffset();
    void plateBounds();
    void namesTables();

private:
    std::unique_ptr<RecordingRobot> makeRobot();
    void writeModelFile(const QString &name, const QString &body);
};

void TestRobot::initTestCase()
{
    LogCapture::install();
}

void TestRobot::init()
{
    // Robot::setProperty writes through to the shared store, so without this reset the robots of
    // one test would read the values left by the one before.
    TestEnvironment::instance()->resetConfig();
    LogCapture::clear();
}

std::unique_ptr<RecordingRobot> TestRobot::makeRobot()
{
    return std::make_unique<RecordingRobot>();
}

// The body goes between the config tags as it stands, without escaping, so callers must pass
// well-formed XML elements.
void TestRobot::writeModelFile(const QString &name, const QString &body)
{
    // The file is closed when this object goes out of scope, which writes out the buffered text,
    // so a caller can merge the file as soon as this returns.
    QFile file(TestEnvironment::instance()->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(("<?xml version=\"1.0\"?><config>" + body + "</config>").toUtf8());
}

// Each key is defined in one source fewer than the key before it: "a" in all four, "b" in the
// store and both files, "c" in both files, "d" in the root file alone and "e" nowhere. Each
// comparison thereby checks one step of the order: own value, store, model file, root config,
// default.
void TestRobot::lookupOrder()
{
    Config *root = Config::instance();
    writeModelFile(QStringLiteral("root.xml"),
                   QStringLiteral("<a>root</a><b>root</b><c>root</c><d>root</d>"));
    root->mergeFile(TestEnvironment::instance()->filePath(QStringLiteral("root.xml")));
    writeModelFile(QStringLiteral("model.xml"), QStringLiteral("<a>model</a><b>model</b><c>model</c>"));

    auto robot = makeRobot();
    robot->config()->mergeFile(TestEnvironment::instance()->filePath(QStringLiteral("model.xml")));
    TestEnvironment::instance()->settings()->setValue(QStringLiteral("a"), QStringLiteral("store"));
    TestEnvironment::instance()->settings()->setValue(QStringLiteral("b"), QStringLiteral("store"));
    // The qualified call selects the base class's setProperty and not the one that writes through
    // to the store, so that "own" can be told apart from the "store" value saved under the same
    // key.
    robot->PropertyObject::setProperty(QStringLiteral("a"), QStringLiteral("own"));

    QCOMPARE(robot->property(QStringLiteral("a")).toString(), QStringLiteral("own"));
    QCOMPARE(robot->property(QStringLiteral("b")).toString(), QStringLiteral("store"));
    QCOMPARE(robot->property(QStringLiteral("c")).toString(), QStringLiteral("model"));
    QCOMPARE(robot->property(QStringLiteral("d")).toString(), QStringLiteral("root"));
    QCOMPARE(robot->property(QStringLiteral("e"), 7).toInt(), 7);
    // The model file stays private to the robot.
    QCOMPARE(root->value(QStringLiteral("c")).toString(), QStringLiteral("root"));
}

void TestRobot::writeThrough()
{
    writeModelFile(QStringLiteral("model.xml"),
                   QStringLiteral("<safePickupHeight type=\"float\">8000</safePickupHeight>"));
    auto robot = makeRobot();
    robot->config()->mergeFile(TestEnvironment::instance()->filePath(QStringLiteral("model.xml")));
    // Connected after the merge, so the count covers the setProperty calls alone.
    QSignalSpy changed(robot.get(), &PropertyObject::propertyChanged);

    // The value the model file already gives: no notification, but it is stored all the same.
    robot->setProperty(QStringLiteral("safePickupHeight"), 8000.0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(TestEnvironment::instance()->settings()->value(QStringLiteral("safePickupHeight")).toDouble(),
             8000.0);

    // A value that differs from the current 8000 is announced once and is read back through the
    // typed getter.
    robot->setProperty(QStringLiteral("safePickupHeight"), 9000.0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(robot->safePickupHeight(), 9000.0);
    // Another robot of no model name sees the stored value (named models: settingsKeptPerModel).
    auto other = makeRobot();
    QCOMPARE(other->safePickupHeight(), 9000.0);
}

// The legacy and new values are QVariants so that plain numbers and coordinates can run through
// the same test. Within a row the two differ, otherwise the test could not tell which model's
// setting was read.
void TestRobot::settingsKeptPerModel_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("legacy");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("platenMin") << "platenMin" << Coordinate(0, 0, 0).toVariant()
                               << Coordinate(1000, 2000, 0).toVariant();
    QTest::newRow("platenMax") << "platenMax" << Coordinate(100000, 100000, 20000).toVariant()
                               << Coordinate(200000, 210000, 30000).toVariant();
    QTest::newRow("safePickupHeight") << "safePickupHeight" << QVariant(5000.0) << QVariant(12345.0);
    QTest::newRow("home") << "home" << Coordinate(1, 2, 3).toVariant()
                          << Coordinate(4000, 5000, 6000).toVariant();
    QTest::newRow("homePositionOffset")
        << "homePositionOffset" << Coordinate(0, 0, 0).toVariant() << Coordinate(-100, 200, -300).toVariant();
    QTest::newRow("printingVelocity") << "printingVelocity" << Coordinate(1000, 1000, 500).toVariant()
                                      << Coordinate(8000, 8000, 4000).toVariant();
}

// A value set on one robot model (a rehearsal on Virtual) never becomes the setting of
// another; a store written before the models had keys of their own keeps working for all.
void TestRobot::settingsKeptPerModel()
{
    QFETCH(QString, key);
    QFETCH(QVariant, legacy);
    QFETCH(QVariant, value);
    // Comparing the text forms makes two values equal when they are written alike, whatever
    // variant type the store or the robot hands back.
    const auto text = [](const QVariant &v) { return PropertyObject::valueText(v); };
    QSettings *store = TestEnvironment::instance()->settings();
    // Written under the bare key before either robot exists, as in a store without per-model keys.
    store->setValue(key, legacy);
    std::unique_ptr<Robot> rehearsal(Robot::create(QStringLiteral("Virtual")));
    std::unique_ptr<Robot> instrument(Robot::create(QStringLiteral("Dropwright Creek")));
    QVERIFY(rehearsal && instrument);
    // Neither model has a key of its own yet, so both fall back to the bare key.
    QCOMPARE(text(rehearsal->property(key)), text(legacy));
    QCOMPARE(text(instrument->property(key)), text(legacy));

    rehearsal->setProperty(key, value);
    // The write goes to the model's own key, for example robot/Virtual/home, and leaves the bare
    // key alone. That is why the other model still reads the legacy value below.
    QCOMPARE(text(store->value(QStringLiteral("robot/Virtual/") + key)), text(value));
    QCOMPARE(text(store->value(key)), text(legacy));
    QCOMPARE(text(rehearsal->property(key)), text(value));
    QCOMPARE(text(instrument->property(key)), text(legacy));
    // The next robot of the same model (the next start) reads it back.
    std::unique_ptr<Robot> again(Robot::create(QStringLiteral("Virtual")));
    QCOMPARE(text(again->property(key)), text(value));
}

void TestRobot::a1Changed_data()
{
    QTest::addColumn<int>("plate");
    QTest::addColumn<int>("signalled");
    QTest::newRow("plate 0") << 0 << 0;
    QTest::newRow("plate 1") << 1 << 1;
    // A RecordingRobot has two plates, numbered 0 and 1 (see plateBounds), so 2 lies past the last
    // one. The -1 tells the test to expect no signal.
    QTest::newRow("plate 2") << 2 << -1;
}

void TestRobot::a1Changed()
{
    QFETCH(int, plate);
    QFETCH(int, signalled);
    auto robot = makeRobot();
    QSignalSpy spy(robot.get(), &Robot::a1Changed);
    const QString key = QStringLiteral("plate/%1/a1_well").arg(plate);
    robot->setA1Well(plate, Coordinate(1000, 2000, 300));
    // The position is stored and can be read back even for plate 2; only the signal depends on the
    // plate number.
    QCOMPARE(Coordinate::fromVariant(TestEnvironment::instance()->settings()->value(key)),
             Coordinate(1000, 2000, 300));
    QCOMPARE(robot->a1Well(plate), Coordinate(1000, 2000, 300));
    if (signalled < 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), signalled);
    }
}

void TestRobot::modeParameters_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("withSurfaceVelocity");
    QTest::addColumn<Coordinate>("velocity");
    QTest::addColumn<Coordinate>("acceleration");
    // No figure occurs twice among the velocities or among the accelerations, so a value taken
    // from the wrong mode or axis shows up in the comparison.
    const Coordinate mv(100, 200, 30), pv(10, 20, 3), sv(1, 2, 0.5);
    const Coordinate ma(1000, 2000, 300), pa(110, 220, 33), sa(11, 22, 3.3);
    QTest::newRow("manual") << 0 << true << mv << ma;
    QTest::newRow("printing") << 1 << true << pv << pa;
    QTest::newRow("surface finding") << 2 << true << sv << sa;
    // With no usable surface finding values, mode 2 must give the printing ones, for the velocity
    // as well as the acceleration.
    QTest::newRow("surface finding falls back to printing") << 2 << false << pv << pa;
    QTest::newRow("none") << 3 << true << Coordinate(0, 0, 0) << Coordinate(0, 0, 0);
    // A mode number outside the known ones gives zeros, not an error. Unlike mode 3, it still
    // sends these zeros to the axes, as the loop in modeParameters checks.
    QTest::newRow("unknown") << 7 << true << Coordinate(0, 0, 0) << Coordinate(0, 0, 0);
}

void TestRobot::modeParameters()
{
    QFETCH(int, mode);
    QFETCH(bool, withSurfaceVelocity);
    QFETCH(Coordinate, velocity);
    QFETCH(Coordinate, acceleration);
    auto robot = makeRobot();
    robot->setProperty(QStringLiteral("manualVelocity"), Coordinate(100, 200, 30).toVariant());
    robot->setProperty(QStringLiteral("printingVelocity"), Coordinate(10, 20, 3).toVariant());
    robot->setProperty(QStringLiteral("manualAcceleration"), Coordinate(1000, 2000, 300).toVariant());
    robot->setProperty(QStringLiteral("printingAcceleration"), Coordinate(110, 220, 33).toVariant());
    // The other branch covers both ways of being absent: the surface finding velocity is present
    // but has no x, while the acceleration is not set at all.
    if (withSurfaceVelocity) {
        robot->setProperty(QStringLiteral("surfaceFindingVelocity"), Coordinate(1, 2, 0.5).toVariant());
        robot->setProperty(QStringLiteral("surfaceFindingAcceleration"), Coordinate(11, 22, 3.3).toVariant());
    } else {
        // An unset x counts as absent.
        robot->setProperty(QStringLiteral("surfaceFindingVelocity"), QStringLiteral("(,5,5)"));
    }
    QCOMPARE(robot->velocity(mode), velocity);
    QCOMPARE(robot->acceleration(mode), acceleration);

    // Empties the log so that the calls examined below come from setMotionMode alone.
    robot->clear();
    // Switching to the current mode sends nothing (see modeSwitchingAndTimer), so the "manual" row
    // also relies on a new robot not starting in mode 0.
    robot->setMotionMode(mode);
    // Mode 3 leaves the axes' parameters as they are: the log holds the mode call itself and no
    // velocity or acceleration, so there is nothing further to compare.
    if (mode == 3) {
        QCOMPARE(robot->log(), QStringList{QStringLiteral("setMotionMode 3")});
        return;
    }
    // Velocities X, Y, Z, then accelerations X, Y, Z.
    QVector<RecordingRobot::Call> v = robot->calls(RecordingRobot::Call::SetAxisVelocity);
    QVector<RecordingRobot::Call> a = robot->calls(RecordingRobot::Call::SetAxisAcceleration);
    QCOMPARE(v.size(), 3);
    QCOMPARE(a.size(), 3);
    // The position in the list must match the axis number, which fixes the order X, Y, Z as well
    // as the values.
    for (int axis = 0; axis < 3; ++axis) {
        QCOMPARE(v[axis].axis, axis);
        QCOMPARE(v[axis].value, velocity[axis]);
        QCOMPARE(a[axis].axis, axis);
        QCOMPARE(a[axis].value, acceleration[axis]);
    }
}

void TestRobot::modeSwitchingAndTimer()
{
    auto robot = makeRobot();
    // Gives a real switch to mode 0 a velocity to send. Without it, finding no velocity calls at
    // the end would not show that the repeated switch was skipped.
    robot->setProperty(QStringLiteral("manualVelocity"), Coordinate(100, 200, 30).toVariant());
    QVERIFY(!robot->isPolling());

    // Mode 3 leaves a stopped timer stopped.
    robot->setMotionMode(3);
    QVERIFY(!robot->isPolling());

    robot->setMotionMode(1);
    QVERIFY(!robot->isPolling());
    QCOMPARE(robot->motionMode(), 1);

    // 1 -> 0 starts the timer and polls at once: a queued segment starts without any tick.
    robot->setProperty(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
    robot->setProperty(QStringLiteral("platenMax"), Coordinate(100000, 100000, 20000).toVariant());
    robot->setProperty(QStringLiteral("safePickupHeight"), 8000.0);
    robot->place(Coordinate(0, 0, 8000));
    // The head is already at the safe height and the target lies at that height too, so the safe
    // move needs neither lift nor lowering and queues a single XY segment.
    robot->goTo(Coordinate(1000, 1000, 8000), false);
    QCOMPARE(robot->moveQueue().size(), 1);
    robot->setMotionMode(0);
    QVERIFY(robot->isPolling());
    QVERIFY(robot->moveQueue().isEmpty());
    QCOMPARE(robot->readPosition(), Coordinate(1000, 1000, 8000));

    // Mode 3 leaves a running timer running, and switching to the same mode does nothing.
    robot->setMotionMode(3);
    QVERIFY(robot->isPolling());
    robot->setMotionMode(0);
    // The switch from 3 to 0 just above is a real one and may send parameters. Clearing the log
    // here leaves only the repeated switch to be measured.
    robot->clear();
    robot->setMotionMode(0);
    QCOMPARE(robot->calls(RecordingRobot::Call::SetAxisVelocity).size(), 0);
}

void TestRobot::unsetParametersSendNothing()
{
    auto robot = makeRobot();
    // A default Coordinate is unset, so nothing is sent although the mask covers all three axes.
    robot->setVelocity(Coordinate(), 255);
    // One unset axis is enough to hold back the whole call: Y is Lowest, so the valid 5 for X and
    // 1 for Z are not sent either.
    robot->setAcceleration(Coordinate(5, Coordinate::Lowest, 1), 255);
    // The mask picks the axes: X gets 1 and Z gets 3, while the 2 for Y is skipped. In the log the
    // value comes first and the axis number second.
    robot->setVelocity(Coordinate(1, 2, 3), AxisX | AxisZ);
    QCOMPARE(robot->log(),
             QStringList({QStringLiteral("setAxisVelocity 1 0"), QStringLiteral("setAxisVelocity 3 2")}));
}

void TestRobot::platenBounds_data()
{
    QTest::addColumn<QVariant>("min");
    QTest::addColumn<QVariant>("max");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<Coordinate>("low");
    QTest::addColumn<Coordinate>("high");
    QTest::newRow("corners in any order")
        << Coordinate(100, 200, 5000).toVariant() << Coordinate(0, 0, 0).toVariant() << false
        << Coordinate(0, 0, 0) << Coordinate(100, 200, 5000);
    // The corners are sorted axis by axis, not swapped as a whole: X takes 0 and 100 from max and
    // min, while Y takes 0 and 200 from min and max.
    QTest::newRow("mixed corners") << Coordinate(100, 0, 0).toVariant() << Coordinate(0, 200, 50).toVariant()
                                   << false << Coordinate(0, 0, 0) << Coordinate(100, 200, 50);
    // An invalid QVariant tells the test to leave the property unset.
    QTest::newRow("min missing") << QVariant() << Coordinate(1, 2, 3).toVariant() << true << Coordinate()
                                 << Coordinate();
    // A corner that is set but cannot be parsed counts like a missing one.
    QTest::newRow("unparsable text") << QVariant(QStringLiteral("(1;2)")) << Coordinate(1, 2, 3).toVariant()
                                     << true << Coordinate() << Coordinate();
}

void TestRobot::platenBounds()
{
    QFETCH(QVariant, min);
    QFETCH(QVariant, max);
    QFETCH(bool, empty);
    QFETCH(Coordinate, low);
    QFETCH(Coordinate, high);
    auto robot = makeRobot();
    if (min.isValid())
        robot->setProperty(QStringLiteral("platenMin"), min);
    if (max.isValid())
        robot->setProperty(QStringLiteral("platenMax"), max);
    const BoundingBox box = robot->platenBounds();
    QCOMPARE(box.isEmpty(), empty);
    QCOMPARE(robot->hasPlatenBounds(), !empty);
    if (empty) {
        // With one usable corner the box must still equal a default one; a half-filled box holding
        // only the max corner would fail here.
        QCOMPARE(box, BoundingBox());
    } else {
        QCOMPARE(box.min, low);
        QCOMPARE(box.max, high);
    }
}

void TestRobot::safeHeightAndHomeFallbacks()
{
    auto robot = makeRobot();
    // Nothing configured: the empty box's top.
    QCOMPARE(robot->safePickupHeight(), -BoundingBox::Max);
    robot->setProperty(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
    robot->setProperty(QStringLiteral("platenMax"), Coordinate(100, 200, 5000).toVariant());
    // With no height configured, the top of the platen box is used.
    QCOMPARE(robot->safePickupHeight(), 5000.0);
    robot->setProperty(QStringLiteral("safePickupHeight"), 3000.0);
    // A configured height takes precedence over the box, even when it is lower than the top.
    QCOMPARE(robot->safePickupHeight(), 3000.0);

    // Unlike the home position, the offset has a fixed default of zero and does not depend on the
    // platen.
    QCOMPARE(robot->homePositionOffset(), Coordinate(0, 0, 0));
    robot->setProperty(QStringLiteral("homePositionOffset"), Coordinate(1, 2, 3).toVariant());
    QCOMPARE(robot->homePositionOffset(), Coordinate(1, 2, 3));

    // The simulated robot's default home is the platen's minimum corner.
    QCOMPARE(robot->homePosition(), Coordinate(0, 0, 0));
    robot->setProperty(QStringLiteral("home"), Coordinate(10, 20, 30).toVariant());
    QCOMPARE(robot->homePosition(), Coordinate(10, 20, 30));
}

void TestRobot::legacyAxisSettings()
{
    Config *root = Config::instance();
    root->setValue(QStringLiteral("manualMovementVelocityForX"), 3000);
    root->setValue(QStringLiteral("manualMovementVelocityForY"), 3000);
    // This group has X and Z but no Y, while the manual velocity above has X and Y but no Z. The
    // two gaps are treated differently below.
    root->setValue(QStringLiteral("automatedMovementVelocityForX"), 100);
    root->setValue(QStringLiteral("automatedMovementVelocityForZ"), 100);
    root->setValue(QStringLiteral("manualMovementAccelerationForX"), 10);
    root->setValue(QStringLiteral("manualMovementAccelerationForY"), 20);
    root->setValue(QStringLiteral("manualMovementAccelerationForZ"), 30);

    auto robot = makeRobot();
    // A missing Z reads as 0 and the coordinate stays usable, whereas a missing Y makes the whole
    // result unset.
    QCOMPARE(robot->legacyAxisSetting(QStringLiteral("manualMovementVelocity")), Coordinate(3000, 3000, 0));
    QVERIFY(!robot->legacyAxisSetting(QStringLiteral("automatedMovementVelocity")).isSet());

    // Copies the old per-axis keys into the current settings, which is why velocity(0) and
    // acceleration(0) find them without knowing the old names.
    robot->migrateSettings();
    QCOMPARE(robot->velocity(0), Coordinate(3000, 3000, 0));
    QCOMPARE(robot->acceleration(0), Coordinate(10, 20, 30));
    // Without the "ForY" key nothing is written.
    QVERIFY(!TestEnvironment::instance()->settings()->contains(QStringLiteral("printingVelocity")));
    // Old keys stay.
    QVERIFY(TestEnvironment::instance()->settings()->contains(QStringLiteral("manualMovementVelocityForX")));
    // Nothing to migrate for home and offset.
    QVERIFY(!TestEnvironment::instance()->settings()->contains(QStringLiteral("home")));
    QVERIFY(!TestEnvironment::instance()->settings()->contains(QStringLiteral("homePositionOffset")));
}

void TestRobot::migrateHomeAndOffset()
{
    Config *root = Config::instance();
    QVariantMap stored;
    stored.insert(QStringLiteral("x"), 100.0);
    stored.insert(QStringLiteral("y"), 200.0);
    root->setValue(QStringLiteral("storedHomeLocation"), stored);
    // Only X and Y are given, here and in the stored home map, so the migration has to supply a Z
    // for both.
    root->setValue(QStringLiteral("offsetFromHomePositionToLimitInX"), 5.0);
    root->setValue(QStringLiteral("offsetFromHomePositionToLimitInY"), 6.0);

    {
        auto robot = makeRobot();
        robot->migrateSettings();
        // The Z that was not given comes out as -1 in the migrated home, and likewise in the
        // offset.
        QCOMPARE(robot->homePosition(), Coordinate(100, 200, -1));
        QCOMPARE(robot->homePositionOffset(), Coordinate(5, 6, -1));
    }

    // A map without "y" leaves home alone.
    TestEnvironment::instance()->resetConfig();
    // The map is a local copy and survives the reset, so removing "y" leaves one with only "x".
    // The reset itself matters because the home migrated above would otherwise still be in the
    // store.
    stored.remove(QStringLiteral("y"));
    Config::instance()->setValue(QStringLiteral("storedHomeLocation"), stored);
    auto second = makeRobot();
    second->migrateSettings();
    QVERIFY(!TestEnvironment::instance()->settings()->contains(QStringLiteral("home")));
}

void TestRobot::plateBounds()
{
    auto robot = makeRobot();
    QCOMPARE(robot->plateCount(), 2);
    robot->setProperty(QStringLiteral("plateOrigin"), Coordinate(100000, 20000, 0).toVariant());
    robot->setProperty(QStringLiteral("plateSpacing"), 10000.0);
    robot->setProperty(QStringLiteral("safePickupHeight"), 8000.0);
    // The origin is the corner with the largest X and the smallest Y: the plate reaches from
    // 100000 down to 14520, which is 85480, and from 20000 up to 147760, which is 127760. Both Z
    // values are the safe pickup height, not the origin's Z.
    QCOMPARE(robot->plateBounds(0),
             BoundingBox(Coordinate(14520, 20000, 8000), Coordinate(100000, 147760, 8000)));
    // The second plate follows along Y: 147760 plus the spacing of 10000 gives 157760, and another
    // 127760 gives 285520. X does not change.
    QCOMPARE(robot->plateBounds(1),
             BoundingBox(Coordinate(14520, 157760, 8000), Coordinate(100000, 285520, 8000)));
}

void TestRobot::namesTables()
{
    QCOMPARE(Robot::axisName(0), QStringLiteral("X"));
    QCOMPARE(Robot::axisName(2), QStringLiteral("Z"));
    // Index 3 is one past the last real axis and names all of them together.
    QCOMPARE(Robot::axisName(3), QStringLiteral("ALL"));
    QCOMPARE(Robot::stageTypeName(0), QStringLiteral("UNKNOWN"));
    QCOMPARE(Robot::stageTypeName(1), QStringLiteral("HIWIN"));
    QCOMPARE(Robot::stageTypeName(2), QStringLiteral("IKO"));
}

VELLACOR_TEST_MAIN(TestRobot)
#include "tst_robot.moc"
