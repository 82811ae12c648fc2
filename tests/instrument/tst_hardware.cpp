// The hardware aggregate: initialise with and without a robot, changed() on every change of
// the set of devices, and the shut-down order of detaching before deleting.

#include "config.h"
#include "hardware.h"
#include "pump.h"
#include "robot.h"
#include "testenvironment.h"

#include <QPointer>
#include <QSignalSpy>

// Drives a Hardware object through start-up, failed start-up, shut-down and restart, and checks
// which devices it holds afterwards. The product setting picks the robot model and must be in the
// configuration before initialize() runs, so the tests write it first. A QSignalSpy or a lambda on
// changed() counts the announcements, and captured log lines show which path was taken. init()
// resets configuration and log before each test, so no test sees the product or the messages of
// another.
class TestHardware : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void withoutHardware();
    void noProductStillAnnouncesDevices();
    void unknownModel();
    void virtualRobotFromConfiguration();
    void shutdownDetachesFirst();
    void singleton();
};

void TestHardware::initTestCase()
{
    LogCapture::install();
}

void TestHardware::init()
{
    TestEnvironment::instance()->resetConfig();
    LogCapture::clear();
}

void TestHardware::withoutHardware()
{
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    Hardware hardware;
    QSignalSpy changed(&hardware, &Hardware::changed);
    // With the argument 0 no robot is created even though a product is configured, and this still
    // counts as success. With 3, the same setting yields a robot in
    // virtualRobotFromConfiguration().
    QVERIFY(hardware.initialize(0));
    QCOMPARE(changed.count(), 1);
    QVERIFY(LogCapture::contains(QStringLiteral("Running without hardware.")));
    QVERIFY(!hardware.robot());
    QVERIFY(hardware.pump());
    QVERIFY(hardware.electronics());
    QVERIFY(hardware.relay());
    QVERIFY(hardware.humiditySensor());
    QVERIFY(!hardware.pump()->isConnected());
    QCOMPARE(hardware.relayMode(), 0);
}

void TestHardware::noProductStillAnnouncesDevices()
{
    Hardware hardware;
    QSignalSpy changed(&hardware, &Hardware::changed);
    QVERIFY(!hardware.initialize(3));
    QVERIFY(LogCapture::contains(QStringLiteral("No robotics platform defined.")));
    QVERIFY(!hardware.robot());
    // The other devices exist, so views must hear of them.
    QVERIFY(hardware.pump());
    QCOMPARE(changed.count(), 1);
}

void TestHardware::unknownModel()
{
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Nonesuch 9000"));
    Hardware hardware;
    QSignalSpy changed(&hardware, &Hardware::changed);
    QVERIFY(!hardware.initialize(3));
    QVERIFY(!hardware.robot());
    QCOMPARE(changed.count(), 1);
    const QStringList messages = LogCapture::messages();
    const int at = messages.indexOf(QStringLiteral("Initializing Robot: \"Nonesuch 9000\" ..."));
    QVERIFY2(at >= 0, qPrintable(messages.join('\n')));
    // The "Initializing Robot" line must be the last one logged: if it is at index 4, the list
    // holds exactly 5 messages.
    QCOMPARE(messages.size(), at + 1);
}

void TestHardware::virtualRobotFromConfiguration()
{
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    Hardware hardware;
    QSignalSpy changed(&hardware, &Hardware::changed);
    QVERIFY(hardware.initialize(3));
    QCOMPARE(changed.count(), 1);
    Robot *robot = hardware.robot();
    QVERIFY(robot);
    QCOMPARE(robot->objectName(), QStringLiteral("Virtual"));
    QCOMPARE(robot->parent(), &hardware);
    QVERIFY(robot->isPolling());
    // Settings come from config/Virtual.xml.
    QVERIFY(robot->hasPlatenBounds());
    robot->goTo(robot->homePosition(), false);
    // goTo() was called with false, so the axes are waited for before the position is compared.
    robot->waitForAxesStopped(255, nullptr);
    QCOMPARE(robot->readPosition(), robot->homePosition());
}

void TestHardware::shutdownDetachesFirst()
{
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    Hardware hardware;
    QVERIFY(hardware.initialize(3));
    // A QPointer turns null when its object is destroyed. That lets the lambda below tell a device
    // that is merely detached from one already deleted.
    QPointer<Robot> robot = hardware.robot();
    QPointer<PumpControl> pump = hardware.pump();
    int calls = 0;
    bool sawDetachedButAlive = false;
    const QMetaObject::Connection watch = connect(&hardware, &Hardware::changed, [&] {
        ++calls;
        sawDetachedButAlive = !hardware.robot() && !hardware.pump() && robot && pump;
    });
    hardware.shutdown();
    // The later initialize() calls would run the lambda again. It also refers to locals declared
    // after hardware, which are destroyed before hardware is.
    disconnect(watch);
    QCOMPARE(calls, 1);
    QVERIFY(sawDetachedButAlive);
    QVERIFY(!robot);
    QVERIFY(!pump);
    QVERIFY(!hardware.robot());
    QVERIFY(!hardware.pump());

    // And up again, as the main window's hardware action does.
    QVERIFY(hardware.initialize(3));
    QVERIFY(hardware.robot());

    // Initialising a held aggregate again replaces its devices instead of leaking them.
    QPointer<Robot> first = hardware.robot();
    QVERIFY(hardware.initialize(3));
    QVERIFY(!first);
    QVERIFY(hardware.robot());
}

void TestHardware::singleton()
{
    QVERIFY(!Hardware::instance());
    {
        Hardware hardware;
        QCOMPARE(Hardware::instance(), &hardware);
        // A second object does not take over instance(). At the closing brace second is destroyed
        // before hardware, and after both instance() must be null again.
        Hardware second;
        QCOMPARE(Hardware::instance(), &hardware);
    }
    QVERIFY(!Hardware::instance());
}

VELLACOR_TEST_MAIN(TestHardware)
#include "tst_hardware.moc"
