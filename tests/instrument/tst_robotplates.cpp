// Well positions: a plate's taught A1 plus the well's offset, and the second plate inheriting
// the first plate's wells when both have the same type and only the first was taught.

#include "config.h"
#include "hardware.h"
#include "project.h"
#include "recordingrobot.h"
#include "solutionplate.h"
#include "testenvironment.h"
#include "wellposition.h"

#include <memory>

// Checks where wellPosition() puts a well, first with a robot and plates handed in, then through
// the overload that has to find both itself. A taught A1 is the base, the plate type sets the
// pitch, and a position that can't be worked out comes back as an unset Coordinate. Config is
// reset before every test and data row, so each case starts from the same settings.
class TestRobotPlates : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void wellPositions_data();
    void wellPositions();
    void teachingPlateOneLater();
    void throughHardwareAndProject();
};

void TestRobotPlates::init()
{
    TestEnvironment::instance()->resetConfig();
}

void TestRobotPlates::wellPositions_data()
{
    QTest::addColumn<int>("type0");
    QTest::addColumn<int>("type1");
    QTest::addColumn<bool>("teach0");
    QTest::addColumn<int>("plate");
    QTest::addColumn<Coordinate>("expected");
    // From the A1 taught in the test, index 1 takes 9000 off X (90000 - 9000) and index 2 adds
    // 18000 to Y (30000 + 18000); Z stays as taught.
    const Coordinate b3(81000, 48000, 2000);
    QTest::newRow("plate 0, B3") << 0 << 0 << true << 0 << b3;
    // The same well lies 137760 further along Y (48000 + 137760 = 185760): the plateSpacing of
    // 10000 plus 127760.
    QTest::newRow("plate 1 inherits") << 0 << 0 << true << 1 << Coordinate(81000, 185760, 2000);
    QTest::newRow("plate 1 of another type") << 0 << 1 << true << 1 << Coordinate();
    QTest::newRow("nothing taught") << 0 << 0 << false << 1 << Coordinate();
    QTest::newRow("plate 0 untaught") << 0 << 0 << false << 0 << Coordinate();
    // Half the pitch of type 0: 90000 - 4500 = 85500 and 30000 + 2 * 4500 = 39000.
    QTest::newRow("384 plate pitch") << 1 << 1 << true << 0 << Coordinate(85500, 39000, 2000);
}

void TestRobotPlates::wellPositions()
{
    QFETCH(int, type0);
    QFETCH(int, type1);
    QFETCH(bool, teach0);
    QFETCH(int, plate);
    QFETCH(Coordinate, expected);
    RecordingRobot robot;
    robot.setProperty(QStringLiteral("plateOrigin"), Coordinate(100000, 20000, 0).toVariant());
    robot.setProperty(QStringLiteral("plateSpacing"), 10000.0);
    robot.setProperty(QStringLiteral("safePickupHeight"), 8000.0);
    if (teach0)
        robot.setA1Well(0, Coordinate(90000, 30000, 2000));
    SolutionPlate p0(type0), p1(type1);
    const QList<SolutionPlate *> plates{&p0, &p1};
    QCOMPARE(wellPosition(&robot, plates, plate, Coordinate(1, 2, 0)), expected);
}

void TestRobotPlates::teachingPlateOneLater()
{
    RecordingRobot robot;
    robot.setProperty(QStringLiteral("plateOrigin"), Coordinate(100000, 20000, 0).toVariant());
    robot.setProperty(QStringLiteral("plateSpacing"), 10000.0);
    robot.setA1Well(0, Coordinate(90000, 30000, 2000));
    SolutionPlate p0(0), p1(0);
    const QList<SolutionPlate *> plates{&p0, &p1};
    robot.setA1Well(1, Coordinate(90100, 170000, 2100));
    // Plate 1's own A1 wins; the inherited one would give Y 30000 + 137760 = 167760.
    QCOMPARE(wellPosition(&robot, plates, 1, Coordinate(0, 0, 0)), Coordinate(90100, 170000, 2100));
    QCOMPARE(wellPosition(&robot, plates, 1, Coordinate(1, 2, 0)), Coordinate(81100, 188000, 2100));
}

void TestRobotPlates::throughHardwareAndProject()
{
    QVERIFY(!wellPosition(0, Coordinate(0, 0, 0)).isSet());
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    Hardware hardware;
    Project project;
    QVERIFY(!wellPosition(0, Coordinate(0, 0, 0)).isSet());
    QVERIFY(hardware.initialize(3));
    hardware.robot()->setA1Well(0, Coordinate(200000, 30000, 1000));
    // The expected offset comes from the project's own plate, so the check holds whatever type
    // that plate has.
    QCOMPARE(wellPosition(0, Coordinate(0, 1, 0)),
             Coordinate(200000, 30000, 1000) + project.plate(0)->wellOffset(Coordinate(0, 1, 0)));
}

VELLACOR_TEST_MAIN(TestRobotPlates)
#include "tst_robotplates.moc"
