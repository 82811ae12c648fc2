/*
 * Collects the options of one print, previews the resulting check-list and stores the choices when
 * accepted. The constructor builds the widgets, loads them from the settings and only then
 * connects the signals, so loading triggers no preview. Later changes restart a short timer, whose
 * timeout runs updatePreview: it copies the widgets into a PrintOptions, rebuilds the shared
 * PrintCheckList and shows its refusals. Print and Resume both end in accept, told apart by
 * m_resumeChosen; resume state comes from outside through setResumeAvailable and setResumeShift.
 */
#include "printdialog.h"

#include "axiscalibration.h"
#include "checklistview.h"
#include "config.h"
#include "coordinatefield.h"
#include "hardware.h"
#include "pattern.h"
#include "printchecklist.h"
#include "printoptions.h"
#include "robot.h"
#include "surfacecalibration.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// The defaults of keys never written; the printer falls back to the same values.
const Coordinate DefaultCuringSpeed(1000, 1000, 1000);
const Coordinate DefaultCuringOffset(0, 0, 1000);
constexpr int DefaultCuringDuration = 1000; // ms
constexpr int DefaultDispenseTime = 1000;   // ms
constexpr int DefaultRetractionHeight = 300;
constexpr int DefaultLayerThickness = 5;

// One check box: the key serves as settings key and object name, the text is translated when the
// box is made, and the default applies while the key has no value. The constructor and
// updatePreview address the boxes by their position in the table below, so inserting or moving a
// row means changing those indexes too.
struct CheckOption
{
    const char *key;
    const char *text;
    bool defaultValue;
};
// In the order of the options table; saved in this order too.
const CheckOption CheckBoxes[] = {
    {"print/useSurfaceCalibration", "Use Surface Calibration", false},
    {"print/useAxisCalibration", "Axis Cant Correction", false},
    {"print/findSurfacePerItem", "Find the surface at the start of each pattern item", false},
    {"print/emptyOnFinish", "Empty dispenser when finished", true},
    {"print/returnToStart", "Return to pattern start when finished", true},
    {"print/safeHeight", "Go to safe height when finished", true},
    {"print/optimize", "Optimize pattern layout for fastest printing", false},
    {"print/usePatternDropletTime", "Use droplet dispensing times from pattern", false},
    {"print/useResumeOffset", "Resume with offset adjustment", false},
};

QVariant setting(const QString &key, const QVariant &defaultValue)
{
    Config *config = Config::instance();
    return config ? config->value(key, defaultValue) : defaultValue;
}

// A stored value that doesn't convert to a number gives the default, while a stored 0 converts and
// is kept.
int intSetting(const char *key, int defaultValue)
{
    bool ok = false;
    const int value = setting(QLatin1String(key), defaultValue).toInt(&ok);
    return ok ? value : defaultValue;
}

// The default is applied twice: for a missing key by the settings lookup, and for a stored value
// that reads back as an unset Coordinate by the check here.
Coordinate coordinateSetting(const char *key, const Coordinate &defaultValue)
{
    const Coordinate value = Coordinate::fromVariant(setting(QLatin1String(key), defaultValue.toVariant()));
    return value.isSet() ? value : defaultValue;
}

// The range also limits what is loaded: with a maximum of 20000, a stored 25000 appears as 20000,
// and accepting the dialog writes 20000 back. Negative values become 0 in the same way.
QSpinBox *spinBox(const char *key, int maximum, const QString &suffix, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(key));
    box->setRange(0, maximum);
    box->setSuffix(suffix);
    return box;
}

// Null both without a hardware aggregate and without a robot in it; callers have to handle that.
Robot *hardwareRobot()
{
    Hardware *hardware = Hardware::instance();
    return hardware ? hardware->robot() : nullptr;
}
} // namespace

