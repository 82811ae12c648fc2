/*
 * Builds the cant calibration panel and keeps it in step with the surface calibration object,
 * which holds the state; the widgets only mirror it. Edits go out as property commands through
 * storeParameter, setCorner and resetCalibration, and refresh copies the stored values back into
 * the boxes, fields, labels and distance axes. calibrateCant runs the measuring procedure
 * synchronously, and its signals feed clearPlots and plotPoint while it runs. The measured points
 * live only in the graph series, so refresh never redraws or removes them.
 */
#include "surfacecalibrationview.h"

#include "axiscalibrationview.h"
#include "command.h"
#include "coordinatefield.h"
#include "graphaxis.h"
#include "graphseries.h"
#include "graphwidget.h"
#include "hardware.h"
#include "mainwindow.h"
#include "progressview.h"
#include "robot.h"
#include "surfacecalibration.h"
#include "surfacecantprocedure.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

namespace {
const QString Title = QStringLiteral("Calibrate Surface Cant");

// The object name doubles as the calibration property key: storeParameter receives it from
// objectName(), so renaming a box changes where its value is stored.
QDoubleSpinBox *distanceBox(const QString &name, double minimum, double maximum, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setDecimals(0);
    box->setSuffix(QStringLiteral("μm"));
    box->setAlignment(Qt::AlignRight);
    return box;
}

QSpinBox *samplesBox(const QString &name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(name);
    box->setRange(2, 25);
    return box;
}

// The height truncated to whole micrometres and rounded up to a multiple of 20.
double upToTwenty(double height)
{
    // For example, 95.7 is cut to 95, 95 / 20 = 4.75 goes up to 5, and the result is 100; 100
    // itself stays 100.
    return std::ceil(std::trunc(height) / 20.0) * 20.0;
}
} // namespace

