// The surface finder over the whole chain: the hardware aggregate with a robot that runs the
// real surface search, the electronics emulator whose dispenser touches a surface at a set
// height, the calibration asked for on the way (headless or through the installed hook), the
// progress text, and the failures for a missing robot, board or dispenser.

#include "config.h"
#include "dispenser.h"
#include "dispensercalibration.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "recordingrobot.h"
#include "scriptedprogress.h"
#include "surfacefinder.h"
#include "testenvironment.h"

#include <QFile>
#include <QPointer>

namespace {
const QString ModelName = QStringLiteral("SurfaceFinderTest");
constexpr double SurfaceZ = 4000; // micrometres
constexpr double StartZ = 5000;

// The simulated stage with the real surface search (not the simulated one) and a fixed platen.
class SearchRobot : public RecordingRobot
{
public:
    bool findSurface(Electronics *electronics, Progress *progress, FindSurfaceCallback *callback) override
    {
        return Robot::findSurface(electronics, progress, callback);
    }
    BoundingBox platenBounds() const override
    {
        BoundingBox box;
        box.unite(Coordinate(0, 0, 0));
        box.unite(Coordinate(300000, 300000, 40000));
        return box;
    }
};
} // namespace

class TestSurfaceFinder : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;
    ElectronicsEmulator *m_board = nullptr;
    std::unique_ptr<Hardware> m_hardware;

    SearchRobot *robot() const { return static_cast<SearchRobot *>(m_hardware->robot()); }

    void startHardware(bool withBoard)
    {
        m_bus->clear();
        m_board = nullptr;
        if (withBoard) {
            m_board = m_bus->add(std::make_unique<ElectronicsEmulator>(2));
            // The nozzle touches once the head is at or below the surface.
            m_board->setResponse([this](double hertz) {
                const double base = ElectronicsEmulator::defaultResponse(hertz);
                const bool touching =
                    m_hardware && m_hardware->robot() && m_hardware->robot()->readPosition().z <= SurfaceZ;
                return touching ? base * 0.8 : base;
            });
        }
        Config::instance()->setValue(QStringLiteral("product"), ModelName);
        m_hardware = std::make_unique<Hardware>();
        QVERIFY(m_hardware->initialize(1));
        QVERIFY(m_hardware->robot());
        robot()->place(Coordinate(1000, 1000, StartZ));
    }

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
        Robot::registerModel(ModelName, [] { return new SearchRobot; });
    }

    void init()
    {
        TestEnvironment::instance()->resetConfig();
        QFile::remove(Dispenser::statisticsPath());
        DispenserCalibration::setPresenter(nullptr);
        LogCapture::clear();
    }

    void cleanup() { m_hardware.reset(); }

    void withoutHardwareThereIsNothingToSearchWith()
    {
        QVERIFY(!Hardware::instance());
        SurfaceFinder finder;
        QVERIFY(!finder.find(nullptr));
        QVERIFY(LogCapture::contains(QStringLiteral("Cannot find the surface: no robot is connected.")));
    }

    void missingBoardFailsWithAMessage()
    {
        startHardware(false);
        QVERIFY(m_hardware->electronics());
        QVERIFY(!m_hardware->electronics()->dispenser());
        ScriptedProgress progress;
        progress.setText(QStringLiteral("Printing"));
        SurfaceFinder finder;
        QVERIFY(!finder.find(&progress));
        QVERIFY(LogCapture::contains(
            QStringLiteral("Cannot find the surface: the electronics board was not found.")));
        QCOMPARE(robot()->readPosition().z, StartZ);
        QCOMPARE(progress.text(), QStringLiteral("Printing"));
    }

    void findsTheSurfaceCalibratingOnTheWay()
    {
        startHardware(true);
        Dispenser *dispenser = m_hardware->electronics()->dispenser();
        ScriptedProgress progress;
        progress.setText(QStringLiteral("Layer 1"));
        SurfaceFinder finder;
        QVERIFY(finder.find(&progress));
        // Headless: the calibration ran directly.
        QVERIFY(LogCapture::contains(QStringLiteral("Dispenser needs calibration")));
        QVERIFY(dispenser->statistics()[0].stdDev > 0);
        QVERIFY(m_board->commandCount('p') == 1);
        const double z = robot()->readPosition().z;
        QVERIFY2(z <= SurfaceZ && z > SurfaceZ - 20, qPrintable(QString::number(z)));
        QCOMPARE(progress.texts().mid(1, 1), QStringList{QStringLiteral("Finding Surface...")});
        QCOMPARE(progress.text(), QStringLiteral("Layer 1"));
        QVERIFY(dispenser->isMonitoring());

        // Calibrated now: a second search asks for nothing.
        robot()->place(Coordinate(1000, 1000, StartZ));
        int asked = 0;
        DispenserCalibration::setPresenter([&asked](Dispenser *, QObject *) { return ++asked > 0; });
        QVERIFY(finder.find(nullptr));
        QCOMPARE(asked, 0);

        // Inside a print the monitor is off, and a search there leaves it off.
        robot()->place(Coordinate(1000, 1000, StartZ));
        dispenser->setMonitoring(false);
        QVERIFY(finder.find(nullptr));
        QVERIFY(!dispenser->isMonitoring());
    }

    void calibrationGoesThroughTheInstalledHook_data()
    {
        QTest::addColumn<bool>("calibrates");
        QTest::newRow("hook calibrates") << true;
        QTest::newRow("hook declines") << false;
    }

    void calibrationGoesThroughTheInstalledHook()
    {
        QFETCH(bool, calibrates);
        startHardware(true);
        QObject window;
        QObject *seenWindow = nullptr;
        Dispenser *seenDispenser = nullptr;
        int calls = 0;
        DispenserCalibration::setPresenter([&](Dispenser *dispenser, QObject *w) {
            ++calls;
            seenWindow = w;
            seenDispenser = dispenser;
            // A user interface would show its view here and run the same procedure.
            return calibrates && DispenserCalibration::calibrate(dispenser, nullptr, nullptr);
        });
        SurfaceFinder finder(&window);
        QCOMPARE(finder.find(nullptr), calibrates);
        QCOMPARE(calls, 1);
        QCOMPARE(seenWindow, &window);
        QCOMPARE(seenDispenser, m_hardware->electronics()->dispenser());
        QCOMPARE(LogCapture::contains(QStringLiteral("Dispenser calibration aborted")), !calibrates);
        QVERIFY(m_hardware->electronics()->dispenser()->isMonitoring());
    }

    void failedCalibrationAbandonsTheSearch()
    {
        startHardware(true);
        // The board answers the two needsCalibration rounds, then stops during the scan.
        m_board->setRepliesBeforeSilence(4);
        SurfaceFinder finder;
        QVERIFY(!finder.find(nullptr));
        QVERIFY(LogCapture::contains(QStringLiteral("Dispenser calibration aborted")));
        QVERIFY(m_hardware->electronics()->dispenser()->isMonitoring());
    }

    void searchLeavingThePlatenFailsWithStateRestored()
    {
        startHardware(true);
        // No contact anywhere: the head steps down until the next step would leave the platen
        // box through its floor, where the robot refuses the step.
        m_board->setResponse([](double hertz) { return ElectronicsEmulator::defaultResponse(hertz); });
        robot()->place(Coordinate(1000, 1000, 300));
        ScriptedProgress progress;
        progress.setText(QStringLiteral("Before"));
        SurfaceFinder finder;
        QVERIFY(!finder.find(&progress));
        QVERIFY(LogCapture::contains(
            QStringLiteral("Surface finding EXCEPTION: the next step would leave the platen box")));
        QVERIFY(robot()->readPosition().z >= 0);
        QCOMPARE(progress.text(), QStringLiteral("Before"));
        QVERIFY(m_hardware->electronics()->dispenser()->isMonitoring());
    }
};

VELLACOR_TEST_MAIN(TestSurfaceFinder)
#include "tst_surfacefinder.moc"
