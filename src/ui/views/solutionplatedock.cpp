/*
 * Shows one tab per solution plate and offers the A1, plate type and dispenser actions for them.
 * The tab index doubles as the plate index throughout. Edits to a plate are pushed as commands,
 * and the widgets are updated from the signals that follow: robotChanged(), plateChanged() and
 * tabChanged() all end in refresh(), which recomputes the A1 field and the enabled states. The
 * dispenser actions share runRoutine(), which runs one routine under a progress view and reports
 * its failure.
 */
#include "solutionplatedock.h"

#include "command.h"
#include "commandgroup.h"
#include "coordinatefield.h"
#include "dispensercontents.h"
#include "hardware.h"
#include "mainwindow.h"
#include "progress.h"
#include "progressview.h"
#include "project.h"
#include "robot.h"
#include "robotcommands.h"
#include "solution.h"
#include "solutionplate.h"
#include "solutionplateview.h"
#include "solutionroutines.h"
#include "wellposition.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {
// Null when there is no hardware or when it has no robot, so callers test a single pointer.
Robot *hardwareRobot()
{
    return Hardware::instance() ? Hardware::instance()->robot() : nullptr;
}

bool isSetXY(const Coordinate &c)
{
    return c.isSet() && std::isfinite(c.x) && std::isfinite(c.y);
}
} // namespace

SolutionPlateDock::SolutionPlateDock()
{
    setWindowTitle(tr("Solution Plates"));
    setObjectName(QStringLiteral("solutionPlates"));

    auto *content = new QWidget(this);
    auto *toolBar = new QToolBar(content);
    toolBar->setObjectName(QStringLiteral("solutionPlatesToolBar"));
    toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolBar->setIconSize(QSize(32, 32));

    m_setA1 = toolBar->addAction(QIcon(QStringLiteral(":Well 1A")), tr("Set A1 Well"));
    m_setA1->setObjectName(QStringLiteral("setA1Well"));
    m_setA1->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
    toolBar->addSeparator();
    m_reload = toolBar->addAction(QIcon(QStringLiteral(":Reload")), tr("Reload"));
    m_reload->setObjectName(QStringLiteral("reload"));
    m_empty = toolBar->addAction(QIcon(QStringLiteral(":Empty")), tr("Empty"));
    m_empty->setObjectName(QStringLiteral("empty"));
    m_rinse = toolBar->addAction(QIcon(QStringLiteral(":Rinse")), tr("Rinse"));
    m_rinse->setObjectName(QStringLiteral("rinse"));
    toolBar->addSeparator();

    m_type = new QComboBox(toolBar);
    m_type->setObjectName(QStringLiteral("plateType"));
    // The item positions double as plate type values in syncPlateType() and plateTypeChosen(), so
    // the order here must match SolutionPlate's type values.
    m_type->addItems(
        {SolutionPlate::typeName(SolutionPlate::Well96), SolutionPlate::typeName(SolutionPlate::Well384)});
    toolBar->addWidget(m_type);

    auto *a1Box = new QWidget(toolBar);
    auto *a1Layout = new QHBoxLayout(a1Box);
    a1Layout->setContentsMargins(0, 0, 0, 0);
    a1Layout->addWidget(new QLabel(tr("A1"), a1Box));
    m_a1 = new CoordinateField(a1Box);
    m_a1->setObjectName(QStringLiteral("a1"));
    // Display only: the value is set by refresh(), and a new A1 is taken through setA1().
    m_a1->setReadOnly(true);
    m_a1->setUndefinedText(tr("A1 not set"));
    a1Layout->addWidget(m_a1);
    m_goToA1 = new QToolButton(a1Box);
    m_goToA1->setObjectName(QStringLiteral("goToA1"));
    m_goToA1->setIcon(QIcon(QStringLiteral(":goTo")));
    m_goToA1->setToolTip(tr("Go to A1"));
    m_goToA1->setIconSize(QSize(16, 16));
    m_goToA1->setFixedSize(16, 16);
    a1Layout->addWidget(m_goToA1);
    toolBar->addWidget(a1Box);

    m_tabs = new QTabWidget(content);
    m_tabs->setObjectName(QStringLiteral("plateTabs"));
    Project *project = Project::instance();
    const QList<SolutionPlate *> plates = project ? project->plates() : QList<SolutionPlate *>();
    // Tabs are added in list order, so tab i holds plate i. Titles and object names count from 1:
    // plate 0 is "Plate 1" and plateView1.
    for (int i = 0; i < plates.size(); ++i) {
        auto *view = new SolutionPlateView(m_tabs);
        view->setObjectName(QStringLiteral("plateView%1").arg(i + 1));
        view->setPlate(plates.at(i), i);
        m_views << view;
        m_tabs->addTab(view, tr("Plate %1").arg(i + 1));
        // The plate is captured instead of its index, and plateChanged() looks the index up when
        // the signal arrives.
        connect(plates.at(i), &PropertyObject::propertyChanged, this,
                [this, plate = plates.at(i)] { plateChanged(plate); });
    }

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolBar, 0, Qt::AlignLeft);
    layout->addWidget(m_tabs, 1);
    setWidget(content);

    if (Hardware *hardware = Hardware::instance())
        connect(hardware, &Hardware::changed, this, &SolutionPlateDock::robotChanged);
    if (project)
        connect(project, &Project::solutionSelected, this, &SolutionPlateDock::refresh);
    // Connected after the tabs and the type box are filled. Filling them changes their current
    // index, which would otherwise run the slots too early and could push a plate type command.
    connect(m_tabs, &QTabWidget::currentChanged, this, &SolutionPlateDock::tabChanged);
    connect(m_type, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SolutionPlateDock::plateTypeChosen);
    connect(m_setA1, &QAction::triggered, this, &SolutionPlateDock::setA1);
    connect(m_goToA1, &QToolButton::clicked, this, &SolutionPlateDock::goToA1);
    // Through DispenserContents: a paused print resumes with what the routine left in the
    // dispenser.
    connect(m_reload, &QAction::triggered, this,
            [this] { runRoutine(tr("Reload"), tr("Reloading..."), DispenserContents::reload); });
    connect(m_empty, &QAction::triggered, this,
            [this] { runRoutine(tr("Empty"), tr("Emptying..."), DispenserContents::empty); });
    connect(m_rinse, &QAction::triggered, this,
            [this] { runRoutine(tr("Rinse"), tr("Rinsing..."), DispenserContents::rinse); });

    if (m_tabs->count() > 0)
        m_tabs->setCurrentIndex(0);
    // The first tab became current when it was added, so setCurrentIndex(0) emits nothing and the
    // type box has to be synced by hand. robotChanged() then does the first refresh().
    syncPlateType();
    robotChanged();
}