PrintDialog::PrintDialog(Pattern *pattern, QWidget *parent)
    : QDialog(parent)
    , m_pattern(pattern)
{
    setWindowTitle(tr("Print Pattern"));
    auto *columns = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    auto *modes = new QFormLayout;
    modes->setLabelAlignment(Qt::AlignLeft);
    m_dispenseMode = new QComboBox(this);
    m_dispenseMode->setObjectName(QStringLiteral("print/dispenseMode"));
    m_dispenseMode->addItems({tr("None"), tr("Dispense"), tr("Spray")});
    m_curingMode = new QComboBox(this);
    m_curingMode->setObjectName(QStringLiteral("print/curingMode"));
    m_curingMode->addItems({tr("None"), tr("Per Item"), tr("Per Layer"), tr("Per Pattern")});
    modes->addRow(tr("Dispense Mode"), m_dispenseMode);
    modes->addRow(tr("Curing Mode"), m_curingMode);
    left->addLayout(modes);

    m_curingForm = new QFormLayout;
    m_curingForm->setLabelAlignment(Qt::AlignLeft);
    m_curingSpeed = new CoordinateField(this);
    m_curingSpeed->setObjectName(QStringLiteral("print/curingSpeed"));
    m_curingOffset = new CoordinateField(this);
    m_curingOffset->setObjectName(QStringLiteral("print/curingOffset"));
    m_curingDuration = spinBox("print/curingDuration", 10000, QStringLiteral("ms"), this);
    m_curingForm->addRow(tr("Curing Speed"), m_curingSpeed);
    m_curingForm->addRow(tr("Curing Offset"), m_curingOffset);
    m_curingForm->addRow(tr("Curing Duration"), m_curingDuration);
    left->addLayout(m_curingForm);

    for (const CheckOption &option : CheckBoxes) {
        auto *box = new QCheckBox(tr(option.text), this);
        box->setObjectName(QLatin1String(option.key));
        left->addWidget(box);
        m_checkBoxes << box;
    }
    // Positions in the CheckBoxes table, counted from 0: 7 is the droplet time switch, 8 the
    // resume offset. Both need their own pointer because other widgets and methods act on them.
    m_usePatternDropletTime = m_checkBoxes.at(7);
    m_useResumeOffset = m_checkBoxes.at(8);
    m_useResumeOffset->setToolTip(
        tr("When resuming, apply the current dispenser offset from where the print left off."));
    // Under the adjustment's check box (the last of them): the shift it would apply.
    m_resumeShift = new QLabel(this);
    m_resumeShift->setObjectName(QStringLiteral("resumeShift"));
    m_resumeShift->setIndent(20);
    left->addWidget(m_resumeShift);

    auto *values = new QFormLayout;
    values->setLabelAlignment(Qt::AlignLeft);
    m_dispenseTime = spinBox("print/dispenseTime", 20000, QStringLiteral(" ms"), this);
    m_retractionHeight = spinBox("print/retractionHeight", 10000, QStringLiteral(" μm"), this);
    m_layerThickness = spinBox("print/layerThickness", 1000, QStringLiteral(" μm"), this);
    m_printVelocity = new CoordinateField(this);
    m_printVelocity->setObjectName(QStringLiteral("printingVelocity"));
    values->addRow(tr("Droplet dispensing time:"), m_dispenseTime);
    values->addRow(tr("Item retraction height:"), m_retractionHeight);
    values->addRow(tr("Layer thickness:"), m_layerThickness);
    values->addRow(tr("Print Velocity"), m_printVelocity);
    left->addLayout(values);

    m_warning = new QLabel(this);
    m_warning->setObjectName(QStringLiteral("warning"));
    QFont bold = m_warning->font();
    bold.setBold(true);
    m_warning->setFont(bold);
    m_warning->setWordWrap(true);
    left->addWidget(m_warning);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->setObjectName(QStringLiteral("buttons"));
    m_print = m_buttons->button(QDialogButtonBox::Ok);
    m_print->setText(tr("Print"));
    m_print->setObjectName(QStringLiteral("print"));
    m_print->setFocusPolicy(Qt::StrongFocus);
    m_print->setDefault(true);
    // With the accept role Resume emits accepted() just as Print does, so the role alone can't
    // tell which one was pressed; the clicked handler at the end of the constructor records that.
    m_resume = m_buttons->addButton(tr("Resume"), QDialogButtonBox::AcceptRole);
    m_resume->setObjectName(QStringLiteral("resume"));
    m_cancel = m_buttons->button(QDialogButtonBox::Cancel);
    left->addWidget(m_buttons);

    right->addWidget(new QLabel(tr("Check-list"), this));
    // The check list's refusal row is one line, cut at the column's width: the whole text here.
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("refusal"));
    m_refusal->setWordWrap(true);
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setFont(bold);
    QPalette red = m_refusal->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_refusal->setPalette(red);
    m_refusal->hide();
    right->addWidget(m_refusal);
    m_checkList = new CheckListView(this);
    m_checkList->setObjectName(QStringLiteral("checkList"));
    right->addWidget(m_checkList, 100);
    m_copy = new QPushButton(tr("Copy Check-List"), this);
    m_copy->setObjectName(QStringLiteral("copyCheckList"));
    right->addWidget(m_copy, 0, Qt::AlignRight);

    m_previewTimer = new QTimer(this);
    m_previewTimer->setObjectName(QStringLiteral("previewTimer"));
    // Single shot with a short interval: several changes in quick succession restart the same wait
    // and lead to one rebuild of the check-list.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(10);

    // Loading.
    for (int i = 0; i < m_checkBoxes.size(); ++i)
        m_checkBoxes[i]->setChecked(
            setting(QLatin1String(CheckBoxes[i].key), CheckBoxes[i].defaultValue).toBool());
    // The bounds are the first and last index of the three entries above: a stored 7 selects 2
    // (Spray) and a stored -1 selects 0 (None). The curing mode below has four entries, hence its
    // upper bound of 3.
    m_dispenseMode->setCurrentIndex(qBound(0, intSetting("print/dispenseMode", 0), 2));
    Hardware *hardware = Hardware::instance();
    // Mode 2 is the one the hardware dialog shows as CURING. In any other mode, or without
    // hardware, the combo is locked at None, and its disabled state later tells accept to leave
    // the stored mode alone.
    const bool curing = hardware && hardware->relayMode() == 2;
    m_curingMode->setEnabled(curing);
    if (curing) {
        m_curingMode->setCurrentIndex(qBound(0, intSetting("print/curingMode", 0), 3));
    } else {
        m_curingMode->setCurrentIndex(0);
        m_curingMode->setToolTip(tr("Curing relay not found"));
    }
    m_curingSpeed->setValue(coordinateSetting("print/curingSpeed", DefaultCuringSpeed));
    m_curingOffset->setValue(coordinateSetting("print/curingOffset", DefaultCuringOffset));
    m_curingDuration->setValue(intSetting("print/curingDuration", DefaultCuringDuration));
    // The combo's signal isn't connected yet, so the rows must be brought in line with the loaded
    // mode by hand. The same holds for the enabled state of the dispensing time below.
    setCuringRowsVisible(m_curingMode->currentIndex() != 0);
    m_dispenseTime->setValue(intSetting("print/dispenseTime", DefaultDispenseTime));
    m_dispenseTime->setEnabled(!m_usePatternDropletTime->isChecked());
    m_layerThickness->setValue(intSetting("print/layerThickness", DefaultLayerThickness));
    m_retractionHeight->setValue(intSetting("print/retractionHeight", DefaultRetractionHeight));
    // The robot's own value when it has one (its own map comes before the store), else the
    // setting, else the robot model's; unset without a robot.
    Robot *robot = hardwareRobot();
    const QVariant velocity = robot ? robot->property(QStringLiteral("printingVelocity"))
                                    : setting(QStringLiteral("printingVelocity"), QVariant());
    m_printVelocity->setValue(Coordinate::fromVariant(velocity));

    // The warning, once: the pattern against the calibrated surface.
    SurfaceCalibration *surface = SurfaceCalibration::instance();
    if (surface) {
        // Compared axis by axis, without regard to the surface's rotation: a canvas of 60000 by
        // 20000 on a surface of 50000 by 50000 gives the warning because of X alone. An equal size
        // passes, and an unset canvas, as with no pattern, gives no warning.
        const Coordinate size = surface->size();
        const Coordinate canvas = m_pattern ? m_pattern->canvasSize() : Coordinate();
        if (!size.isSet())
            m_warning->setText(tr("WARNING: Surface not defined"));
        else if (canvas.isSet() && (canvas.x > size.x || canvas.y > size.y))
            m_warning->setText(tr("WARNING: Pattern area larger than defined surface area"));
    }

    // A dialog starts without Resume until the caller offers it. This call also chooses the first
    // default button, so it has to come after the buttons and the refusal label exist.
    setResumeAvailable(false);

    // Reactions.
    for (QCheckBox *box : qAsConst(m_checkBoxes))
        connect(box, &QCheckBox::clicked, this, &PrintDialog::restartPreview);
    // clicked comes from the operator and not from setChecked, so code that sets a box must update
    // dependent widgets itself. The box has a second connection to restartPreview from the loop
    // above.
    connect(m_usePatternDropletTime, &QCheckBox::clicked, this,
            [this](bool checked) { m_dispenseTime->setEnabled(!checked); });
    connect(m_dispenseMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PrintDialog::restartPreview);
    // Unlike clicked, this signal is also emitted when code changes the index. The rows follow the
    // new mode at once, the check-list after the timer.
    connect(m_curingMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        setCuringRowsVisible(index != 0);
        restartPreview();
    });
    connect(m_dispenseTime, QOverload<int>::of(&QSpinBox::valueChanged), this, &PrintDialog::restartPreview);
    // The plan uses them as the print does.
    connect(m_layerThickness, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &PrintDialog::restartPreview);
    connect(m_retractionHeight, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &PrintDialog::restartPreview);
    connect(m_previewTimer, &QTimer::timeout, this, &PrintDialog::updatePreview);
    connect(m_copy, &QPushButton::clicked, this,
            [] { QApplication::clipboard()->setText(PrintCheckList::instance()->toText()); });
    // The box announces the button before it accepts, so the flag is set when accept runs.
    connect(m_buttons, &QDialogButtonBox::clicked, this,
            [this](QAbstractButton *button) { m_resumeChosen = button == m_resume; });
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PrintDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &PrintDialog::reject);

    // The first preview runs from the event loop, after the constructor has returned, so the
    // caller can still set the resume state before the check-list is built.
    m_previewTimer->start();
}

