// The jog panel on the simulated robot: binding and rebinding through Hardware::changed, the
// twelve buttons' steps with Shift and Control, the platen limit, clicks dropped while a move
// runs, Escape, the axis mask, the trackballs' speeds and their end (also when the release is
// lost to a modal box, focus or window change, and on Stop), the step fields as
// undoable robot properties, and the motion-parameter refresh in manual mode only.

#include "brookemulator.h"
#include "clock.h"
#include "command.h"
#include "config.h"
#include "coordinatefield.h"
#include "directionbutton.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "manualview.h"
#include "modalwatchdog.h"
#include "progressview.h"
#include "recordingrobot.h"
#include "robot.h"
#include "runningprogress.h"
#include "testenvironment.h"
#include "trackball.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>
#include <memory>

namespace {
class ZOnlyRobot : public RecordingRobot
{
public:
    int axisMask() const override { return AxisZ; }
};

void sendMouse(QWidget *widget, QEvent::Type type, const QPointF &pos,
               Qt::MouseButton button = Qt::LeftButton)
{
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, pos, widget->mapToGlobal(pos.toPoint()),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

bool close(const Coordinate &a, const Coordinate &b)
{
    const bool near = std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6 && std::abs(a.z - b.z) < 1e-6;
    if (!near)
        qWarning().noquote() << a.toString() << "is not" << b.toString();
    return near;
}

const Coordinate Small(10, 10, 5);
const Coordinate Large(1000, 1000, 500);
const Coordinate Start(150000, 150000, 20000);
// um/s; at the trackball's tick of 10 ms the head goes at most 200 um in X or Y, 100 um in Z.
const Coordinate ManualVelocity(20000, 20000, 10000);
} // namespace

class TestManualView : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Hardware> m_hardware;

    Robot *startVirtual()
    {
        Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
        m_hardware = std::make_unique<Hardware>();
        if (!m_hardware->initialize(1))
            return nullptr;
        Robot *robot = m_hardware->robot();
        robot->setProperty(QStringLiteral("smallStepSize"), Small.toVariant());
        robot->setProperty(QStringLiteral("largeStepSize"), Large.toVariant());
        robot->setProperty(QStringLiteral("manualVelocity"), ManualVelocity.toVariant());
        robot->goTo(Start, true);
        return robot;
    }
    static std::unique_ptr<RecordingRobot> recording(RecordingRobot *robot)
    {
        std::unique_ptr<RecordingRobot> owned(robot);
        owned->setObjectName(QStringLiteral("Virtual"));
        if (!owned->connectHardware())
            return nullptr;
        owned->place(Start);
        owned->clear();
        return owned;
    }

private slots:
    void initTestCase()
    {
        LogCapture::install();
        EmulatedBus::install();
    }
    void init()
    {
        m_hardware.reset();
        TestEnvironment::instance()->resetConfig();
        UndoHistory::stack()->clear();
        LogCapture::clear();
    }
    void cleanup()
    {
        m_hardware.reset();
        EmulatedBus::instance()->clear();
    }

