// The robot's heights read from a settings store that another program (an editor, a script)
// wrote: a value of the wrong type is refused and the safe move still lifts to the model's safe
// height, never travels at the height where the head stands.

#include "config.h"
#include "recordingrobot.h"
#include "testenvironment.h"

#include <QSettings>

namespace {
QStringList queueText(const Robot &robot)
{
    QStringList list;
    for (const Robot::MoveQueueEntry &e : robot.moveQueue())
        list << QStringLiteral("%1 %2").arg(Coordinate::toString(e.target)).arg(e.mask);
    return list;
}
} // namespace

class TestRobotStoredSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        LogCapture::clear();
    }
    void safeMoveLiftsToTheSafeHeight_data();
    void safeMoveLiftsToTheSafeHeight();
};

void TestRobotStoredSettings::safeMoveLiftsToTheSafeHeight_data()
{
    QTest::addColumn<bool>("modelFile");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<double>("lift");
    QTest::addColumn<bool>("refused");
    const QByteArray key = "\"robot/Virtual/safePickupHeight\": ";
    // Virtual.xml: safe height 30000, platen top 40000.
    QTest::newRow("nothing stored") << true << QByteArray() << 30000.0 << false;
    QTest::newRow("the operator's height")
        << true << key + R"j({"type": "double", "value": 25000})j" << 25000.0 << false;
    QTest::newRow("height as text") << true << key + R"j({"type": "string", "value": "25000"})j" << 25000.0
                                    << false;
    QTest::newRow("height in quotes under double")
        << true << key + R"j({"type": "double", "value": "25000"})j" << 30000.0 << true;
    QTest::newRow("true") << true << key + R"j({"type": "bool", "value": true})j" << 30000.0 << true;
    QTest::newRow("false") << true << key + R"j({"type": "bool", "value": false})j" << 30000.0 << true;
    QTest::newRow("a word") << true << key + R"j({"type": "string", "value": "high"})j" << 30000.0 << true;
    QTest::newRow("unscoped, as an earlier version stored it")
        << true << QByteArray(R"j("safePickupHeight": {"type": "bool", "value": false})j") << 30000.0 << true;
    // No settings file gives the safe height: the platen's top (20000) stands in for it, less the
    // clearance a travel keeps below it.
    const QByteArray platen = R"j("robot/Virtual/platenMin": {"type": "coordinate", "value": [0, 0, 0]},
        "robot/Virtual/platenMax": {"type": "coordinate", "value": [300000, 300000, 20000]}, )j";
    QTest::newRow("no model file, false")
        << false << platen + key + R"j({"type": "bool", "value": false})j" << 19000.0 << true;
    QTest::newRow("no model file, a word")
        << false << platen + key + R"j({"type": "string", "value": "x"})j" << 19000.0 << true;
}

void TestRobotStoredSettings::safeMoveLiftsToTheSafeHeight()
{
    QFETCH(bool, modelFile);
    QFETCH(QByteArray, entry);
    QFETCH(double, lift);
    QFETCH(bool, refused);
    TestEnvironment::instance()->storeHolds(entry);
    RecordingRobot robot;
    robot.setObjectName(QStringLiteral("Virtual"));
    if (modelFile)
        QVERIFY(robot.connectHardware());
    robot.place(Coordinate(10000, 10000, 1000));
    // A remote "go" to a point beside it at the same height.
    robot.goTo(Coordinate(20000, 20000, 1000), false);
    // Lift (Z alone), travel (X and Y), lower.
    QCOMPARE(queueText(robot), (QStringList{"(10000,10000," + QString::number(lift) + ") 4",
                                            "(20000,20000,1000) 3", "(20000,20000,1000) 4"}));
    const QStringList warnings = LogCapture::warnings().filter("safePickupHeight");
    QCOMPARE(warnings.size(), refused ? 1 : 0);
}

VELLACOR_TEST_MAIN(TestRobotStoredSettings)
#include "tst_robotstoredsettings.moc"