PrintDialog::~PrintDialog() = default;

// A form layout shows a field and its label as separate widgets, so hiding the field alone would
// leave the label standing. The values stay in the hidden fields and are still saved by accept.
void PrintDialog::setCuringRowsVisible(bool visible)
{
    for (QWidget *field : {static_cast<QWidget *>(m_curingSpeed), static_cast<QWidget *>(m_curingOffset),
                           static_cast<QWidget *>(m_curingDuration)}) {
        field->setVisible(visible);
        if (QWidget *label = m_curingForm->labelForField(field))
            label->setVisible(visible);
    }
}

// Starting a running timer begins its 10 ms anew: changes at 0, 4 and 8 ms give one preview at
// about 18 ms.
void PrintDialog::restartPreview()
{
    m_previewTimer->start();
}

// Chooses the button that Enter presses: Cancel while a refusal is shown, else Resume when
// offered, else Print. It only moves the default and disables nothing. Call it after each change
// of the refusal text or of Resume's visibility.
void PrintDialog::updateDefaultButton()
{
    // isVisibleTo asks whether the button would show together with the dialog. isVisible would be
    // false for as long as the dialog itself hasn't been shown, and Print would win over an
    // offered Resume.
    QPushButton *button = !m_refusal->text().isEmpty()  ? m_cancel
                          : m_resume->isVisibleTo(this) ? m_resume
                                                        : m_print;
    button->setDefault(true);
    for (QPushButton *other : {m_print, m_resume, m_cancel}) {
        if (other != button)
            other->setDefault(false);
    }
}