    void bindsAndRebinds()
    {
        {
            ManualView alone; // no hardware at all
            QVERIFY(!alone.isEnabled());
            QVERIFY(!alone.positionField()->value().isSet());
        }
        Robot *robot = startVirtual();
        QVERIFY(robot);
        ManualView view;
        QCOMPARE(view.robot(), robot);
        QVERIFY(view.isEnabled());
        QCOMPARE(view.positionField()->value(), Start);
        QVERIFY(view.positionField()->isReadOnly());
        QCOMPARE(view.smallStepField()->value(), Small);
        QCOMPARE(view.largeStepField()->value(), Large);
        QCOMPARE(view.smallStepField()->objectName(), QStringLiteral("smallStepSize"));
        QCOMPARE(view.xyTrackball()->minimumSpeed(), 10.0f);
        QCOMPARE(view.xyTrackball()->maximumSpeed(), 1000.0f);
        QCOMPARE(view.zTrackball()->minimumSpeed(), 5.0f);
        QCOMPARE(view.zTrackball()->maximumSpeed(), 500.0f);
        QCOMPARE(view.directionButtons().size(), 12);
        QCOMPARE(view.directionButton(0, 2)->toolTip(), QStringLiteral("X Small"));
        QCOMPARE(view.directionButton(2, 0)->toolTip(), QStringLiteral("Z Large"));
        QCOMPARE(view.abortAction()->shortcut(), QKeySequence(Qt::Key_Escape));
        QCOMPARE(view.abortButton()->toolTip(), QStringLiteral("Abort/Stop"));

        // The position and the step sizes follow the robot.
        robot->goTo(Start + Coordinate(1000, 0, 0), true);
        QCOMPARE(view.positionField()->value(), Start + Coordinate(1000, 0, 0));
        robot->setProperty(QStringLiteral("largeStepSize"), Coordinate(2000, 2000, 200).toVariant());
        QCOMPARE(view.largeStepField()->value(), Coordinate(2000, 2000, 200));
        QCOMPARE(view.zTrackball()->maximumSpeed(), 200.0f);

        m_hardware->shutdown();
        QVERIFY(!view.robot());
        QVERIFY(!view.isEnabled());
        QVERIFY(!view.positionField()->value().isSet());
        QVERIFY(m_hardware->initialize(1));
        QCOMPARE(view.robot(), m_hardware->robot());
        QVERIFY(view.isEnabled());
    }

