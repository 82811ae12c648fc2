/*
 * Edits the four points from which the axis calibration derives its slopes, two for each axis. A
 * point comes either from typing in its field or from the robot's current position, and both ways
 * meet in setPoint, which pushes a command. The fields hold no state of their own that counts:
 * refresh reloads them from the calibration whenever it or the hardware reports a change.
 */
#include "axiscalibrationview.h"

#include "axiscalibration.h"
#include "command.h"
#include "coordinatefield.h"
#include "hardware.h"
#include "mainwindow.h"
#include "robot.h"
#include "robotcommands.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
const QString LeftArrow = QString(QChar(0x21E6));

// Turns a slope into an angle in degrees with four decimals: 0.01 becomes "0.5729 deg".
QString angleText(double slope)
{
    return QStringLiteral("%1 deg").arg(std::atan(slope) * 180.0 / M_PI, 0, 'f', 4);
}
} // namespace

AxisCalibrationView::AxisCalibrationView(QWidget *parent)
    : QWidget(parent)
    , m_calibration(AxisCalibration::instance())
    , m_hardware(Hardware::instance())
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);

    auto *grid = new QGridLayout;
    // One calibration point: the property name, the texts, and the grid cell of its label. The
    // field and the button take the next two columns, so a point starting at column 4 ends at 6
    // and leaves 7 for the reset button.
    struct PointEntry
    {
        const char *name;
        const char *side;
        const char *tip;
        int row;
        int column;
    };
    // The order matters: m_fields is filled in this order, and refresh assigns its values by index
    // as x0, x1, y0, y1.
    const PointEntry points[] = {
        {"x0", "Left", "Set left coordinate", 0, 1},
        {"x1", "Right", "Set right coordinate", 0, 4},
        {"y0", "Top", "Set top coordinate", 1, 1},
        {"y1", "Bottom", "Set bottom coordinate", 1, 4},
    };
    grid->addWidget(new QLabel(tr("X Axis:"), this), 0, 0);
    grid->addWidget(new QLabel(tr("Y Axis:"), this), 1, 0);
    for (const PointEntry &entry : points) {
        // The name is used three ways: as object name of the field, as object name of the button,
        // and as the property that setPoint writes.
        const QString name = QString::fromLatin1(entry.name);
        auto *field = new CoordinateField(this);
        field->setObjectName(name);
        field->setAxisMask(AxisXY);
        field->enableGo();
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(LeftArrow);
        button->setToolTip(tr(entry.tip));
        grid->addWidget(new QLabel(tr(entry.side), this), entry.row, entry.column);
        grid->addWidget(field, entry.row, entry.column + 1);
        grid->addWidget(button, entry.row, entry.column + 2);
        m_fields << field;

        connect(field, &CoordinateField::go, this, &AxisCalibrationView::goToField);
        // The name is captured by value because the loop variable is gone by the time the signal
        // arrives.
        connect(field, &CoordinateField::changed, this,
                [this, name](const Coordinate &value) { setPointFromField(name, value); });
        connect(button, &QToolButton::clicked, this, [this, name] { setPointFromRobot(name); });
    }
    auto *resetX = new QPushButton(tr("Reset"), this);
    resetX->setObjectName(QStringLiteral("resetX"));
    auto *resetY = new QPushButton(tr("Reset"), this);
    resetY->setObjectName(QStringLiteral("resetY"));
    grid->addWidget(resetX, 0, 7);
    grid->addWidget(resetY, 1, 7);
    connect(resetX, &QPushButton::clicked, this, [this] { resetAxis(true); });
    connect(resetY, &QPushButton::clicked, this, [this] { resetAxis(false); });
    layout->addLayout(grid);

    auto *form = new QFormLayout;
    m_xAngle = new QLineEdit(this);
    m_xAngle->setObjectName(QStringLiteral("xAngle"));
    m_xAngle->setReadOnly(true);
    m_yAngle = new QLineEdit(this);
    m_yAngle->setObjectName(QStringLiteral("yAngle"));
    m_yAngle->setReadOnly(true);
    form->addRow(tr("X cant angle:"), m_xAngle);
    form->addRow(tr("Y cant angle:"), m_yAngle);
    layout->addLayout(form);
    layout->addStretch(100);

    // Either source can change what is shown: the calibration its points and angles, the hardware
    // whether there is a robot at all.
    if (m_calibration)
        connect(m_calibration, &AxisCalibration::changed, this, &AxisCalibrationView::refresh);
    if (m_hardware)
        connect(m_hardware, &Hardware::changed, this, &AxisCalibrationView::refresh);
    refresh();
}