// Switches the Resume button, the offset box and the shift text together. Offering Resume clears
// the offset box, so a caller that wants it checked must do so afterwards.
void PrintDialog::setResumeAvailable(bool available)
{
    m_resume->setVisible(available);
    m_useResumeOffset->setVisible(available);
    m_resumeShift->setVisible(available);
    // Never offered checked: a jog, a homing or a routine at a well while paused would
    // otherwise move the rest of the print without the operator asking for it. (Hidden, the
    // box keeps the stored choice.)
    if (available)
        m_useResumeOffset->setChecked(false);
    updateDefaultButton();
}

// An unset shift locks and clears the box, because there is no offset to apply. A later known
// shift unlocks it but leaves it unchecked, so the operator has to choose it again.
void PrintDialog::setResumeShift(const Coordinate &shift)
{
    if (!shift.isSet()) {
        m_resumeShift->setText(tr("Shift: unknown (no robot position)"));
        m_useResumeOffset->setEnabled(false);
        m_useResumeOffset->setChecked(false);
        return;
    }
    m_useResumeOffset->setEnabled(true);
    // One decimal, X and Y only: a shift of (12.34, -5, 80) reads "Shift: X 12.3 μm, Y -5.0 μm",
    // and Z isn't mentioned.
    m_resumeShift->setText(tr("Shift: X %1 μm, Y %2 μm").arg(shift.x, 0, 'f', 1).arg(shift.y, 0, 'f', 1));
}

QString PrintDialog::resumeShiftText() const
{
    return m_resumeShift->text();
}

// While Resume isn't offered the hidden box may still hold the stored choice, so the answer has a
// meaning only for a print that is resumed.
bool PrintDialog::useResumeOffset() const
{
    return m_useResumeOffset->isChecked();
}

QString PrintDialog::warningText() const
{
    return m_warning->text();
}