SolutionPlateView *SolutionPlateDock::plateView(int index) const
{
    // value() returns null for an index out of range, including the -1 that plateChanged() passes
    // for a plate the project does not list.
    return m_views.value(index);
}

SolutionPlate *SolutionPlateDock::currentPlate() const
{
    Project *project = Project::instance();
    return project ? project->plate(m_tabs->currentIndex()) : nullptr;
}

void SolutionPlateDock::robotChanged()
{
    Robot *robot = hardwareRobot();
    // The hardware can announce a change that keeps the same robot. The comparison avoids a second
    // a1Changed connection, while refresh() below still runs.
    if (robot != m_robot) {
        // Does nothing on the first call, when no connection has been made yet.
        disconnect(m_a1Connection);
        m_robot = robot;
        if (robot)
            m_a1Connection = connect(robot, &Robot::a1Changed, this, &SolutionPlateDock::refresh);
    }
    refresh();
}

void SolutionPlateDock::refresh()
{
    Robot *robot = hardwareRobot();
    // Without a robot the whole dock is disabled, so the buttons below need only their own
    // conditions.
    setEnabled(robot != nullptr);
    const int plate = m_tabs->currentIndex();
    // The zero offset asks for the plate's first well, A1. With no robot, or no tab (index -1),
    // the field gets a default Coordinate instead.
    const Coordinate a1 = robot && plate >= 0 ? wellPosition(plate, Coordinate(0, 0, 0)) : Coordinate();
    m_a1->setValue(a1);
    // goToA1() pushes the field's value without testing it, so this is what keeps an unset A1 from
    // becoming a move.
    m_goToA1->setEnabled(isSetXY(a1));
    Project *project = Project::instance();
    const bool selected = project && project->selectedSolution();
    m_reload->setEnabled(selected);
    m_empty->setEnabled(selected);
    m_rinse->setEnabled(selected);
}