// Both pointers may be null here and may become null later, since they are QPointers; the handlers
// therefore test them on each use.
SurfaceCalibrationView::SurfaceCalibrationView(QWidget *parent)
    : QWidget(parent)
    , m_calibration(SurfaceCalibration::instance())
    , m_hardware(Hardware::instance())
{
    auto *layout = new QVBoxLayout(this);

    // Distances and samples.
    auto *distances = new QGroupBox(tr("Distance to calibrate"), this);
    auto *distanceLayout = new QVBoxLayout(distances);
    // The upper bound is a placeholder until refresh knows the platen size; the lower bound of 100
    // is repeated there and has to match.
    m_xDistance = distanceBox(QStringLiteral("x_distance"), 100, INT_MAX, distances);
    m_yDistance = distanceBox(QStringLiteral("y_distance"), 100, INT_MAX, distances);
    m_retract = distanceBox(QStringLiteral("retract_distance"), 100, 20000, distances);
    m_xSamples = samplesBox(QStringLiteral("x_samples"), distances);
    m_ySamples = samplesBox(QStringLiteral("y_samples"), distances);
    auto *reset = new QPushButton(tr("Reset Calibration"), distances);
    reset->setObjectName(QStringLiteral("resetCalibration"));
    auto *calibrate = new QPushButton(tr("Calibrate Surface Cant"), distances);
    calibrate->setObjectName(QStringLiteral("calibrateCant"));
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("X:"), distances));
    row->addWidget(m_xDistance);
    row->addWidget(new QLabel(tr("Y:"), distances));
    row->addWidget(m_yDistance);
    row->addStretch();
    row->addWidget(reset);
    row->addStretch();
    row->addWidget(calibrate);
    distanceLayout->addLayout(row);
    row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Z retract distance:"), distances));
    row->addWidget(m_retract);
    row->addStretch();
    row->addWidget(new QLabel(tr("X Samples:"), distances));
    row->addWidget(m_xSamples);
    row->addWidget(new QLabel(tr("Y Samples:"), distances));
    row->addWidget(m_ySamples);
    distanceLayout->addLayout(row);
    layout->addWidget(distances);

    // The two height profiles.
    auto *graphs = new QHBoxLayout;
    const char *slopeTitles[] = {"X Slope:", "Y Slope:"};
    const char *names[] = {"x", "y"};
    // Index 0 is X and 1 is Y throughout: refresh, clearPlots and plotPoint rely on the same order
    // in m_graphs, m_series and m_slopeLabels.
    for (int i = 0; i < 2; ++i) {
        auto *graph = new GraphWidget(this);
        graph->setObjectName(QStringLiteral("%1Graph").arg(QLatin1String(names[i])));
        auto *xAxis = new GraphAxis(graph);
        xAxis->setRange(0, 10000, 5000);
        xAxis->setTitle(tr("Distance from start (μm)"));
        xAxis->setMinorTicks(5);
        auto *yAxis = new GraphAxis(graph);
        // A negative step makes GraphAxis divide the range by ten, here into steps of 16. setRange
        // also resets the ticks, so the setTicks call for steps of 20 has to follow it.
        yAxis->setRange(-80, 80, -1);
        yAxis->setTicks(-80, 80, 20);
        yAxis->setTitle(tr("Surface height (μm)"));
        yAxis->setMinorTicks(5);
        graph->setXAxis(xAxis);
        graph->setYAxis(yAxis);
        m_series[i] = new GraphSeries(GraphSeries::Line, graph);
        graph->addSeries(m_series[i]);
        m_graphs[i] = graph;

        m_slopeLabels[i] = new QLabel(QStringLiteral("0.0"), this);
        m_slopeLabels[i]->setObjectName(QStringLiteral("%1Slope").arg(QLatin1String(names[i])));
        auto *column = new QVBoxLayout;
        column->addWidget(graph, 100);
        auto *slopeRow = new QHBoxLayout;
        slopeRow->addStretch();
        slopeRow->addWidget(new QLabel(tr(slopeTitles[i]), this));
        slopeRow->addWidget(m_slopeLabels[i]);
        slopeRow->addStretch();
        column->addLayout(slopeRow);
        graphs->addLayout(column);
    }
    layout->addLayout(graphs);

    // Manual corners.
    m_manual = new QCheckBox(tr("Manual Controls"), this);
    m_manual->setObjectName(QStringLiteral("manualControls"));
    layout->addWidget(m_manual);
    m_manualGroup = new QGroupBox(this);
    m_manualGroup->setObjectName(QStringLiteral("manualGroup"));
    auto *grid = new QGridLayout(m_manualGroup);
    const char *cornerNames[] = {"ul", "ur", "ll"};
    const char *cornerLabels[] = {"Upper Left:", "Upper Right:", "Lower Left:"};
    // Addresses of the members, so that the loop can assign each new field to its own member.
    CoordinateField **fields[] = {&m_ul, &m_ur, &m_ll};
    for (int i = 0; i < 3; ++i) {
        // This name is the object name of both the field and its button, and also the property key
        // that setCorner writes, so a lookup by name has to give the widget type too.
        const QString name = QString::fromLatin1(cornerNames[i]);
        auto *field = new CoordinateField(m_manualGroup);
        field->setObjectName(name);
        // Text that does not parse to a coordinate is then committed as an unset corner instead of
        // being put back to the old value.
        field->setAcceptUndefined(true);
        field->enableGo();
        auto *button = new QToolButton(m_manualGroup);
        button->setObjectName(name);
        button->setText(tr("Use current position"));
        grid->addWidget(new QLabel(tr(cornerLabels[i]), m_manualGroup), i, 0);
        grid->addWidget(field, i, 1);
        grid->addWidget(button, i, 2);
        *fields[i] = field;
        // goToField is a static function borrowed from another view; this object serves only as
        // the context that ends the connection when it is destroyed.
        connect(field, &CoordinateField::go, this, &AxisCalibrationView::goToField);
        connect(field, &CoordinateField::changed, this,
                [this, name](const Coordinate &value) { setCornerFromField(name, value); });
        // The name is captured by value because the loop variable is gone by the time the button
        // is clicked.
        connect(button, &QToolButton::clicked, this, [this, name] { setCornerFromRobot(name); });
    }
    m_rotation = new QLabel(m_manualGroup);
    m_rotation->setObjectName(QStringLiteral("rotation"));
    grid->addWidget(new QLabel(tr("Rotation angle:"), m_manualGroup), 3, 0);
    grid->addWidget(m_rotation, 3, 1);
    grid->setColumnStretch(3, 100);
    layout->addWidget(m_manualGroup);
    // The check box starts unchecked and toggled fires only on a change, so the first hidden state
    // has to be set by hand.
    m_manualGroup->setVisible(false);

    // editingFinished comes once at the end of an entry and not from setValue, so typing gives at
    // most one undo step and the setValue calls in refresh cannot store anything.
    for (QDoubleSpinBox *box : {m_xDistance, m_yDistance, m_retract})
        connect(box, &QDoubleSpinBox::editingFinished, this,
                [this, box] { storeParameter(box->objectName(), box->value()); });
    for (QSpinBox *box : {m_xSamples, m_ySamples})
        connect(box, &QSpinBox::editingFinished, this,
                [this, box] { storeParameter(box->objectName(), box->value()); });
    connect(m_manual, &QCheckBox::toggled, m_manualGroup, &QWidget::setVisible);
    connect(calibrate, &QPushButton::clicked, this, &SurfaceCalibrationView::calibrateCant);
    connect(reset, &QPushButton::clicked, this, &SurfaceCalibrationView::resetCalibration);
    // Changes made elsewhere reach the panel through this signal; resetCalibration also depends on
    // it, as it does not call refresh itself.
    if (m_calibration)
        connect(m_calibration, &SurfaceCalibration::changed, this, &SurfaceCalibrationView::refresh);
    if (m_hardware)
        connect(m_hardware, &Hardware::changed, this, &SurfaceCalibrationView::refresh);

    // Has to stay last, since refresh uses the boxes, graphs, labels and corner fields without
    // testing them for null.
    refresh();
}

