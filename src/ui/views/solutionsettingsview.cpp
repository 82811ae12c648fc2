/*
 * Shows the selected solution in a form and writes edits back as commands. Data goes two ways:
 * refresh() copies the solution into the widgets, and the widgets' signals call setProperty() or
 * push a command group. The two must not feed each other, so refresh() blocks the spin boxes'
 * signals, and the other editors use signals that setting a value from code does not emit. The
 * solution is looked up from the project at each use, not stored. It is placed by a well or by a
 * custom coordinate, and wellEdited() and usePosition() clear one when they set the other.
 */
#include "solutionsettingsview.h"

#include "colorcontrol.h"
#include "command.h"
#include "commandgroup.h"
#include "coordinatefield.h"
#include "hardware.h"
#include "mainwindow.h"
#include "project.h"
#include "robot.h"
#include "solution.h"
#include "solutionplate.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

namespace {
// The name is also the solution's property name: the constructor's handler reads it back with
// objectName() to know what to set. Times run up to 600 seconds in steps of 0.1.
QDoubleSpinBox *timeBox(const QString &name, double minimum, QWidget *parent)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(minimum, 600);
    box->setDecimals(1);
    box->setSingleStep(0.1);
    return box;
}

// Without the blocker a refresh would itself push a command, and the box can change what it is
// given: with one decimal a stored 2.34 becomes 2.3, which would overwrite the solution's value.
void showValue(QDoubleSpinBox *box, double value)
{
    const QSignalBlocker blocker(box);
    box->setValue(value);
}
} // namespace