// Rebuilds the check-list from the widgets as they stand, not from the stored settings, so the
// operator sees the effect of a choice before accepting it. Nothing is written to the settings
// here.
void PrintDialog::updatePreview()
{
    // Drops a pending timeout when the method is called directly, which would otherwise build the
    // same list a second time.
    m_previewTimer->stop();
    PrintOptions options;
    options.dispenseMode = m_dispenseMode->currentIndex();
    options.curingMode = m_curingMode->currentIndex();
    // The indexes are positions in the CheckBoxes table and don't follow the order of these
    // assignments; check each against the table when a row moves.
    options.emptyOnFinish = m_checkBoxes.at(3)->isChecked();
    options.returnToStart = m_checkBoxes.at(4)->isChecked();
    options.goToSafeHeight = m_checkBoxes.at(5)->isChecked();
    options.optimize = m_checkBoxes.at(6)->isChecked();
    options.useAxisCalibration = m_checkBoxes.at(1)->isChecked();
    options.useSurfaceCalibration = m_checkBoxes.at(0)->isChecked();
    options.layerThickness = m_layerThickness->value();
    options.retractionHeight = m_retractionHeight->value();
    AxisCalibration *axis = AxisCalibration::instance();
    // Without the correction, or without an axis calibration, the slopes are a set zero and not an
    // unset Coordinate, so they stand for no cant.
    options.cantSlopes = options.useAxisCalibration && axis ? axis->cant() : Coordinate(0, 0, 0);
    options.pattern = m_pattern;
    // Has to run before the steps are read below, and after all options are filled in.
    options.buildCheckList();

    QStringList refusals;
    // Only error rows of kind CheckNone count as refusals; errors of other kinds stay in the list
    // alone. Two such rows give two lines in the label, and none hides it.
    for (const CheckListStep &row : PrintCheckList::instance()->steps()) {
        if (row.kind == CheckNone && row.state == CheckListStep::Error)
            refusals << row.text;
    }
    m_refusal->setText(refusals.join(QLatin1Char('\n')));
    m_refusal->setVisible(!refusals.isEmpty());
    // The refusal text has just changed, and the default button depends on it: a new refusal moves
    // Enter to Cancel, a cleared one gives it back to Resume or Print.
    updateDefaultButton();
}

QString PrintDialog::refusalText() const
{
    return m_refusal->text();
}

// Stores the choices for Print and Resume alike, before the base class closes the dialog, so
// whoever waits for the result finds the new settings in place. Without a Config nothing is
// stored, robot velocity included, but the dialog is still accepted.
void PrintDialog::accept()
{
    Config *config = Config::instance();
    if (config) {
        for (int i = 0; i < m_checkBoxes.size(); ++i)
            config->setValue(QLatin1String(CheckBoxes[i].key), m_checkBoxes[i]->isChecked());
        config->setValue(QStringLiteral("print/dispenseTime"), m_dispenseTime->value());
        config->setValue(QStringLiteral("print/layerThickness"), m_layerThickness->value());
        config->setValue(QStringLiteral("print/retractionHeight"), m_retractionHeight->value());
        config->setValue(QStringLiteral("print/dispenseMode"), m_dispenseMode->currentIndex());
        // Without a curing relay the combo shows None for this print only; the operator's
        // stored mode stays for the next print with the relay.
        if (m_curingMode->isEnabled())
            config->setValue(QStringLiteral("print/curingMode"), m_curingMode->currentIndex());
        config->setValue(QStringLiteral("print/curingSpeed"), m_curingSpeed->value().toVariant());
        config->setValue(QStringLiteral("print/curingOffset"), m_curingOffset->value().toVariant());
        config->setValue(QStringLiteral("print/curingDuration"), m_curingDuration->value());
        // An unset velocity (no robot to take it from) is not written: it would hide the
        // model's own "printingVelocity" from every later print.
        const Coordinate velocity = m_printVelocity->value();
        if (velocity.isSet()) {
            // Through the robot's Config: the velocity belongs to this robot model alone.
            Robot *robot = hardwareRobot();
            // With a robot the value goes to that robot's own Config, without one to the root
            // Config, the same place the constructor reads it from in that case.
            Config *store = robot ? robot->config() : config;
            store->setValue(QStringLiteral("printingVelocity"), velocity.toVariant());
            // The robot's own map comes before the store; keep it in step when it holds one.
            if (robot && robot->properties().contains(QStringLiteral("printingVelocity")))
                robot->setProperty(QStringLiteral("printingVelocity"), velocity.toVariant());
        }
    }
    QDialog::accept();
}