    void jogSteps_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<Coordinate>("move");
        QTest::newRow("X right Small, Shift") << 0 << 2 << int(Qt::ShiftModifier) << Coordinate(100, 0, 0);
        QTest::newRow("X left Small, Shift") << 0 << 1 << int(Qt::ShiftModifier) << Coordinate(-100, 0, 0);
        QTest::newRow("Z down Small, Control: 0.5 rounds to 1")
            << 2 << 2 << int(Qt::ControlModifier) << Coordinate(0, 0, -1);
        QTest::newRow("Y up Large") << 1 << 0 << 0 << Coordinate(0, -1000, 0);
        QTest::newRow("Y down Small") << 1 << 2 << 0 << Coordinate(0, 10, 0);
        QTest::newRow("Z up Large raises") << 2 << 0 << 0 << Coordinate(0, 0, 500);
        QTest::newRow("X right Large, Shift and Control: Shift wins")
            << 0 << 3 << int(Qt::ShiftModifier | Qt::ControlModifier) << Coordinate(10000, 0, 0);
    }
    void jogSteps()
    {
        QFETCH(int, axis);
        QFETCH(int, index);
        QFETCH(int, modifiers);
        QFETCH(Coordinate, move);
        Robot *robot = startVirtual();
        QVERIFY(robot);
        ManualView view;
        QTest::mouseClick(view.directionButton(axis, index), Qt::LeftButton,
                          Qt::KeyboardModifiers(modifiers));
        QCOMPARE(robot->readPosition(), Start + move);
        QCOMPARE(view.positionField()->value(), Start + move);
    }

    // The jog stops at the platen's edge, and says so: a click there would otherwise look like a
    // dead button.
    void jogStopsAtThePlaten()
    {
        Robot *robot = startVirtual();
        const BoundingBox platen = robot->platenBounds();
        robot->goTo(Coordinate(platen.max.x - 300, 1000, 20000), true);
        ManualView view;
        QSignalSpy messages(&view, &ManualView::jogMessage);
        QTest::mouseClick(view.directionButton(0, 3), Qt::LeftButton);
        QCOMPARE(robot->readPosition().x, platen.max.x);
        const QString edge = QString::number(platen.max.x, 'f', 0);
        QCOMPARE(messages.takeFirst().first().toString(),
                 QStringLiteral("X stops at the edge of the platen (%1 µm)").arg(edge));
        QTest::mouseClick(view.directionButton(0, 2), Qt::LeftButton);
        QCOMPARE(robot->readPosition().x, platen.max.x);
        QCOMPARE(messages.takeFirst().first().toString(),
                 QStringLiteral("Jog refused: X is at the edge of the platen (%1 µm)").arg(edge));
        // The other way the minimum holds.
        QTest::mouseClick(view.directionButton(1, 0), Qt::LeftButton);
        QCOMPARE(robot->readPosition().y, platen.min.y);
        // A step inside the platen goes without a word.
        QTest::mouseClick(view.directionButton(0, 1), Qt::LeftButton);
        QCOMPARE(robot->readPosition().x, platen.max.x - Small.x);
        QVERIFY(messages.isEmpty());
    }

    void jogRefusedWithoutPlaten()
    {
        auto robot = recording(new RecordingRobot);
        QVERIFY(robot);
        robot->setProperty(QStringLiteral("platenMax"), Coordinate().toVariant());
        QVERIFY(!robot->hasPlatenBounds());
        robot->clear();
        ManualView view;
        view.setRobot(robot.get());
        QTest::mouseClick(view.directionButton(0, 2), Qt::LeftButton);
        QVERIFY(robot->calls(RecordingRobot::Call::MoveTo).isEmpty());
        QCOMPARE(robot->readPosition(), Start);
        QVERIFY(LogCapture::contains(
            QStringLiteral("Jog refused: the platen limits (platenMin, platenMax) are not configured")));
    }

    void clickWhileMovingIsDropped()
    {
        Robot *robot = startVirtual();
        ManualView view;
        robot->beginMoving();
        QTest::mouseClick(view.directionButton(0, 2), Qt::LeftButton);
        QCOMPARE(robot->readPosition(), Start);
        robot->endMoving();
        QTest::mouseClick(view.directionButton(0, 2), Qt::LeftButton);
        QCOMPARE(robot->readPosition(), Start + Coordinate(10, 0, 0));
    }

    void escapeStopsTheMove()
    {
        Robot *robot = startVirtual();
        ManualView view;
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        // A safe move is queued and served by the poll; Escape drops it.
        robot->goTo(Coordinate(1000, 1000, 1000), false);
        QVERIFY(!robot->moveQueue().isEmpty());
        QTest::keyClick(&view, Qt::Key_Escape);
        QVERIFY(robot->moveQueue().isEmpty());
        // The button does the same.
        robot->goTo(Coordinate(1000, 1000, 1000), false);
        QVERIFY(!robot->moveQueue().isEmpty());
        view.abortButton()->click();
        QVERIFY(robot->moveQueue().isEmpty());
    }

    void axisMaskZOnly()
    {
        auto robot = recording(new ZOnlyRobot);
        QVERIFY(robot);
        ManualView view;
        view.setRobot(robot.get());
        QVERIFY(view.isEnabled());
        QVERIFY(!view.xyTrackball()->isEnabled());
        QVERIFY(view.zTrackball()->isEnabled());
        QCOMPARE(view.positionField()->axisMask(), int(AxisZ));
        for (DirectionButton *button : view.directionButtons())
            QCOMPARE(button->isEnabled(), button->axis() == 2);
        view.setRobot(nullptr);
        QVERIFY(!view.isEnabled());
    }

    void trackballSpeeds_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPointF>("drag");
        QTest::addColumn<QPointF>("speed");
        // 200 x 200: outer radius 98, dead zone 18 pixels.
        QTest::newRow("dead zone") << 0 << QPointF(10, 0) << QPointF(0, 0);
        QTest::newRow("beyond the outer ring") << 0 << QPointF(0, -150) << QPointF(0, -1000);
        QTest::newRow("at the outer ring, diagonal") << 0 << QPointF(98 * 0.6, 98 * 0.8) << QPointF(600, 800);
        QTest::newRow("halfway") << 0 << QPointF(58, 0) << QPointF(1 + 0.5 * 999, 0);
        QTest::newRow("Z: horizontal drag stays centred") << 1 << QPointF(80, 0) << QPointF(0, 0);
        QTest::newRow("Z: upwards") << 1 << QPointF(0, -150) << QPointF(0, -1000);
    }
    void trackballSpeeds()
    {
        QFETCH(int, mode);
        QFETCH(QPointF, drag);
        QFETCH(QPointF, speed);
        Trackball ball(mode);
        ball.resize(200, 200);
        QSignalSpy begin(&ball, &Trackball::beginEditing);
        QSignalSpy end(&ball, &Trackball::endEditing);
        QSignalSpy changed(&ball, &Trackball::changed);
        const QPointF press(100, 100);
        sendMouse(&ball, QEvent::MouseButtonPress, press);
        QCOMPARE(begin.count(), 1);
        QVERIFY(ball.isDragging());
        QVERIFY(ball.timer()->isActive());
        QCOMPARE(ball.timer()->interval(), 10);
        sendMouse(&ball, QEvent::MouseMove, press + drag);
        if (mode == 1)
            QCOMPARE(ball.offset().x(), 0.0);
        ball.tick();
        ball.tick();
        QCOMPARE(changed.count(), 2);
        const QPointF got = changed.last().at(0).toPointF();
        QVERIFY2(qAbs(got.x() - speed.x()) < 0.01 && qAbs(got.y() - speed.y()) < 0.01,
                 qPrintable(QStringLiteral("(%1, %2)").arg(got.x()).arg(got.y())));

        sendMouse(&ball, QEvent::MouseButtonRelease, press + drag);
        QCOMPARE(end.count(), 1);
        QVERIFY(!ball.isDragging());
        QVERIFY(!ball.timer()->isActive());
        QCOMPARE(ball.offset(), QPointF(0, 0));
    }

    void trackballOnlyLeftButtonStartsADrag()
    {
        Trackball ball(0);
        ball.resize(200, 200);
        sendMouse(&ball, QEvent::MouseButtonPress, QPointF(100, 100), Qt::RightButton);
        QVERIFY(!ball.isDragging());
        QVERIFY(!ball.timer()->isActive());
    }

    void disablingEndsADrag()
    {
        // A disabled trackball never sees the release; its drag must not outlive the robot.
        Trackball ball(0);
        ball.resize(200, 200);
        QSignalSpy end(&ball, &Trackball::endEditing);
        sendMouse(&ball, QEvent::MouseButtonPress, QPointF(100, 100));
        sendMouse(&ball, QEvent::MouseMove, QPointF(190, 100));
        ball.setEnabled(false);
        QVERIFY(!ball.isDragging());
        QVERIFY(!ball.timer()->isActive());
        QCOMPARE(end.count(), 1);
        QCOMPARE(ball.offset(), QPointF(0, 0));
    }

    // A tick moves the head by the trackball's speed, but never further than the stage goes in
    // one tick at the manual velocity, along the drag's direction.
    void trackballMovesTheRobot()
    {
        Robot *robot = startVirtual();
        ManualView view;
        Trackball *xy = view.xyTrackball();
        xy->resize(200, 200);
        // Just out of the dead zone: the small step, well below the bound.
        const double deadZone = xy->innerRadius();
        sendMouse(xy, QEvent::MouseButtonPress, QPointF(100, 100));
        sendMouse(xy, QEvent::MouseMove, QPointF(100 + deadZone, 100));
        xy->tick();
        QCOMPARE(robot->readPosition(), Start + Coordinate(Small.x, 0, 0));
        // At the rim, the large step of 1000 um is cut to the 200 um of one tick.
        sendMouse(xy, QEvent::MouseMove, QPointF(250, 100));
        xy->tick();
        QCOMPARE(robot->readPosition(), Start + Coordinate(Small.x + 200, 0, 0));
        // A tick that comes late (the serial traffic of the last one took its time) reaches as far
        // as the stage went meanwhile, so the head keeps the manual velocity's pace: 600 um after
        // 30 ms; after a stall of 2 s no more than ten ticks' worth, 2000 um, whatever the speed.
        Clock::advance(30);
        xy->tick();
        QCOMPARE(robot->readPosition(), Start + Coordinate(Small.x + 800, 0, 0));
        robot->setProperty(QStringLiteral("largeStepSize"), Coordinate(100000, 100000, 500).toVariant());
        Clock::advance(2000);
        xy->tick();
        QCOMPARE(robot->readPosition(), Start + Coordinate(Small.x + 2800, 0, 0));
        robot->setProperty(QStringLiteral("largeStepSize"), Large.toVariant());
        robot->goTo(Start + Coordinate(Small.x + 200, 0, 0), true);
        // Diagonally each axis goes its own 200 um, and the direction stays the drag's.
        sendMouse(xy, QEvent::MouseMove, QPointF(250, 250));
        xy->tick();
        QVERIFY(close(robot->readPosition(), Start + Coordinate(Small.x + 400, 200, 0)));
        sendMouse(xy, QEvent::MouseMove, QPointF(250, 175));
        xy->tick();
        QVERIFY(close(robot->readPosition(), Start + Coordinate(Small.x + 600, 300, 0)));
        sendMouse(xy, QEvent::MouseButtonRelease, QPointF(250, 175));

        // Dragging the Z trackball upwards raises the head, 100 um per tick at most.
        robot->goTo(Start, true);
        Trackball *z = view.zTrackball();
        z->resize(28, 200);
        sendMouse(z, QEvent::MouseButtonPress, QPointF(14, 100));
        sendMouse(z, QEvent::MouseMove, QPointF(14, -100));
        z->tick();
        QCOMPARE(robot->readPosition(), Start + Coordinate(0, 0, 100));
        sendMouse(z, QEvent::MouseButtonRelease, QPointF(14, -100));

        // Without a manual velocity there is no safe reach: the trackball does not move the head,
        // and says why.
        robot->setProperty(QStringLiteral("manualVelocity"), Coordinate().toVariant());
        QSignalSpy messages(&view, &ManualView::jogMessage);
        sendMouse(xy, QEvent::MouseButtonPress, QPointF(100, 100));
        QCOMPARE(messages.size(), 1);
        sendMouse(xy, QEvent::MouseMove, QPointF(250, 100));
        xy->tick();
        QCOMPARE(robot->readPosition(), Start + Coordinate(0, 0, 100));
        sendMouse(xy, QEvent::MouseButtonRelease, QPointF(250, 100));

        // The robot goes away mid-drag: the drag ends with the panel.
        sendMouse(xy, QEvent::MouseButtonPress, QPointF(100, 100));
        m_hardware->shutdown();
        QVERIFY(!xy->isDragging());
    }

    // A drag whose release never arrives must end by itself: the head goes on moving at every
    // tick otherwise. Time runs as in the program (the ticks fire in virtual time).
    void dragEndsWhenItsReleaseIsLost_data()
    {
        QTest::addColumn<QString>("interruption");
        QTest::newRow("modal box") << QStringLiteral("modal box");
        // A long operation (a remote print, say) whose view leaves the window unblocked.
        QTest::newRow("long operation") << QStringLiteral("operation");
        QTest::newRow("focus moves elsewhere") << QStringLiteral("focus");
        QTest::newRow("window deactivated") << QStringLiteral("deactivate");
        QTest::newRow("panel hidden") << QStringLiteral("hide");
        QTest::newRow("Stop button") << QStringLiteral("stop button");
        QTest::newRow("Escape") << QStringLiteral("escape");
    }
    void dragEndsWhenItsReleaseIsLost()
    {
        QFETCH(QString, interruption);
        Robot *robot = startVirtual();
        QVERIFY(robot);
        ModalWatchdog watchdog;
        ManualView view;
        view.resize(400, 400);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        RunningProgress time(10);
        time.watch(&watchdog);
        time.watch(m_hardware.get());

        Trackball *xy = view.xyTrackball();
        const QPointF centre = QRectF(xy->rect()).center();
        QTest::mousePress(xy, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        sendMouse(xy, QEvent::MouseMove, centre + QPointF(300, 0));
        QVERIFY(xy->isDragging());
        time.run(100);
        QVERIFY2(robot->readPosition().x > Start.x, "the drag moves the head");

        QWidget other;
        if (interruption == QLatin1String("modal box")) {
            // A box that comes and goes during the drag (a homing question, an error box):
            // the release happens inside it.
            watchdog.expect(QStringLiteral("Question"), ModalWatchdog::accept());
            time.at(time.elapsed() + 10, [&view] {
                QMessageBox::information(&view, QStringLiteral("Question"), QStringLiteral("Go on?"));
            });
            time.run(50);
            QVERIFY(watchdog.pending().isEmpty());
        } else if (interruption == QLatin1String("operation")) {
            ProgressView operation(&view, ProgressView::CancelButton);
            operation.show();
            QVERIFY(!xy->isDragging());
            time.run(50);
        } else if (interruption == QLatin1String("focus")) {
            view.smallStepField()->setFocus();
        } else if (interruption == QLatin1String("deactivate")) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else if (interruption == QLatin1String("hide")) {
            view.hide();
        } else if (interruption == QLatin1String("stop button")) {
            view.abortButton()->click();
        } else {
            QTest::keyClick(&view, Qt::Key_Escape);
        }
        QVERIFY(!xy->isDragging());
        const Coordinate after = robot->readPosition();
        time.run(300);
        QCOMPARE(robot->readPosition(), after);
        QVERIFY(!xy->timer()->isActive());
        QCOMPARE(xy->offset(), QPointF(0, 0));
        QVERIFY(watchdog.unexpected().isEmpty());
    }

    // On a stage that takes its time (a Creek on emulated controllers, moving as the clock runs)
    // with a large step of 100 mm, as in the field: no target lies further ahead of the head
    // than the stage goes in one 10 ms tick at the manual velocity, and the end of the drag
    // stops the motors where the head is, mid-move, instead of letting it run on to the last
    // target.
    void dragOnAStageThatTakesItsTime_data()
    {
        QTest::addColumn<bool>("z");
        QTest::newRow("X/Y trackball") << false;
        QTest::newRow("Z trackball") << true;
    }
    void dragOnAStageThatTakesItsTime()
    {
        QFETCH(bool, z);
        auto *controllers =
            EmulatedBus::instance()->add(std::make_unique<BrookEmulator>(BrookEmulator::Flavour::Creek));
        std::unique_ptr<Robot> robot(Robot::create(QStringLiteral("Dropwright Creek")));
        QVERIFY(robot && robot->connectHardware());
        const Coordinate centre(175000, 150000, 50000);
        for (int axis = 0; axis < 3; ++axis)
            controllers->axis(axis).counts = controllers->axis(axis).target =
                std::round(robot->worldToMotor(centre[axis], axis));
        robot->setProperty(QStringLiteral("largeStepSize"), Coordinate(100000, 100000, 100000).toVariant());
        robot->setProperty(QStringLiteral("manualVelocity"), ManualVelocity.toVariant());
        robot->setMotionMode(Robot::NoMode);
        robot->setMotionMode(Robot::ManualMode);
        ManualView view;
        view.setRobot(robot.get());
        view.resize(400, 400);
        view.show();
        RunningProgress time(10);
        time.watch(robot.get());

        // At most the manual velocity over the time since the previous tick (the serial traffic
        // of a tick delays the next), and never more than 100 ms of it. The view starts its
        // clock before the tick's own traffic, this test after it: 5 ms more; and one motor count
        // of 2.5 um for the rounding.
        const int axis = z ? 2 : 0;
        auto reach = [axis](qint64 ms) {
            return ManualVelocity[axis] * std::clamp<qint64>(ms + 5, 10, 100) / 1000 + 2.5;
        };
        Trackball *ball = z ? view.zTrackball() : view.xyTrackball();
        const QPointF press = QRectF(ball->rect()).center();
        qint64 lastTick = Clock::now();
        QStringList tooFar;
        int ticks = 0;
        // Where the head and its target are when the operator lets go: right after a tick that
        // has put the target more than 20 ms of travel ahead of the moving head.
        bool released = false;
        double releasedAt = 0;
        double releasedTarget = 0;
        connect(ball, &Trackball::changed, &view, [&] {
            const double target = robot->motorToWorld(controllers->axis(axis).target, axis);
            const double head = robot->motorToWorld(controllers->axis(axis).counts, axis);
            const double lead = std::abs(target - head);
            if (lead > reach(Clock::now() - lastTick))
                tooFar << QStringLiteral("%1 um ahead after %2 ms").arg(lead).arg(Clock::now() - lastTick);
            lastTick = Clock::now();
            if (!released && ++ticks >= 4 && lead > ManualVelocity[axis] * 0.020 &&
                controllers->axis(axis).moving) {
                released = true;
                releasedAt = head;
                releasedTarget = target;
                sendMouse(ball, QEvent::MouseButtonRelease, press);
            }
        });
        sendMouse(ball, QEvent::MouseButtonPress, press);
        lastTick = Clock::now();
        sendMouse(ball, QEvent::MouseMove, press + (z ? QPointF(0, -300) : QPointF(300, 0)));
        time.run(1000);
        QVERIFY(released);
        QVERIFY2(tooFar.isEmpty(), qPrintable(tooFar.join(QStringLiteral(", "))));
        QVERIFY2(std::abs(releasedAt - centre[axis]) > ManualVelocity[axis] * 0.050,
                 qPrintable(QString::number(releasedAt)));

        // Let go mid-move: the motors stop where the head was, give or take the 5 ms that the
        // stop command takes on the line, short of the target.
        QVERIFY(!controllers->axis(axis).moving);
        const double stopped = robot->readPosition()[axis];
        QVERIFY2(std::abs(stopped - releasedAt) <= ManualVelocity[axis] * 0.005,
                 qPrintable(QStringLiteral("let go at %1, stopped at %2 (the target was %3)")
                                .arg(releasedAt)
                                .arg(stopped)
                                .arg(releasedTarget)));
        time.run(2000);
        QCOMPARE(robot->readPosition()[axis], stopped);
    }

    // Stop stops every source of motion at once: a Z drag, the queued segments of a safe move.
    void stopEndsEverySourceOfMotion()
    {
        Robot *robot = startVirtual();
        QVERIFY(robot);
        ManualView view;
        view.show();
        RunningProgress time(10);
        time.watch(m_hardware.get());
        Trackball *z = view.zTrackball();
        const QPointF centre = QRectF(z->rect()).center();
        sendMouse(z, QEvent::MouseButtonPress, centre);
        sendMouse(z, QEvent::MouseMove, centre + QPointF(0, -100));
        robot->goTo(Coordinate(1000, 1000, 1000), false);
        QVERIFY(!robot->moveQueue().isEmpty());
        view.stop();
        QVERIFY(!z->isDragging());
        QVERIFY(robot->moveQueue().isEmpty());
        const Coordinate after = robot->readPosition();
        time.run(300);
        QCOMPARE(robot->readPosition(), after);
    }

    void trackballStopsAtThePlaten()
    {
        Robot *robot = startVirtual();
        const BoundingBox platen = robot->platenBounds();
        robot->goTo(Coordinate(platen.max.x - 300, 1000, platen.min.z + 200), true);
        ManualView view;
        Trackball *xy = view.xyTrackball();
        xy->resize(200, 200);
        sendMouse(xy, QEvent::MouseButtonPress, QPointF(100, 100));
        sendMouse(xy, QEvent::MouseMove, QPointF(250, -50));
        for (int tick = 0; tick < 10; ++tick)
            xy->tick();
        QCOMPARE(robot->readPosition().x, platen.max.x);
        QCOMPARE(robot->readPosition().y, platen.min.y);
        sendMouse(xy, QEvent::MouseButtonRelease, QPointF(250, -50));

        // Dragging down lowers the head no further than the platen floor.
        Trackball *z = view.zTrackball();
        z->resize(28, 200);
        sendMouse(z, QEvent::MouseButtonPress, QPointF(14, 100));
        sendMouse(z, QEvent::MouseMove, QPointF(14, 300));
        for (int tick = 0; tick < 3; ++tick)
            z->tick();
        QCOMPARE(robot->readPosition().z, platen.min.z);
        sendMouse(z, QEvent::MouseButtonRelease, QPointF(14, 300));
    }

    void trackballRefusedWithoutPlaten()
    {
        auto robot = recording(new RecordingRobot);
        QVERIFY(robot);
        robot->setProperty(QStringLiteral("platenMax"), Coordinate().toVariant());
        robot->clear();
        ManualView view;
        view.setRobot(robot.get());
        Trackball *xy = view.xyTrackball();
        xy->resize(200, 200);
        sendMouse(xy, QEvent::MouseButtonPress, QPointF(100, 100));
        sendMouse(xy, QEvent::MouseMove, QPointF(250, 100));
        xy->tick();
        sendMouse(xy, QEvent::MouseButtonRelease, QPointF(250, 100));
        QVERIFY(robot->calls(RecordingRobot::Call::MoveTo).isEmpty());
        QCOMPARE(robot->readPosition(), Start);
    }

    void stepFieldsAreUndoable()
    {
        Robot *robot = startVirtual();
        ManualView view;
        QUndoStack *stack = UndoHistory::stack();
        CoordinateField *field = view.smallStepField();
        field->setText(QStringLiteral("20, 20, 2"));
        emit field->editingFinished();
        QCOMPARE(stack->count(), 1);
        QCOMPARE(robot->smallStepSize(), Coordinate(20, 20, 2));
        QCOMPARE(view.xyTrackball()->minimumSpeed(), 20.0f);
        // The value it already holds: nothing pushed.
        field->setText(QStringLiteral("20, 20, 2"));
        emit field->editingFinished();
        QCOMPARE(stack->count(), 1);
        stack->undo();
        QCOMPARE(robot->smallStepSize(), Small);
        QCOMPARE(view.smallStepField()->value(), Small);
    }

    void motionParametersReapplied_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("manual, velocity")
            << 0 << QStringLiteral("manualVelocity")
            << QStringList{QStringLiteral("setMotionMode 3"), QStringLiteral("setMotionMode 0")};
        QTest::newRow("manual, acceleration")
            << 0 << QStringLiteral("manualAcceleration")
            << QStringList{QStringLiteral("setMotionMode 3"), QStringLiteral("setMotionMode 0")};
        QTest::newRow("printing: untouched") << 1 << QStringLiteral("manualVelocity") << QStringList();
        QTest::newRow("another key") << 0 << QStringLiteral("printingVelocity") << QStringList();
    }
    void motionParametersReapplied()
    {
        QFETCH(int, mode);
        QFETCH(QString, key);
        QFETCH(QStringList, calls);
        auto robot = recording(new RecordingRobot);
        QVERIFY(robot);
        robot->setMotionMode(mode);
        ManualView view;
        view.setRobot(robot.get());
        robot->clear();
        Config::instance()->setValue(key, Coordinate(1234, 1234, 123).toVariant());
        QStringList modes;
        for (const RecordingRobot::Call &call : robot->calls(RecordingRobot::Call::SetMotionMode))
            modes << call.text();
        QCOMPARE(modes, calls);
        QCOMPARE(robot->motionMode(), mode);
    }
};

VELLACOR_TEST_MAIN(TestManualView)
#include "tst_manualview.moc"