void SolutionPlateDock::syncPlateType()
{
    SolutionPlate *plate = currentPlate();
    // Without the blocker, switching from a 96-well tab to a 384-well one would look like the
    // operator choosing a type, and plateTypeChosen() would push a command for it.
    const QSignalBlocker blocker(m_type);
    m_type->setCurrentIndex(plate ? plate->type() : 0);
}

void SolutionPlateDock::tabChanged()
{
    syncPlateType();
    refresh();
}

void SolutionPlateDock::plateChanged(SolutionPlate *plate)
{
    Project *project = Project::instance();
    const int index = project ? project->plateIndex(plate) : -1;
    // Syncs the type box to the current tab's plate, which need not be the one that changed. The
    // view found below is the changed plate's own.
    syncPlateType();
    if (SolutionPlateView *view = plateView(index))
        view->setPlate(plate, index);
    refresh();
}

void SolutionPlateDock::setA1()
{
    Robot *robot = hardwareRobot();
    const int plate = m_tabs->currentIndex();
    if (!robot || plate < 0)
        return;
    // Takes the robot's present position as A1, so the stage must already stand at that well. It
    // is read once and handed to the command as a fixed coordinate.
    const Coordinate position = robot->readPosition();
    pushCommandGroup(tr("Set A1 for Plate %1").arg(plate + 1), {new SetA1Command(plate, position)});
}

void SolutionPlateDock::goToA1()
{
    MainWindow::pushCommand(new GoToCoordinateCommand(m_a1->value(), true));
}

void SolutionPlateDock::plateTypeChosen(int type)
{
    SolutionPlate *plate = currentPlate();
    // A combo box reports -1 when it has no current item, which is no plate type.
    if (!plate || type < 0)
        return;
    pushCommandGroup(tr("Set Plate Type"), {new SetPropertyCommand(plate, QStringLiteral("type"), type)});
}

void SolutionPlateDock::runRoutine(const QString &title, const QString &text,
                                   const std::function<bool(const Solution *, Progress *)> &routine)
{
    Project *project = Project::instance();
    // One long operation at a time: a shortcut may reach the dock while another one runs.
    if (!project || !project->selectedSolution() || !hardwareRobot() || MainWindow::isLongOperationRunning())
        return;
    // The name is copied now because the failure message is built after the routine has run, when
    // the solution may no longer exist. The QPointer turns null in that case.
    const QPointer<Solution> solution = project->selectedSolution();
    const QString name = solution->property(QStringLiteral("name")).toString();
    bool ok = false;
    bool cancelled = false;
    // Drops the error of an earlier run, so a reason read below belongs to this one.
    clearSolutionRoutineError();
    {
        // The inner block destroys the progress view before a message box can open, so cancelled()
        // has to be read inside it.
        ProgressView progress(this, ProgressView::CancelButton | ProgressView::ProgressBar);
        progress.setText(text);
        progress.show();
        ok = routine(solution, &progress);
        cancelled = progress.cancelled();
    }
    // A cancel is the operator's own doing; any other failure leaves liquid (or solvent) where
    // the operator does not expect it, so it is not left to the log alone.
    if (!ok && !cancelled) {
        QString message = tr("%1 failed for %2.").arg(title, name);
        // The reason is optional: without one the message is the single line naming the action and
        // the solution, otherwise the reason follows on a second line.
        const QString reason = lastSolutionRoutineError();
        if (!reason.isEmpty())
            message += QLatin1Char('\n') + reason;
        QMessageBox::warning(this, title, message, QMessageBox::Ok);
    }
}
