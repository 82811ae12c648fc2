// The robot view: the Alt+click safe move mapped through the drawn platen, the solutions drawn
// in their plate wells, and the robots it must follow or do without (none, replaced, an
// unconfigured platen).

#include "projviewsfixture.h"
#include "robotview.h"
#include "solution.h"

#include <QImage>

#include <memory>

namespace {
// Compares colours channel by channel with a tolerance of 8, so slight blending in the drawing
// does not fail a test. Against pure red (255, 0, 0), (248, 7, 0) passes and (246, 0, 0) does not,
// being 9 away. Alpha is ignored.
bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}
} // namespace

// Each test builds its own fixture and view through makeView() and reads results from the robot's
// position or from a grabbed image. The view is never shown: grab() makes it paint, and the tests
// grab before they rely on the drawn platen.
class TestRobotView : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void altClickMovesSafely_data();
    void altClickMovesSafely();
    void solutionsInTheirWells();
    void withoutRobot();
    void followsTheHardware();
    void unconfiguredPlaten();

private:
    // A 320 x 320 view of the simulated robot's 300 x 300 mm platen: 1 px per mm, the platen's
    // minimum corner at (10, 10).
    void makeView(bool withRobot);

    std::unique_ptr<ProjViewsFixture> m_fixture;
    std::unique_ptr<RobotView> m_view;
};

void TestRobotView::makeView(bool withRobot)
{
    // The fixture comes first because the view takes its robot from the hardware the fixture sets
    // up; cleanup() releases them the other way round.
    m_fixture = std::make_unique<ProjViewsFixture>(withRobot);
    m_view = std::make_unique<RobotView>();
    m_view->resize(320, 320);
    // Paints once, so that the platen's rectangle is worked out for the new size.
    m_view->grab();
}

void TestRobotView::cleanup()
{
    m_view.reset();
    m_fixture.reset();
}

void TestRobotView::altClickMovesSafely_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<Coordinate>("target");

    QTest::newRow("top-left corner") << int(Qt::AltModifier) << QPoint(10, 10) << true
                                     << Coordinate(0, 0, 30000);
    // At 1 px per mm, 110 - 10 is 100 mm and 60 - 10 is 50 mm, in micrometres 100000 and 50000.
    // The expected Z is 30000 although the robot starts at 20000, so the click also changes the
    // height.
    QTest::newRow("inside") << int(Qt::AltModifier) << QPoint(110, 60) << true
                            << Coordinate(100000, 50000, 30000);
    QTest::newRow("plain click") << int(Qt::NoModifier) << QPoint(110, 60) << false << Coordinate();
    QTest::newRow("control click") << int(Qt::ControlModifier) << QPoint(110, 60) << false << Coordinate();
    // Alt has to be held alone; a further modifier makes it a different click.
    QTest::newRow("alt shift") << int(Qt::AltModifier | Qt::ShiftModifier) << QPoint(110, 60) << false
                               << Coordinate();
    // x = 5 lies left of the platen's edge at 10, so the click has no position on the platen.
    QTest::newRow("in the margin") << int(Qt::AltModifier) << QPoint(5, 60) << false << Coordinate();
}

void TestRobotView::altClickMovesSafely()
{
    QFETCH(int, modifiers);
    QFETCH(QPoint, pos);
    QFETCH(bool, moves);
    QFETCH(Coordinate, target);

    makeView(true);
    Robot *robot = m_fixture->robot();
    QCOMPARE(m_view->platenRect(), QRectF(10, 10, 300, 300));
    // A wider or taller view draws the platen larger and centred, at one scale: 620 x 420
    // leaves 600 x 400 inside the margins, so 400 x 400 px, 100 px in from either side.
    m_view->resize(620, 420);
    m_view->grab();
    QCOMPARE(m_view->platenRect(), QRectF(110, 10, 400, 400));
    // Now the width sets the scale: 300 x 500 is left inside the margins, the platen takes 300 x
    // 300, and half of the spare 200 goes above it, giving y = 110.
    m_view->resize(320, 520);
    m_view->grab();
    QCOMPARE(m_view->platenRect(), QRectF(10, 110, 300, 300));
    // Back to 1 px per mm, the scale on which the click positions in the data rows are based.
    m_view->resize(320, 320);
    m_view->grab();
    // Starts away from both targets on every axis, so a move and the lack of one are easy to tell
    // apart.
    robot->goTo(Coordinate(150000, 150000, 20000), true);
    robot->waitForAxesStopped(AxisAll, nullptr);
    const Coordinate before = robot->readPosition();

    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::KeyboardModifiers(modifiers), pos);
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), moves ? target : before);
    // Not an undoable command.
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);
}