SurfaceCalibrationView::~SurfaceCalibrationView() = default;

// Copies the calibration into the widgets without writing to it, so it can run after any change.
// Without a calibration it disables the whole panel and leaves the shown values alone.
void SurfaceCalibrationView::refresh()
{
    SurfaceCalibration *calibration = m_calibration;
    if (!calibration) {
        setEnabled(false);
        return;
    }
    // The fallbacks here and in the four reads below must equal the defaults in storeParameter, or
    // leaving an untouched box could count as an edit.
    const double xDistance = calibration->property(QStringLiteral("x_distance"), 10000.0).toDouble();
    const double yDistance = calibration->property(QStringLiteral("y_distance"), 10000.0).toDouble();
    const double retract = calibration->property(QStringLiteral("retract_distance"), 200.0).toDouble();
    const int xSamples = calibration->property(QStringLiteral("x_samples"), 5).toInt();
    const int ySamples = calibration->property(QStringLiteral("y_samples"), 5).toInt();

    // CoordinateField::setValue does not emit changed, so mirroring the corners does not come back
    // through setCornerFromField.
    m_ul->setValue(calibration->ul());
    m_ur->setValue(calibration->ur());
    m_ll->setValue(calibration->ll());

    Robot *robot = m_hardware ? m_hardware->robot() : nullptr;
    if (robot && robot->hasPlatenBounds()) {
        const BoundingBox platen = robot->platenBounds();
        // The ranges are set before the values because a spin box clamps setValue to its current
        // range. The std::max keeps the upper bound from falling below the lower one: a platen
        // extent of 60 still gives 100 to 100.
        m_xDistance->setRange(100, std::max(100.0, platen.max.x - platen.min.x));
        m_yDistance->setRange(100, std::max(100.0, platen.max.y - platen.min.y));
    }
    // Half the distance as step gives ticks at the start, middle and end: 0, 5000 and 10000 for
    // the default distance.
    m_graphs[0]->xAxis()->setRange(0, xDistance, xDistance / 2);
    m_graphs[1]->xAxis()->setRange(0, yDistance, yDistance / 2);

    m_xDistance->setValue(xDistance);
    m_yDistance->setValue(yDistance);
    m_retract->setValue(retract);
    m_xSamples->setValue(xSamples);
    m_ySamples->setValue(ySamples);

    // The stored angle is in radians; 0.01, for example, is shown as 0.572958°.
    m_rotation->setText(QString::number(calibration->rotation() * 180.0 / M_PI, 'g', 6) + QChar(0x00B0));
    const Coordinate slope = calibration->slope();
    m_slopeLabels[0]->setText(QString::number(slope.x, 'g', 6));
    m_slopeLabels[1]->setText(QString::number(slope.y, 'g', 6));
    m_graphs[0]->update();
    m_graphs[1]->update();
}