SolutionSettingsView::SolutionSettingsView(QWidget *parent)
    : QScrollArea(parent)
{
    auto *content = new QWidget;
    auto *grid = new QGridLayout(content);
    int row = 0;

    m_name = new QLineEdit(content);
    m_name->setObjectName(QStringLiteral("name"));
    m_color = new ColorControl(content);
    m_color->setObjectName(QStringLiteral("color"));
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(new QLabel(tr("Color:"), content));
    nameRow->addWidget(m_color);
    grid->addWidget(new QLabel(tr("Name"), content), row, 0);
    grid->addLayout(nameRow, row++, 1, 1, 2);

    m_plate = new QComboBox(content);
    m_plate->setObjectName(QStringLiteral("plate"));
    grid->addWidget(new QLabel(tr("Plate"), content), row, 0);
    grid->addWidget(m_plate, row++, 1);

    m_well = new QLineEdit(content);
    m_well->setObjectName(QStringLiteral("well"));
    grid->addWidget(new QLabel(tr("Well"), content), row, 0);
    grid->addWidget(m_well, row++, 1);

    m_coordinate = new CoordinateField(content);
    m_coordinate->setObjectName(QStringLiteral("coordinate"));
    m_coordinate->setReadOnly(true);
    m_usePosition = new QToolButton(content);
    m_usePosition->setObjectName(QStringLiteral("usePosition"));
    m_usePosition->setText(QString(QChar(0x21E6)));
    m_usePosition->setToolTip(tr("Use current robot position"));
    grid->addWidget(new QLabel(tr("Coordinate"), content), row, 0);
    grid->addWidget(m_coordinate, row, 1);
    grid->addWidget(m_usePosition, row++, 2);

    m_drawDistance = new QLineEdit(content);
    m_drawDistance->setObjectName(QStringLiteral("draw_distance"));
    auto *validator = new QDoubleValidator(m_drawDistance);
    validator->setDecimals(0);
    m_drawDistance->setValidator(validator);
    m_drawUnits = new QComboBox(content);
    m_drawUnits->setObjectName(QStringLiteral("draw_units"));
    // The order is the stored value: the index goes straight into draw_units and back, and
    // refresh() takes 0 as having no distance.
    m_drawUnits->addItems({tr("Unlimited"), tr("Microns"), tr("Droplets")});
    grid->addWidget(new QLabel(tr("Draw distance"), content), row, 0);
    grid->addWidget(m_drawDistance, row, 1);
    grid->addWidget(m_drawUnits, row++, 2);

    m_reloadTime = timeBox(QStringLiteral("reload_time"), 1, content);
    m_emptyTime = timeBox(QStringLiteral("empty_time"), 1, content);
    m_mixTime = timeBox(QStringLiteral("mix_time"), 0, content);
    const QList<QPair<QString, QDoubleSpinBox *>> times = {
        {tr("Reload time"), m_reloadTime}, {tr("Empty time"), m_emptyTime}, {tr("Mix time"), m_mixTime}};
    for (const auto &time : times) {
        grid->addWidget(new QLabel(time.first, content), row, 0);
        grid->addWidget(time.second, row, 1);
        grid->addWidget(new QLabel(tr("seconds"), content), row++, 2);
    }

    m_wasteWell = new QComboBox(content);
    m_wasteWell->setObjectName(QStringLiteral("waste_well"));
    grid->addWidget(new QLabel(tr("Waste well"), content), row, 0);
    grid->addWidget(m_wasteWell, row++, 1);
    m_rinseWell = new QComboBox(content);
    m_rinseWell->setObjectName(QStringLiteral("rinse_well"));
    grid->addWidget(new QLabel(tr("Rinse well"), content), row, 0);
    grid->addWidget(m_rinseWell, row++, 1);

    m_rinseCycles = new QSpinBox(content);
    m_rinseCycles->setObjectName(QStringLiteral("rinse_cycles"));
    m_rinseCycles->setRange(1, 10);
    grid->addWidget(new QLabel(tr("Rinse Cycles"), content), row, 0);
    grid->addWidget(m_rinseCycles, row++, 1);
    grid->setRowStretch(row, 1);

    // Fixed at the full height of the rows just laid out, so a low view scrolls instead of
    // squeezing them, while the width follows the viewport.
    content->setFixedHeight(content->sizeHint().height());
    setWidget(content);
    setWidgetResizable(true);

    refresh();

    connect(m_name, &QLineEdit::editingFinished, this, [this] {
        if (solution())
            setProperty(QStringLiteral("name"), m_name->text());
    });
    connect(m_color, &QAbstractButton::clicked, this, &SolutionSettingsView::chooseColor);
    // activated comes only from a choice by the user, not from setCurrentIndex(), so refresh()
    // needs no blocker for the combo boxes.
    connect(m_plate, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { setProperty(QStringLiteral("plate"), index); });
    connect(m_well, &QLineEdit::editingFinished, this, &SolutionSettingsView::wellEdited);
    connect(m_usePosition, &QToolButton::clicked, this, &SolutionSettingsView::usePosition);
    connect(m_drawDistance, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        // Plain notation first, then the view's locale: with an English locale 1,500 fails the
        // first and reads as 1500 in the second. Text that neither can read is stored as 0.
        double value = m_drawDistance->text().toDouble(&ok);
        if (!ok)
            value = locale().toDouble(m_drawDistance->text(), &ok);
        setProperty(QStringLiteral("draw_distance"), ok ? value : 0.0);
    });
    connect(m_drawUnits, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { setProperty(QStringLiteral("draw_units"), index); });
    for (QDoubleSpinBox *box : {m_reloadTime, m_emptyTime, m_mixTime}) {
        // Comes with steps and typing alike, not just when the edit ends.
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
                [this, box](double value) { setProperty(box->objectName(), value); });
    }
    connect(m_rinseCycles, qOverload<int>(&QSpinBox::valueChanged), this,
            [this](int value) { setProperty(QStringLiteral("rinse_cycles"), value); });
    for (QComboBox *combo : {m_wasteWell, m_rinseWell}) {
        connect(combo, qOverload<int>(&QComboBox::activated), this, [this, combo](int index) {
            // The entry holds a solution id, not a position; the property is named by the combo's
            // object name.
            setProperty(combo->objectName(), combo->itemData(index).toInt());
        });
    }

    if (Project *project = Project::instance()) {
        connect(project, &Project::solutionSelected, this, &SolutionSettingsView::refresh);
        connect(project, &Project::solutionAdded, this, &SolutionSettingsView::refresh);
        connect(project, &Project::solutionRemoved, this, &SolutionSettingsView::refresh);
        connect(project, &Project::solutionChanged, this, &SolutionSettingsView::refresh);
        // Plate entries show the plate type, so a change there has to rebuild them.
        connect(project, &Project::plateChanged, this, &SolutionSettingsView::refresh);
    }
}

QSize SolutionSettingsView::sizeHint() const
{
    return QSize(200, 400);
}

Solution *SolutionSettingsView::solution() const
{
    return Project::instance() ? Project::instance()->selectedSolution() : nullptr;
}

// Hides QObject::setProperty(): the value goes to the selected solution as a command, not to this
// widget. Without a selection nothing happens.
void SolutionSettingsView::setProperty(const QString &name, const QVariant &value)
{
    if (Solution *s = solution())
        MainWindow::pushCommand(new SetPropertyCommand(s, name, value));
}

void SolutionSettingsView::refresh()
{
    Solution *s = solution();
    setEnabled(s != nullptr);
    if (!s) {
        m_name->clear();
        m_well->clear();
        m_drawDistance->clear();
        m_plate->clear();
        m_drawUnits->setCurrentIndex(0);
        m_wasteWell->setCurrentIndex(0);
        m_rinseWell->setCurrentIndex(0);
        return;
    }
    m_name->setText(s->name());
    refreshPlacement();

    const int units = s->property(QStringLiteral("draw_units")).toInt();
    m_drawUnits->setCurrentIndex(units);
    // Unlimited has no distance to edit, so the field is emptied and locked; the stored distance
    // is left untouched.
    if (units != 0) {
        m_drawDistance->setText(
            QString::number(s->property(QStringLiteral("draw_distance")).toDouble(), 'g', 6));
        m_drawDistance->setEnabled(true);
    } else {
        m_drawDistance->clear();
        m_drawDistance->setEnabled(false);
    }

    showValue(m_reloadTime, s->property(QStringLiteral("reload_time")).toDouble());
    showValue(m_emptyTime, s->property(QStringLiteral("empty_time")).toDouble());
    showValue(m_mixTime, s->property(QStringLiteral("mix_time")).toDouble());
    {
        const QSignalBlocker blocker(m_rinseCycles);
        m_rinseCycles->setValue(s->property(QStringLiteral("rinse_cycles")).toInt());
    }

    refreshWellCombo(m_wasteWell, s->wasteWell());
    refreshWellCombo(m_rinseWell, s->rinseWell());
    m_color->setColor(s->color());
}

