// The axis calibration view on the simulated robot: points typed or taken from the robot
// become undoable commands on the calibration, the cant angles follow, Reset clears one axis,
// bad text changes nothing, and the go action sends the head safely at the safe height.

#include "axiscalibration.h"
#include "axiscalibrationview.h"
#include "config.h"
#include "coordinatefield.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "robot.h"
#include "robotcommands.h"
#include "testenvironment.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

// Every test starts from the objects init() builds: a reset configuration, an empty undo stack, a
// new calibration and hardware with the robot. The view is created inside each test, after any
// points or robot position it should find there.
class TestAxisCalibrationView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void freshSettings();
    void typedPointsGiveAngles();
    void pointFromRobot();
    void resetOneAxis();
    void unparsableTextChangesNothing();
    void goToFieldAtSafeHeight();
    void withoutRobot();

private:
    // Replaces the hardware. init() calls it with a robot for every test, and withoutRobot() calls
    // it again to swap in hardware that has none.
    void startHardware(bool withRobot);
    // Looks a child up by type and object name together. Both matter, since a tool button shares
    // the name "y1" with its coordinate field.
    CoordinateField *field(AxisCalibrationView &view, const char *name)
    {
        return view.findChild<CoordinateField *>(QLatin1String(name));
    }
    // Stands in for a user's edit. QLineEdit::setText() does not emit editingFinished, so the
    // signal that makes the view commit is raised by hand.
    void type(CoordinateField *field, const QString &text)
    {
        field->setText(text);
        emit field->editingFinished();
    }
    // Reads the angle as the user sees it, so the rounding to four decimals and the unit are
    // tested too.
    QString angle(AxisCalibrationView &view, const char *name)
    {
        return view.findChild<QLineEdit *>(QLatin1String(name))->text();
    }

    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<AxisCalibration> m_calibration;
};

void TestAxisCalibrationView::initTestCase()
{
    // Runs once, before the first init(), so the emulated bus is in place when any Hardware is
    // initialized.
    EmulatedBus::install();
}

void TestAxisCalibrationView::init()
{
    // Points are written through to the configuration, so it is reset before the calibration is
    // created; otherwise points from the previous test would still be stored.
    TestEnvironment::instance()->resetConfig();
    UndoHistory::stack()->clear();
    m_calibration = std::make_unique<AxisCalibration>();
    startHardware(true);
}

void TestAxisCalibrationView::cleanup()
{
    // The commands on the stack act on the calibration, so they are dropped while it still exists.
    // Clearing deletes them without undoing anything.
    UndoHistory::stack()->clear();
    m_hardware.reset();
    m_calibration.reset();
}

void TestAxisCalibrationView::startHardware(bool withRobot)
{
    // Destroys the old aggregate first. The assignment below alone would build the new one while
    // the old was still alive.
    m_hardware.reset();
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    m_hardware = std::make_unique<Hardware>();
    // Initialization succeeds in both cases: 3 brings up the simulated robot, 0 leaves robot()
    // null. The next check confirms which of the two was obtained.
    QVERIFY(m_hardware->initialize(withRobot ? 3 : 0));
    QCOMPARE(m_hardware->robot() != nullptr, withRobot);
}

void TestAxisCalibrationView::freshSettings()
{
    AxisCalibrationView view;
    QVERIFY(view.isEnabled());
    for (const char *name : {"x0", "x1", "y0", "y1"}) {
        QVERIFY2(!field(view, name)->value().isSet(), name);
        QCOMPARE(field(view, name)->axisMask(), int(AxisXY));
        QVERIFY(field(view, name)->goAction());
    }
    // With no points set the angles read zero, not blank or undefined.
    QCOMPARE(angle(view, "xAngle"), QStringLiteral("0.0000 deg"));
    QCOMPARE(angle(view, "yAngle"), QStringLiteral("0.0000 deg"));
}

void TestAxisCalibrationView::typedPointsGiveAngles()
{
    AxisCalibrationView view;
    type(field(view, "x0"), QStringLiteral("0 0"));
    type(field(view, "x1"), QStringLiteral("100000, 50"));
    // Spaces and commas both separate numbers, and a Z that is not typed becomes 0.
    QCOMPARE(m_calibration->x1(), Coordinate(100000, 50, 0));
    // The cant is the sideways offset over the distance along the axis: 50 / 100000 = 0.0005 rad,
    // which is 0.0286 degrees.
    QCOMPARE(angle(view, "xAngle"), QStringLiteral("0.0286 deg"));
    QCOMPARE(angle(view, "yAngle"), QStringLiteral("0.0000 deg"));
    // Written through to the settings store.
    QCOMPARE(Coordinate::fromVariant(Config::instance()->value(QStringLiteral("axis/x1"))),
             Coordinate(100000, 50));

    QUndoStack *stack = UndoHistory::stack();
    // One command for each typed point, so the second, at index 1, is the one for x1.
    QCOMPARE(stack->count(), 2);
    QCOMPARE(stack->text(1), QStringLiteral("Set Axis Calibration Point"));
    // Takes back x1 only. The axis is left with a single point, which gives no direction, so its
    // angle returns to zero.
    stack->undo();
    QVERIFY(!m_calibration->x1().isSet());
    QVERIFY(!field(view, "x1")->value().isSet());
    QCOMPARE(angle(view, "xAngle"), QStringLiteral("0.0000 deg"));
}

