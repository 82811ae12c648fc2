/*
 * Draws a plate's wells from the project's solutions and turns mouse input into commands.
 * Painting, hit testing and cellRect() start from grid(), worked out afresh for the current size
 * and font, so a well is clicked where it is drawn. Occupancy is not kept here: the project is
 * asked each time, and its signals just schedule a repaint. The state held is the plate, its index
 * and the hovered well.
 */
#include "solutionplateview.h"

#include "command.h"
#include "commandgroup.h"
#include "mainwindow.h"
#include "project.h"
#include "projectcommands.h"
#include "robotcommands.h"
#include "solution.h"
#include "solutionplate.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStatusTipEvent>

#include <cmath>

namespace {
// Unsets the solution's custom coordinate; null when it holds none (nothing to undo).
Command *clearCoordinate(Solution *solution)
{
    if (!solution->coordinate().isSet())
        return nullptr;
    return new SetPropertyCommand(solution, QStringLiteral("coordinate"), Coordinate().toVariant());
}
} // namespace

SolutionPlateView::SolutionPlateView(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, Qt reports moves only while a button is held, and the hover outline and
    // status tip would not follow the pointer.
    setMouseTracking(true);
    if (Project *project = Project::instance()) {
        connect(project, &Project::solutionChanged, this, qOverload<>(&QWidget::update));
        connect(project, &Project::solutionSelected, this, qOverload<>(&QWidget::update));
        // Added and removed solutions (and loads) change what the wells hold too.
        connect(project, &Project::changed, this, qOverload<>(&QWidget::update));
    }
}

SolutionPlate *SolutionPlateView::plate() const
{
    return m_plate;
}

void SolutionPlateView::setPlate(SolutionPlate *plate, int index)
{
    m_plate = plate;
    m_plateIndex = index;
    // The hovered well belonged to the plate shown before and may lie outside the new one; the
    // next mouse move sets it again.
    m_hovered = Coordinate();
    update();
}

const SolutionPlate *SolutionPlateView::shownPlate() const
{
    if (m_plate)
        return m_plate;
    Project *project = Project::instance();
    return project ? project->plate(0) : nullptr;
}

QSize SolutionPlateView::sizeHint() const
{
    return QSize(240, 320);
}

// Fits square cells into the widget, with the plate's rows across its width and its columns down
// its height. For 8 rows, 12 columns, 240 x 320 pixels, a font height of 16 and a label width of
// 18, the height allows (320 - 16 - 4) / 12 = 25 and the width (240 - 18) / 8 = 27.75, so the cell
// is 25. The cells take 200 x 300, and centring puts their left edge at 11 and their top at 16.
SolutionPlateView::Grid SolutionPlateView::grid() const
{
    Grid g;
    const SolutionPlate *plate = shownPlate();
    if (!plate || plate->rows() <= 0 || plate->columns() <= 0)
        return g;
    g.rows = plate->rows();
    g.columns = plate->columns();
    const QFontMetricsF metrics(font());
    g.fontHeight = fontMetrics().height();
    g.labelWidth = 2 * metrics.horizontalAdvance(QLatin1Char('0')) + m_right;
    const double w = width();
    const double h = height();
    g.cell =
        std::min((h - m_top - g.fontHeight - m_bottom) / g.columns, (w - g.labelWidth - m_left) / g.rows);
    // A widget too small for its labels gives a zero or negative size. Callers test for cell 0
    // before they divide by it or draw.
    if (!(g.cell > 0)) {
        g.cell = 0;
        return g;
    }
    g.rect = QRectF(m_left, m_top + g.fontHeight, g.rows * g.cell, g.columns * g.cell);
    g.rect.translate((w - (m_left + g.rows * g.cell + g.labelWidth)) / 2,
                     (h - (m_top + g.fontHeight + g.columns * g.cell + m_bottom)) / 2);
    return g;
}