AxisCalibrationView::~AxisCalibrationView() = default;

void AxisCalibrationView::refresh()
{
    // The view needs both a robot and a calibration to be usable. The fields are still filled
    // below when it is disabled.
    setEnabled(m_hardware && m_hardware->robot() && m_calibration);
    const Coordinate values[] = {
        m_calibration ? m_calibration->x0() : Coordinate(),
        m_calibration ? m_calibration->x1() : Coordinate(),
        m_calibration ? m_calibration->y0() : Coordinate(),
        m_calibration ? m_calibration->y1() : Coordinate(),
    };
    // Relies on there being as many fields as values; a new entry in the constructor's table needs
    // one in the array above too.
    for (int i = 0; i < m_fields.size(); ++i)
        m_fields[i]->setValue(values[i]);
    // cant gives slopes, not angles, hence the conversion. Without a calibration both lines show
    // zero degrees.
    const Coordinate slopes = m_calibration ? m_calibration->cant() : Coordinate(0, 0, 0);
    m_xAngle->setText(angleText(slopes.x));
    m_yAngle->setText(angleText(slopes.y));
}

void AxisCalibrationView::setPointFromField(const QString &name, const Coordinate &value)
{
    setPoint(name, value);
}

void AxisCalibrationView::setPointFromRobot(const QString &name)
{
    // The robot can go away after the click was made possible, so it is looked up and checked here
    // again.
    Robot *robot = m_hardware ? m_hardware->robot() : nullptr;
    if (!robot)
        return;
    setPoint(name, robot->readPosition());
}

// Common end of both ways to set a point. The name must be a property of the calibration, as it
// goes unchanged into the command. The macro gives the undo step its own text.
void AxisCalibrationView::setPoint(const QString &name, const Coordinate &value)
{
    if (!m_calibration)
        return;
    MainWindow::beginMacro(tr("Set Axis Calibration Point"));
    MainWindow::pushCommand(new SetPropertyCommand(m_calibration, name, value.toVariant()));
    MainWindow::endMacro();
    // A dropped command leaves the calibration as it was; the field must show it again.
    refresh();
}

void AxisCalibrationView::resetAxis(bool xAxis)
{
    if (!m_calibration)
        return;
    // Both ends of the axis are cleared within one macro, so a single undo brings back the pair
    // and not half of it.
    MainWindow::beginMacro(tr("Reset Axis Cant Calibration"));
    const QStringList names = xAxis ? QStringList{QStringLiteral("x0"), QStringLiteral("x1")}
                                    : QStringList{QStringLiteral("y0"), QStringLiteral("y1")};
    // A default Coordinate is written, the same value refresh shows when there is no calibration.
    for (const QString &name : names)
        MainWindow::pushCommand(new SetPropertyCommand(m_calibration, name, Coordinate().toVariant()));
    MainWindow::endMacro();
}

// Takes x and y from the field but replaces its z with the robot's safe pickup height, so the head
// does not go to the height stored with the point. A point that is not set is ignored.
void AxisCalibrationView::goToField(const Coordinate &point)
{
    Hardware *hardware = Hardware::instance();
    Robot *robot = hardware ? hardware->robot() : nullptr;
    if (!robot || !point.isSet())
        return;
    MainWindow::pushCommand(
        new GoToCoordinateCommand(Coordinate(point.x, point.y, robot->safePickupHeight()), true));
}
