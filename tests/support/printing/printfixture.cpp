/*
 * Builds the simulated hardware that print tests run against and puts a robot into it that logs a
 * snapshot of board, relay and dispenser monitor before each move. setUp() resets the
 * configuration, fills the emulated bus, registers the robot, and only then creates the project
 * and Hardware; the destructor takes them down again. The robot comes from a factory without
 * arguments, so it finds the emulators through two file-wide pointers, which serve one fixture at
 * a time. The static builders make patterns from layers and items.
 */
#include "printfixture.h"

#include "config.h"
#include "dispenser.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "lineitem.h"
#include "pattern.h"
#include "pointitem.h"
#include "project.h"
#include "relayemulator.h"
#include "solution.h"
#include "solutionlayer.h"
#include "testenvironment.h"

namespace {
// Null when the fixture was built without that emulator; moveTo() then records its state as off.
ElectronicsEmulator *g_board = nullptr;
RelayEmulator *g_relay = nullptr;
} // namespace

void ProbedRobot::moveTo(const Coordinate &target, int mask)
{
    // The snapshot is taken before the base class moves, and keeps the requested target even where
    // an axis stalls.
    Move move;
    move.target = target;
    move.mask = mask;
    move.waveform = g_board && g_board->relayWaveform();
    move.lamp = g_relay && g_relay->isOn();
    Electronics *electronics = Hardware::instance() ? Hardware::instance()->electronics() : nullptr;
    move.monitoring = electronics && electronics->dispenser() && electronics->dispenser()->isMonitoring();
    moves.append(move);
    Coordinate reached = target;
    // With mask 5 and stalledAxes 4, only axis 2 passes the test: it keeps its present position
    // and sets bit value 4 in busyAxes, while axis 0 goes to its target. The bit stays until
    // stopMotors().
    for (int axis = 0; axis < 3; ++axis) {
        if (mask & stalledAxes & (1 << axis)) {
            reached[axis] = readPosition()[axis];
            busyAxes |= 1 << axis;
        }
    }
    RecordingRobot::moveTo(reached, mask);
}

bool ProbedRobot::findSurface(Electronics *electronics, Progress *progress, FindSurfaceCallback *callback)
{
    // Counted before the switch, so failed and throwing searches count too.
    ++surfaceSearches;
    switch (surface) {
    case NoSurface:
        return false;
    case ThrowOutsidePlaten:
        throw Robot::OutsidePlaten;
    default:
        return RecordingRobot::findSurface(electronics, progress, callback);
    }
}

PrintFixture::PrintFixture()
{
    setUp(Options());
}

PrintFixture::PrintFixture(const Options &options)
{
    setUp(options);
}

void PrintFixture::setUp(const Options &options)
{
    TestEnvironment::instance()->resetConfig();
    EmulatedBus *bus = EmulatedBus::install();
    bus->clear();
    if (options.electronics)
        m_board = bus->add(std::make_unique<ElectronicsEmulator>(1));
    if (options.relay)
        m_relay = bus->add(std::make_unique<RelayEmulator>());
    // Set before Hardware exists, so that moves made during initialize() would already find the
    // emulators.
    g_board = m_board;
    g_relay = m_relay;

    // The built-in models register on first use; ours replaces "Virtual" so that the robot
    // reads the simulated stage's settings file.
    Robot::models();
    Robot::registerModel(QStringLiteral("Virtual"), [] { return static_cast<Robot *>(new ProbedRobot); });
    setOption(QStringLiteral("product"), QStringLiteral("Virtual"));

    m_project = std::make_unique<Project>();
    m_hardware = std::make_unique<Hardware>();
    m_hardware->initialize(1);
    // Whatever start-up and place() recorded is cleared, so a test begins at a known position with
    // an empty move list.
    if (ProbedRobot *r = robot()) {
        r->place(Coordinate(10000, 20000, 5000));
        r->clear();
        r->moves.clear();
    }
    if (m_board)
        m_board->clearTraffic();
}

PrintFixture::~PrintFixture()
{
    // Hardware goes while the emulators are still on the bus, and the pointers are reset before
    // the bus is cleared, so the robot code never sees a stale one.
    m_hardware.reset();
    m_project.reset();
    g_board = nullptr;
    g_relay = nullptr;
    if (EmulatedBus *bus = EmulatedBus::instance())
        bus->clear();
}

ProbedRobot *PrintFixture::robot() const
{
    return m_hardware ? qobject_cast<ProbedRobot *>(m_hardware->robot()) : nullptr;
}

void PrintFixture::setOption(const QString &key, const QVariant &value)
{
    Config::instance()->setValue(key, value);
}

Solution *PrintFixture::addSolution(const QString &name, const Coordinate &target,
                                    const QVariantMap &properties)
{
    Solution *solution = m_project->createSolution();
    solution->setProperty(QStringLiteral("name"), name);
    solution->setProperty(QStringLiteral("coordinate"), target.toVariant());
    // Applied last, so an entry named "name" or "coordinate" overrides the arguments.
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        solution->setProperty(it.key(), it.value());
    m_project->addSolution(solution);
    return solution;
}

Pattern *PrintFixture::pattern(double featureWidth)
{
    auto *p = new Pattern;
    p->setProperty(QStringLiteral("featureWidth"), featureWidth);
    p->setProperty(QStringLiteral("origin"), Coordinate(0, 0, 0).toVariant());
    return p;
}

SolutionLayer *PrintFixture::addLayer(Pattern *pattern, const QString &name, int solutionId)
{
    auto *layer = new SolutionLayer;
    layer->setProperty(QStringLiteral("name"), name);
    layer->setProperty(QStringLiteral("solution"), solutionId);
    pattern->addLayer(layer);
    return layer;
}

PatternItem *PrintFixture::addPoint(SolutionLayer *layer, const Coordinate &position, double durationMs)
{
    auto *item = new PointItem;
    item->setPosition(position);
    item->setDuration(durationMs);
    layer->addItem(item);
    return item;
}

PatternItem *PrintFixture::addLine(SolutionLayer *layer, const Coordinate &start, const Coordinate &end)
{
    auto *item = new LineItem;
    item->setStart(start);
    item->setEnd(end);
    layer->addItem(item);
    return item;
}