// Needs a selected solution, as refresh() ensures before calling. Returning to the own well is
// stored as the solution's own id, so that entry comes first and the loop skips the solution. For
// ids 3, 5, 8 with 5 selected the entries hold 5, 3, 8, and a selectedId of 8 picks index 2.
void SolutionSettingsView::refreshWellCombo(QComboBox *combo, int selectedId)
{
    Solution *s = solution();
    combo->clear();
    combo->addItem(tr("Return to Solution Well"), s->id());
    for (Solution *other : Project::instance()->solutions()) {
        if (other != s)
            combo->addItem(other->name(), other->id());
    }
    // An id that is not listed gives -1, which leaves the box blank.
    combo->setCurrentIndex(combo->findData(selectedId));
}

void SolutionSettingsView::refreshPlacement()
{
    Solution *s = solution();
    if (!s)
        return;
    Project *project = Project::instance();
    m_plate->clear();
    // Entries follow the project's plate order, so the index equals the stored plate; only the
    // text counts from 1.
    for (int i = 0; i < project->plates().size(); ++i)
        m_plate->addItem(QStringLiteral("%1 (%2)").arg(i + 1).arg(
            SolutionPlate::typeName(project->plates().at(i)->type())));
    m_plate->setCurrentIndex(s->plate());

    const Coordinate well = s->well();
    if (well.isSet()) {
        m_well->setText(SolutionPlate::wellName(well));
        m_coordinate->setValue(Coordinate());
        m_coordinate->clear();
    } else {
        m_well->clear();
        m_coordinate->setValue(s->coordinate());
    }
}

// Takes one letter and one or two digits and clamps them to the plate. With 8 rows and 12 columns,
// c5 gives row 2, column 4; Z99 gives 25 and 98, clamped to 7 and 11, thus H12; A0 gives column
// -1, clamped to 0, thus A1. Anything else, an empty text included, is dropped and the current
// placement shown again, so a well cannot be removed by clearing the field.
void SolutionSettingsView::wellEdited()
{
    Solution *s = solution();
    if (!s)
        return;
    static const QRegularExpression pattern(QStringLiteral("^([A-Za-z])(\\d{1,2})$"));
    const QRegularExpressionMatch match = pattern.match(m_well->text());
    const SolutionPlate *plate = Project::instance()->plate(s->plate());
    if (!match.hasMatch() || !plate) {
        refreshPlacement();
        return;
    }
    // A lowercase letter names the same row as its capital.
    const int row = qBound(0, match.captured(1).toUpper().at(0).unicode() - 'A', plate->rows() - 1);
    const int column = qBound(0, match.captured(2).toInt() - 1, plate->columns() - 1);
    pushCommandGroup(
        tr("Set Solution Well"),
        {s->coordinate().isSet()
             ? new SetPropertyCommand(s, QStringLiteral("coordinate"), Coordinate().toVariant())
             : nullptr,
         new SetPropertyCommand(s, QStringLiteral("well"), Coordinate(row, column, 0).toVariant())});
    // A text that names the well already held (a1 for A1) shows the well's own name again.
    refreshPlacement();
}

// The counterpart of wellEdited(): stores where the robot stands as the custom coordinate and
// drops the well, since a set well would hide it in refreshPlacement(). Without a selection or a
// robot nothing changes.
void SolutionSettingsView::usePosition()
{
    Solution *s = solution();
    Robot *robot = Hardware::instance() ? Hardware::instance()->robot() : nullptr;
    if (!s || !robot)
        return;
    const Coordinate position = robot->readPosition();
    pushCommandGroup(tr("Set Custom Solution Position"),
                     {s->well().isSet()
                          ? new SetPropertyCommand(s, QStringLiteral("well"), Coordinate().toVariant())
                          : nullptr,
                      new SetPropertyCommand(s, QStringLiteral("coordinate"), position.toVariant())});
}

void SolutionSettingsView::chooseColor()
{
    Solution *s = solution();
    if (!s)
        return;
    // Cancelling gives an invalid colour. After the dialog s is only compared, not dereferenced,
    // as the solution may be gone.
    const QColor color = QColorDialog::getColor(s->color(), this);
    // The dialog runs an event loop; the selection may have changed meanwhile.
    if (color.isValid() && solution() == s)
        setProperty(QStringLiteral("color"), color);
}