Coordinate SolutionPlateView::wellAt(const QPoint &point) const
{
    const Grid g = grid();
    if (g.cell <= 0)
        return Coordinate();
    const double x = point.x() - g.rect.left();
    const double y = point.y() - g.rect.top();
    // Half-open, so the far edges belong to no cell.
    if (x < 0 || y < 0 || x >= g.rect.width() || y >= g.rect.height())
        return Coordinate();
    // Row 0 is the rightmost strip, so the index counts back from the left. With 8 rows and cells
    // of 25 pixels, a point 189 right of the grid's left edge and 54 below its top is in strip 7
    // and column 2, thus row 0, column 2: A3.
    const int row = g.rows - 1 - int(std::floor(x / g.cell));
    const int column = int(std::floor(y / g.cell));
    // Rounding in the division could still reach one past the last cell.
    if (row < 0 || row >= g.rows || column < 0 || column >= g.columns)
        return Coordinate();
    return Coordinate(row, column, 0);
}

QRectF SolutionPlateView::cellRect(const Coordinate &well) const
{
    const Grid g = grid();
    if (g.cell <= 0 || !well.isSet() || well.x < 0 || well.x >= g.rows || well.y < 0 || well.y >= g.columns)
        return QRectF();
    return QRectF(g.rect.right() - (well.x + 1) * g.cell, g.rect.top() + well.y * g.cell, g.cell, g.cell);
}

