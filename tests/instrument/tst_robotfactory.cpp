// The model registry: sorted list, registration rules and creation by name.

#include "robot.h"
#include "testenvironment.h"
#include "virtualrobot.h"

#include <memory>

namespace {
// A robot whose tag shows which registered function created it, so a test can see whether a second
// registration replaced the first.
class ProbeRobot : public VirtualRobot
{
public:
    explicit ProbeRobot(int tag)
        : tag(tag)
    {
    }
    int tag;
};
} // namespace

// The model registry is static and resetConfig does not stop later tests from seeing added models.
// builtInModels compares the complete list, so it must stay ahead of the tests that register
// models; Qt Test runs the slots in the order of declaration.
class TestRobotFactory : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void builtInModels();
    void dispenserTesterAvailability();
    void registration();
    void unknownNames();
    void connectLoadsTheModelFile();
};

void TestRobotFactory::init()
{
    TestEnvironment::instance()->resetConfig();
}

void TestRobotFactory::builtInModels()
{
    const QStringList models = Robot::models();
    QCOMPARE(models, QStringList({"Dispenser Tester", "Dropwright Butte", "Dropwright Creek",
                                  "Dropwright Fjord", "Dropwright Tarn", "Virtual"}));
    QCOMPARE(VirtualRobot::ModelName, QStringLiteral("Virtual"));
    // Every listed model can be created and is named after its model.
    for (const QString &name : models) {
        // The robot comes without a parent, as checked below, so the caller owns it and has to
        // delete it.
        std::unique_ptr<Robot> robot(Robot::create(name));
        QVERIFY2(robot, qPrintable(name));
        QCOMPARE(robot->objectName(), name);
        QVERIFY(!robot->parent());
    }
}

void TestRobotFactory::dispenserTesterAvailability()
{
    const QString path =
        TestEnvironment::instance()->configDirectory() + QStringLiteral("/Dispenser Tester.xml");
    // Starts from a missing file, so that the same tester object can be seen to change from
    // unavailable to available once the file exists.
    QFile::remove(path);
    std::unique_ptr<Robot> tester(Robot::create(QStringLiteral("Dispenser Tester")));
    QVERIFY(tester);
    QVERIFY(!tester->isAvailable());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // An empty config element is enough: availability does not depend on any setting in the file.
    file.write("<config/>");
    file.close();
    QVERIFY(tester->isAvailable());
    // Run after the file is written, because the Dispenser Tester is in this list too.
    for (const QString &name : Robot::models()) {
        std::unique_ptr<Robot> robot(Robot::create(name));
        QVERIFY2(robot->isAvailable(), qPrintable(name));
    }
}

void TestRobotFactory::registration()
{
    // With the last argument false the name is still returned, but the model is neither listed nor
    // creatable.
    QCOMPARE(Robot::registerModel(
                 QStringLiteral("Zz Test"), [] { return new ProbeRobot(1); }, false),
             QStringLiteral("Zz Test"));
    QVERIFY(!Robot::models().contains(QStringLiteral("Zz Test")));
    QVERIFY(!Robot::create(QStringLiteral("Zz Test")));

    Robot::registerModel(
        QStringLiteral("Zz Test"), [] { return new ProbeRobot(1); }, true);
    // The same name again replaces the function and adds no second entry: the list holds the name
    // once, and the robot made below carries tag 2.
    Robot::registerModel(
        QStringLiteral("Zz Test"), [] { return new ProbeRobot(2); }, true);
    QCOMPARE(Robot::models().count(QStringLiteral("Zz Test")), 1);
    QCOMPARE(Robot::models().last(), QStringLiteral("Zz Test"));
    std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Zz Test")));
    QCOMPARE(static_cast<ProbeRobot *>(robot.get())->tag, 2);
    // Disabling later does not remove an entry.
    Robot::registerModel(QStringLiteral("Zz Test"), nullptr, false);
    QVERIFY(Robot::models().contains(QStringLiteral("Zz Test")));
}

void TestRobotFactory::unknownNames()
{
    QVERIFY(!Robot::create(QString()));
    // The lookup is case-sensitive, so "virtual" does not find "Virtual".
    QVERIFY(!Robot::create(QStringLiteral("virtual")));
    QVERIFY(!Robot::create(QStringLiteral("Dropwright Brook")));
}

void TestRobotFactory::connectLoadsTheModelFile()
{
    // The file is named after the model given to create, not after the class.
    QFile file(TestEnvironment::instance()->configDirectory() + QStringLiteral("/Zz Clone.xml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<config><plateSpacing type=\"float\">1234</plateSpacing></config>");
    file.close();
    Robot::registerModel(
        QStringLiteral("Zz Clone"), [] { return new ProbeRobot(3); }, true);
    std::unique_ptr<Robot> clone(Robot::create(QStringLiteral("Zz Clone")));
    // Connecting is what reads the model's file, so the spacing of 1234 is checked only after this
    // call.
    QVERIFY(clone->connectHardware());
    QCOMPARE(clone->plateSpacing(), 1234.0);
    // The file gives no platen corners, and connecting succeeds all the same.
    QVERIFY(!clone->hasPlatenBounds());
    QVERIFY(clone->isAvailable());
}

VELLACOR_TEST_MAIN(TestRobotFactory)
#include "tst_robotfactory.moc"