void TestRobotView::solutionsInTheirWells()
{
    makeView(true);
    Robot *robot = m_fixture->robot();
    // Puts the robot at pixel (110, 210), well away from the one sampled below.
    robot->goTo(Coordinate(100000, 200000, 20000), true);
    robot->waitForAxesStopped(AxisAll, nullptr);
    // 250 mm and 40 mm plus the 10 px margin give pixel (260, 50).
    robot->setA1Well(0, Coordinate(250000, 40000, 0));
    Solution *red = m_fixture->project->createSolution();
    red->setProperty(QStringLiteral("color"), QColor(Qt::red));
    red->setPlate(0);
    red->setWell(Coordinate(0, 0, 0));
    m_fixture->project->addSolution(red);

    // A1 of plate 0 is drawn at (260, 50).
    QVERIFY(near(m_view->grab().toImage().pixelColor(260, 50), Qt::red));
    // The same well on another plate must leave this pixel, which shows that the plate number
    // counts.
    red->setPlate(1);
    QVERIFY(!near(m_view->grab().toImage().pixelColor(260, 50), Qt::red));
    red->setPlate(0);
    // A default Coordinate is not the same as (0, 0, 0): the latter is well A1, while the former
    // means no well and draws nothing there.
    red->setWell(Coordinate());
    QVERIFY(!near(m_view->grab().toImage().pixelColor(260, 50), Qt::red));
}

void TestRobotView::withoutRobot()
{
    makeView(false);
    QVERIFY(!m_view->robot());
    QVERIFY(!m_view->isEnabled());
    QVERIFY(m_view->platenRect().isEmpty());
    // There is no position to compare; the click just has to be ignored without a robot.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::AltModifier, QPoint(50, 50));
}

void TestRobotView::followsTheHardware()
{
    makeView(true);
    QCOMPARE(m_view->robot(), m_fixture->robot());
    QVERIFY(m_view->isEnabled());
    m_fixture->hardware->shutdown();
    QVERIFY(!m_view->robot());
    QVERIFY(!m_view->isEnabled());
    // Repaints after the shutdown, so that the check below sees the rectangle without a robot and
    // not the one drawn before.
    m_view->grab();
    QVERIFY(m_view->platenRect().isEmpty());
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::AltModifier, QPoint(50, 50));

    QVERIFY(m_fixture->hardware->initialize(3));
    // The robot is asked of the fixture again, because the earlier one went with the shutdown.
    QCOMPARE(m_view->robot(), m_fixture->robot());
    QVERIFY(m_view->isEnabled());
}

void TestRobotView::unconfiguredPlaten()
{
    makeView(true);
    Robot *robot = m_fixture->robot();
    const Coordinate before = robot->readPosition();
    // The text does not parse as a position, so the robot has no usable platen bounds.
    robot->setProperty(QStringLiteral("platenMin"), QStringLiteral("none"));
    QVERIFY(!robot->hasPlatenBounds());
    m_view->grab();
    QVERIFY(m_view->platenRect().isEmpty());
    // The same corner click that moves the robot in the data-driven test; here there is no platen
    // to map it through.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::AltModifier, QPoint(10, 10));
    robot->waitForAxesStopped(AxisAll, nullptr);
    QCOMPARE(robot->readPosition(), before);
}

VELLACOR_TEST_MAIN(TestRobotView)
#include "tst_robotview.moc"