void SolutionPlateView::paintEvent(QPaintEvent *)
{
    const Grid g = grid();
    if (g.cell <= 0)
        return;
    Project *project = Project::instance();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Below 16 pixels a cell scales its text and outlines down with it: a cell of 8 halves both.
    const double m = g.cell < 16 ? g.cell / 16 : 1;
    QFont f = font();
    // A font set in pixels reports a point size of -1 and has to be scaled by its pixel size, kept
    // at 1 or more because Qt rejects 0.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * m);
    else
        f.setPixelSize(std::max(1, int(f.pixelSize() * m)));
    painter.setFont(f);

    painter.setPen(palette().color(QPalette::Text));
    for (int r = 0; r < g.rows; ++r) {
        // Just above the column of cells the letter names.
        const QRectF box(g.rect.right() - (r + 1) * g.cell, g.rect.top() - g.fontHeight, g.cell,
                         g.fontHeight);
        painter.drawText(box, Qt::AlignCenter, QString(QChar('A' + r)));
    }
    for (int k = 0; k < g.columns; ++k) {
        const QRectF box(g.rect.right(), g.rect.top() + k * g.cell, g.labelWidth - m_right, g.cell);
        painter.drawText(box, Qt::AlignCenter, QString::number(k + 1));
    }

    const Solution *selected = project ? project->selectedSolution() : nullptr;
    for (int r = 0; r < g.rows; ++r) {
        for (int k = 0; k < g.columns; ++k) {
            const Coordinate well(r, k, 0);
            const Solution *occupant = nullptr;
            if (project) {
                // If two solutions name the same well, the first in the project's list gives the
                // colour, and the thick outline shows only when that one is selected.
                for (const Solution *solution : project->solutions()) {
                    if (solution->plate() == m_plateIndex && solution->well() == well) {
                        occupant = solution;
                        break;
                    }
                }
            }
            double width = 2 * m;
            if (occupant && occupant == selected)
                width *= 2;
            const QColor outline =
                well == m_hovered ? palette().color(QPalette::Highlight) : palette().color(QPalette::Text);
            painter.setPen(QPen(outline, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.setBrush(occupant ? QBrush(occupant->color()) : QBrush(Qt::NoBrush));
            const QRectF cell(g.rect.right() - (r + 1) * g.cell, g.rect.top() + k * g.cell, g.cell, g.cell);
            // The inset leaves room for the outline, which is centred on the circle's edge: the
            // selected well's 4 pixel pen reaches 2 pixels out, just to the cell's border.
            painter.drawEllipse(cell.adjusted(2, 2, -2, -2));
        }
    }
}

void SolutionPlateView::mousePressEvent(QMouseEvent *event)
{
    Project *project = Project::instance();
    if (event->button() != Qt::LeftButton || !project) {
        QWidget::mousePressEvent(event);
        return;
    }
    const Coordinate well = wellAt(event->pos());
    // Control must be the only modifier; Control with Shift counts as a plain press.
    const bool control = event->modifiers() == Qt::ControlModifier;
    if (!well.isSet()) {
        // Beside the grid: a plain press deselects, Control adds nothing.
        if (!control)
            MainWindow::pushCommand(new SelectSolutionCommand(nullptr));
        return;
    }
    Solution *occupant = project->solutionAt(m_plateIndex, well);
    if (!control) {
        MainWindow::pushCommand(new SelectSolutionCommand(occupant));
    } else if (occupant) {
        pushCommandGroup(tr("Set Solution Well"),
                         {new SetPropertyCommand(occupant, QStringLiteral("well"), well.toVariant()),
                          clearCoordinate(occupant)});
    } else {
        Solution *solution = project->createSolution();
        // Placed directly rather than by commands, since the solution is not in the project yet;
        // the macro then holds just the adding and the selecting, undone as one step.
        solution->setPlate(m_plateIndex);
        solution->setWell(well);
        MainWindow::beginMacro(tr("Add Solution"));
        MainWindow::pushCommand(new AddSolutionCommand(solution));
        MainWindow::pushCommand(new SelectSolutionCommand(solution));
        MainWindow::endMacro();
    }
}

// Qt delivers the first press of a double-click to mousePressEvent() as usual. The base handler is
// not called here, since it would pass the second press on to mousePressEvent() too and act on the
// well again.
void SolutionPlateView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Coordinate well = wellAt(event->pos());
    if (well.isSet())
        MainWindow::pushCommand(new GoToWellCommand(m_plateIndex, well));
}

void SolutionPlateView::mouseMoveEvent(QMouseEvent *event)
{
    const Coordinate well = wellAt(event->pos());
    if (well == m_hovered)
        return;
    m_hovered = well;
    update();
    if (!well.isSet())
        return;
    QString text = SolutionPlate::wellName(well);
    Project *project = Project::instance();
    if (const Solution *occupant = project ? project->solutionAt(m_plateIndex, well) : nullptr)
        text += QStringLiteral(":") + occupant->name();
    QStatusTipEvent tip(text);
    QCoreApplication::sendEvent(this, &tip);
}

void SolutionPlateView::leaveEvent(QEvent *event)
{
    // No move event follows once the pointer is outside, so the highlight would stay.
    if (m_hovered.isSet()) {
        m_hovered = Coordinate();
        update();
    }
    QWidget::leaveEvent(event);
}

void SolutionPlateView::contextMenuEvent(QContextMenuEvent *event)
{
    Project *project = Project::instance();
    const Coordinate well = wellAt(event->pos());
    if (!project || !well.isSet() || project->solutions().isEmpty())
        return;
    const Solution *occupant = project->solutionAt(m_plateIndex, well);
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("wellMenu"));
    // Guarded pointers, since a solution can be destroyed while the menu is open. Each action
    // carries its place in this list, 0 for the first.
    QList<QPointer<Solution>> solutions;
    for (Solution *solution : project->solutions()) {
        QPixmap swatch(16, 16);
        swatch.fill(solution->color().isValid() ? solution->color() : QColor(Qt::transparent));
        QAction *action = menu.addAction(QIcon(swatch), solution->name());
        action->setCheckable(true);
        action->setChecked(solution == occupant);
        action->setData(solutions.size());
        solutions << solution;
    }
    // Taken from the menu's own signal, so a choice made any way (mouse, keys) counts.
    const QAction *chosen = nullptr;
    connect(&menu, &QMenu::triggered, &menu, [&chosen](QAction *action) { chosen = action; });
    menu.exec(event->globalPos());
    // The menu ran an event loop: the solution may be gone, the view re-pointed.
    Solution *solution = chosen ? solutions.value(chosen->data().toInt()).data() : nullptr;
    if (!solution)
        return;
    // A solution placed in a well is addressed by the well again, not by an old custom
    // coordinate that would send the robot elsewhere.
    pushCommandGroup(tr("Set Solution Well"),
                     {new SetPropertyCommand(solution, QStringLiteral("plate"), m_plateIndex),
                      new SetPropertyCommand(solution, QStringLiteral("well"), well.toVariant()),
                      clearCoordinate(solution)});
}