// Pushes a command only when the value differs from the stored one, or from the default if none is
// stored, which keeps empty steps off the undo history.
void SurfaceCalibrationView::storeParameter(const QString &name, const QVariant &value)
{
    if (!m_calibration)
        return;
    // Leaving a box untouched (editingFinished on focus out) is no edit, even while the
    // parameter still stands at its default and has never been stored.
    const QVariant defaults[] = {10000.0, 10000.0, 200.0, 5, 5};
    // Runs parallel to defaults: the position found here picks the default there, so both lists
    // must keep the same order and length.
    const QStringList names = {QStringLiteral("x_distance"), QStringLiteral("y_distance"),
                               QStringLiteral("retract_distance"), QStringLiteral("x_samples"),
                               QStringLiteral("y_samples")};
    const int index = names.indexOf(name);
    const QVariant current = m_calibration->property(name, index >= 0 ? defaults[index] : QVariant());
    // Comparing as doubles serves both the distances and the integer sample counts.
    if (current.toDouble() != value.toDouble())
        MainWindow::pushCommand(new SetPropertyCommand(m_calibration, name, value));
    refresh();
}

void SurfaceCalibrationView::setCornerFromField(const QString &name, const Coordinate &value)
{
    setCorner(name, value);
}

// Takes the position the robot reports at the moment of the click; without a robot the corner
// stays as it is.
void SurfaceCalibrationView::setCornerFromRobot(const QString &name)
{
    Robot *robot = m_hardware ? m_hardware->robot() : nullptr;
    if (!robot)
        return;
    setCorner(name, robot->readPosition());
}

// Stores one corner and the slope that follows from all three. The macro joins both commands, so a
// single undo takes back the corner together with its slope.
void SurfaceCalibrationView::setCorner(const QString &name, const Coordinate &value)
{
    SurfaceCalibration *calibration = m_calibration;
    if (!calibration)
        return;
    MainWindow::beginMacro(tr("Set Manual Calibration Point"));
    MainWindow::pushCommand(new SetPropertyCommand(calibration, name, value.toVariant()));
    // Reads the corners back from the calibration, so it has to come after the push above, which
    // must already have applied the new corner; computed earlier, the slope would belong to the
    // old one.
    const Coordinate slope = cornerSlope(calibration->ul(), calibration->ur(), calibration->ll());
    MainWindow::pushCommand(new SetPropertyCommand(calibration, QStringLiteral("slope"), slope.toVariant()));
    MainWindow::endMacro();
    refresh();
}

// Four commands in one macro, undone as one step. The corners get a default-constructed
// Coordinate, while the slope gets an explicit zero. The stored distances, sample counts and
// plotted points are not touched.
void SurfaceCalibrationView::resetCalibration()
{
    if (!m_calibration)
        return;
    MainWindow::beginMacro(tr("Reset Surface Cant Calibration"));
    for (const char *name : {"ul", "ur", "ll"})
        MainWindow::pushCommand(
            new SetPropertyCommand(m_calibration, QString::fromLatin1(name), Coordinate().toVariant()));
    MainWindow::pushCommand(
        new SetPropertyCommand(m_calibration, QStringLiteral("slope"), Coordinate(0, 0, 0).toVariant()));
    MainWindow::endMacro();
}