void TestAxisCalibrationView::pointFromRobot()
{
    m_hardware->robot()->goTo(Coordinate(12000, 34000, 5000), true);
    AxisCalibrationView view;
    auto *button = view.findChild<QToolButton *>(QStringLiteral("y1"));
    QCOMPARE(button->toolTip(), QStringLiteral("Set bottom coordinate"));
    button->click();
    // The button takes the robot's whole position, Z included, although the field shows only X and
    // Y.
    QCOMPARE(m_calibration->y1(), Coordinate(12000, 34000, 5000));
    QCOMPARE(field(view, "y1")->value(), Coordinate(12000, 34000, 5000));

    // The second press at the same place changes nothing: its step holds no command.
    button->click();
    QUndoStack *stack = UndoHistory::stack();
    QCOMPARE(stack->count(), 2);
    // A press is recorded as one undo step with the actual change as its child, which is why the
    // children are counted here.
    QCOMPARE(stack->command(0)->childCount(), 1);
    QCOMPARE(stack->command(1)->childCount(), 0);
}

void TestAxisCalibrationView::resetOneAxis()
{
    // Set directly on the calibration, these points leave the undo stack empty, so the reset below
    // is command 0.
    m_calibration->setProperty(QStringLiteral("x0"), Coordinate(0, 0).toVariant());
    m_calibration->setProperty(QStringLiteral("x1"), Coordinate(100000, 50).toVariant());
    m_calibration->setProperty(QStringLiteral("y0"), Coordinate(0, 0).toVariant());
    m_calibration->setProperty(QStringLiteral("y1"), Coordinate(-100, 100000).toVariant());
    AxisCalibrationView view;
    const QString yAngle = angle(view, "yAngle");
    // For the Y axis the offset is in X: -100 / 100000 = -0.001 rad, or -0.0573 degrees. The sign
    // follows the direction of the offset.
    QCOMPARE(yAngle, QStringLiteral("-0.0573 deg"));

    view.findChild<QPushButton *>(QStringLiteral("resetX"))->click();
    QVERIFY(!m_calibration->x0().isSet());
    QVERIFY(!m_calibration->x1().isSet());
    QCOMPARE(m_calibration->y1(), Coordinate(-100, 100000));
    QCOMPARE(angle(view, "xAngle"), QStringLiteral("0.0000 deg"));
    QCOMPARE(angle(view, "yAngle"), yAngle);
    QCOMPARE(UndoHistory::stack()->text(0), QStringLiteral("Reset Axis Cant Calibration"));
    // Both points are cleared within one step, one child command each, so a single undo covers the
    // pair.
    QCOMPARE(UndoHistory::stack()->command(0)->childCount(), 2);
}

void TestAxisCalibrationView::unparsableTextChangesNothing()
{
    m_calibration->setProperty(QStringLiteral("x0"), Coordinate(100, 200).toVariant());
    AxisCalibrationView view;
    CoordinateField *x0 = field(view, "x0");
    // Kept before typing, because the field must put exactly this text back in place of the
    // rejected one.
    const QString shown = x0->text();
    type(x0, QStringLiteral("left edge"));
    QCOMPARE(m_calibration->x0(), Coordinate(100, 200));
    QCOMPARE(x0->text(), shown);
    QCOMPARE(UndoHistory::stack()->count(), 0);
}

void TestAxisCalibrationView::goToFieldAtSafeHeight()
{
    Robot *robot = m_hardware->robot();
    robot->goTo(Coordinate(1000, 1000, 5000), true);
    // A Z of 123 makes it visible if the field's own height were to slip into the target.
    m_calibration->setProperty(QStringLiteral("x1"), Coordinate(20000, 40000, 123).toVariant());
    AxisCalibrationView view;
    field(view, "x1")->goAction()->trigger();

    QUndoStack *stack = UndoHistory::stack();
    QCOMPARE(stack->count(), 1);
    const auto *command = dynamic_cast<const GoToCoordinateCommand *>(stack->command(0));
    // Guards the calls below, as the cast gives null when the step is of another command type.
    QVERIFY(command);
    // The field's Z is ignored: the head travels at the safe pickup height.
    QCOMPARE(command->target(), Coordinate(20000, 40000, robot->safePickupHeight()));
    // The command also records where the head stood before the move.
    QCOMPARE(command->start(), Coordinate(1000, 1000, 5000));

    // An unset point goes nowhere.
    AxisCalibrationView::goToField(Coordinate());
    QCOMPARE(stack->count(), 1);
}

void TestAxisCalibrationView::withoutRobot()
{
    startHardware(false);
    AxisCalibrationView view;
    QVERIFY(!view.isEnabled());
    // The function is static and can be called even though the view is disabled, so it has to cope
    // with a missing robot itself and push nothing.
    AxisCalibrationView::goToField(Coordinate(100, 100));
    QCOMPARE(UndoHistory::stack()->count(), 0);

    // The view follows the hardware.
    QVERIFY(m_hardware->initialize(3));
    QVERIFY(m_hardware->robot());
    QVERIFY(view.isEnabled());
    m_hardware->shutdown();
    QVERIFY(!view.isEnabled());
}

VELLACOR_TEST_MAIN(TestAxisCalibrationView)
#include "tst_axiscalibrationview.moc"