// Empties the series but leaves the height axes as wide as earlier points made them.
void SurfaceCalibrationView::clearPlots()
{
    for (int i = 0; i < 2; ++i) {
        m_series[i]->clear();
        m_graphs[i]->update();
    }
}

void SurfaceCalibrationView::plotPoint(int pass, double distance, double height)
{
    // Any pass other than 0 goes to the Y graph.
    GraphWidget *graph = m_graphs[pass == 0 ? 0 : 1];
    m_series[pass == 0 ? 0 : 1]->addPoint(distance, height);
    GraphAxis *axis = graph->yAxis();
    // The limits only ever grow. A height of 95.7 raises a maximum of 80 to 100; a height of -130
    // is negated, rounded up to 140 and negated again, so the minimum moves down to -140.
    if (height > axis->maximum())
        axis->setMaximum(upToTwenty(height));
    else if (height < axis->minimum())
        axis->setMinimum(-upToTwenty(-height));
    // Changing a limit does not move the ticks, so they are laid out again from the limits now in
    // force, 20 apart.
    axis->setTicks(axis->minimum(), axis->maximum(), 20);
    graph->update();
}

// Blocks until the procedure has ended, while its signals update the plots. The panel is refreshed
// before the outcome is reported, so the values behind the message box are current.
void SurfaceCalibrationView::calibrateCant()
{
    Robot *robot = m_hardware ? m_hardware->robot() : nullptr;
    // One long operation at a time: a click that arrives through a running one's event
    // processing is dropped.
    if (!robot || !m_calibration || ProgressView::isLongOperationRunning())
        return;

    SurfaceCantProcedure::Result result;
    {
        ProgressView progress(this, ProgressView::CancelButton | ProgressView::ProgressBar);
        progress.placeOver(this);
        progress.show();
        // Declared after the progress view and therefore destroyed before it, so the view given to
        // run() outlives the procedure.
        SurfaceCantProcedure procedure(m_calibration, this);
        // Connected before run(), which returns only with the final result. Old profiles are
        // cleared on started, not on the click, so they remain if the procedure ends without
        // emitting it.
        connect(&procedure, &SurfaceCantProcedure::started, this, [this] { clearPlots(); });
        connect(&procedure, &SurfaceCantProcedure::pointMeasured, this, &SurfaceCalibrationView::plotPoint);
        result = procedure.run(&progress);
        progress.close();
    }
    refresh();

    // The boxes come after the progress view has gone, so that no modal box stacks over it.
    switch (result) {
    case SurfaceCantProcedure::Completed:
        QMessageBox::information(this, Title, tr("Calibration completed."), QMessageBox::Ok);
        break;
    case SurfaceCantProcedure::SurfaceNotFound:
        // The search's real cause (no board, no dispenser, or no surface seen).
        QMessageBox::warning(this, Title, tr("Calibration aborted: %1").arg(MainWindow::surfaceFailureText()),
                             QMessageBox::Ok);
        break;
    case SurfaceCantProcedure::LeftPlaten:
        QMessageBox::warning(this, Title,
                             tr("Calibration aborted: a step would have moved the head out of the platen "
                                "area. Move the head or shorten the distances and try again."),
                             QMessageBox::Ok);
        break;
    case SurfaceCantProcedure::MotionTimeout:
        QMessageBox::warning(this, Title,
                             tr("Calibration aborted: an axis did not finish its move in time, and the "
                                "motors were stopped. The log names the axis."),
                             QMessageBox::Ok);
        break;
    // These two outcomes end without a message box.
    case SurfaceCantProcedure::Cancelled:
    case SurfaceCantProcedure::NoRobot:
        break;
    }
}
