/*
 * Edits the dispenser's voltages, frequencies and burst durations, and fires single bursts by
 * hand. An edit goes through pushProperty as a SetPropertyCommand; the dispenser's propertyChanged
 * signal runs refresh, which writes the stored values back into the controls without pushing
 * again. Each editing control's object name is also the name of the property it changes, so the
 * two must stay equal. hardwareChanged moves m_dispenser and its connections along with the
 * hardware, and bursts block under a progress view.
 */
#include "dispensercontrolsview.h"

#include "command.h"
#include "dispenser.h"
#include "electronics.h"
#include "hardware.h"
#include "mainwindow.h"
#include "progressview.h"
#include "rangecontrol.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
// A frequency property is edited in kHz and stored in Hz.
bool isFrequency(const QString &name)
{
    // Goes by the end of the name, case included: "sprayingFrequency" matches, "sprayingVoltage"
    // does not. A new frequency control whose name ends otherwise would have its kHz stored as Hz.
    return name.endsWith(QLatin1String("Frequency"));
}

QHBoxLayout *burstRow(QWidget *parent, QPushButton *button, QDoubleSpinBox *box)
{
    // Created without a parent; the form layout takes it over when the row is added.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    row->addWidget(new QLabel(QObject::tr("for"), parent));
    row->addWidget(box);
    row->addWidget(new QLabel(QObject::tr("seconds"), parent));
    return row;
}
} // namespace

DispenserControlsView::DispenserControlsView(QWidget *parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);

    m_dispensingVoltage =
        newRangeControl(QStringLiteral("dispensingVoltage"), 0, 20, QStringLiteral(" V"), tr("Strength"));
    m_sprayingVoltage =
        newRangeControl(QStringLiteral("sprayingVoltage"), 0, 20, QStringLiteral(" V"), tr("Strength"));
    // The limits are in kHz, as shown, not in the property's Hz: 200 to 600 here means 200000 to
    // 600000 in the dispenser.
    m_dispensingFrequency =
        newRangeControl(QStringLiteral("dispensingFrequency"), 200, 600, QStringLiteral(" kHz"), QString());
    m_sprayingFrequency =
        newRangeControl(QStringLiteral("sprayingFrequency"), 200, 600, QStringLiteral(" kHz"), QString());
    m_dispensingDuration = newDurationBox(QStringLiteral("dispensingDuration"));
    m_sprayingDuration = newDurationBox(QStringLiteral("sprayingDuration"));
    m_dispense = new QPushButton(tr("Manually Dispense"), content);
    m_dispense->setObjectName(QStringLiteral("manualDispense"));
    m_spray = new QPushButton(tr("Manually Spray"), content);
    m_spray->setObjectName(QStringLiteral("manualSpray"));
    connect(m_dispense, &QPushButton::clicked, this, &DispenserControlsView::manuallyDispense);
    connect(m_spray, &QPushButton::clicked, this, &DispenserControlsView::manuallySpray);

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(tr("Dispensing:"), m_dispensingVoltage);
    form->addRow(burstRow(content, m_dispense, m_dispensingDuration));
    form->addRow(tr("Spraying:"), m_sprayingVoltage);
    form->addRow(burstRow(content, m_spray, m_sprayingDuration));
    layout->addLayout(form);

    auto *advanced = new QGroupBox(tr("Advanced"), content);
    auto *advancedLayout = new QVBoxLayout(advanced);
    auto *infoRow = new QHBoxLayout;
    m_frequencyInfo = new QLabel(advanced);
    m_frequencyInfo->setObjectName(QStringLiteral("currentFrequency"));
    m_voltageInfo = new QLabel(advanced);
    m_voltageInfo->setObjectName(QStringLiteral("currentVoltage"));
    infoRow->addWidget(m_frequencyInfo);
    infoRow->addStretch();
    infoRow->addWidget(m_voltageInfo);
    advancedLayout->addLayout(infoRow);
    auto *frequencies = new QFormLayout;
    frequencies->addRow(tr("Dispensing frequency"), m_dispensingFrequency);
    frequencies->addRow(tr("Spraying frequency"), m_sprayingFrequency);
    advancedLayout->addLayout(frequencies);
    layout->addWidget(advanced);
    layout->addStretch();

    // The scroll area resizes its content, so the width follows the viewport while this height
    // stays fixed: a low viewport scrolls instead of squeezing the controls. It has to come after
    // the last row, since the hint counts only what has been added.
    content->setFixedHeight(content->sizeHint().height());
    setWidget(content);

    if (Hardware *hardware = Hardware::instance())
        connect(hardware, &Hardware::changed, this, &DispenserControlsView::hardwareChanged);
    // Run once by hand to pick up a dispenser that already exists. Without hardware it leaves the
    // panel disabled.
    hardwareChanged();
}

DispenserControlsView::~DispenserControlsView() = default;

Dispenser *DispenserControlsView::dispenser() const
{
    return m_dispenser;
}

RangeControl *DispenserControlsView::newRangeControl(const QString &name, double minimum, double maximum,
                                                     const QString &suffix, const QString &title)
{
    auto *control = new RangeControl(this);
    control->setObjectName(name);
    control->setRange(minimum, maximum);
    control->setSuffix(suffix);
    control->setTitle(title);
    // Only a final value pushes a command, so the intermediate values of an adjustment do not each
    // become one. The property name is read from the control at that moment, and the unit is
    // converted by it: 350 kHz is pushed as 350000, while 12 V stays 12.
    connect(control, &RangeControl::finalValue, this, [this, control](double v) {
        const QString property = control->objectName();
        pushProperty(property, isFrequency(property) ? v * 1000 : v);
    });
    return control;
}

QDoubleSpinBox *DispenserControlsView::newDurationBox(const QString &name)
{
    auto *box = new QDoubleSpinBox(this);
    box->setObjectName(name);
    box->setDecimals(1);
    box->setRange(0, 999999);
    // Committed when the operator has finished (Return, leaving the box, or an arrow step),
    // not at every keystroke: typing 12.5 is one change, not three.
    box->setKeyboardTracking(false);
    // The box shows seconds and the property is set to the same number, so no conversion is needed
    // here.
    connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            [this, box](double seconds) { pushProperty(box->objectName(), seconds); });
    return box;
}

void DispenserControlsView::pushProperty(const QString &name, double value)
{
    // Covers a board without a dispenser as well as a dispenser destroyed since the last hardware
    // change: the edit is dropped.
    if (!m_dispenser)
        return;
    MainWindow::pushCommand(new SetPropertyCommand(m_dispenser, name, value, QString()));
}

void DispenserControlsView::hardwareChanged()
{
    // Drops all connections from the old dispenser to this view, property changes and monitor
    // stops alike. Otherwise a hardware change that keeps the same dispenser would leave doubled
    // connections, and one monitor stop would open two message boxes.
    if (m_dispenser)
        disconnect(m_dispenser, nullptr, this, nullptr);
    Hardware *hardware = Hardware::instance();
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    m_dispenser = electronics ? electronics->dispenser() : nullptr;
    if (m_dispenser) {
        connect(m_dispenser, &PropertyObject::propertyChanged, this, &DispenserControlsView::refresh);
        connect(m_dispenser, &Dispenser::monitorStopped, this, &DispenserControlsView::monitorStopped);
    }
    // Needed without a dispenser too, since refresh is what disables the panel then.
    refresh();
}

void DispenserControlsView::refresh()
{
    Hardware *hardware = Hardware::instance();
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    if (!electronics) {
        setEnabled(false);
        return;
    }
    // With a board but no dispenser the panel is disabled like without a board, and the controls
    // keep the values they last showed.
    setEnabled(m_dispenser != nullptr);
    if (!m_dispenser)
        return;

    // setValue never emits a final value, and the boxes are blocked: showing the dispenser's
    // values never pushes a command.
    m_dispensingVoltage->setValue(m_dispenser->dispensingVoltage());
    m_sprayingVoltage->setValue(m_dispenser->sprayingVoltage());
    // Reverses the conversion made when an edit is pushed: a stored 350000 Hz is shown as 350 kHz.
    m_dispensingFrequency->setValue(m_dispenser->dispensingFrequency() / 1000);
    m_sprayingFrequency->setValue(m_dispenser->sprayingFrequency() / 1000);
    {
        // The blockers last only to the end of this block, so the operator's next edit in either
        // box is reported again.
        const QSignalBlocker a(m_dispensingDuration);
        const QSignalBlocker b(m_sprayingDuration);
        m_dispensingDuration->setValue(m_dispenser->dispensingDuration());
        m_sprayingDuration->setValue(m_dispenser->sprayingDuration());
    }
    // One decimal, in kHz: 412340 Hz reads "412.3 kHz". Both labels show the dispensing settings,
    // not the spraying ones.
    m_frequencyInfo->setText(
        tr("Current dispenser frequency: %1 kHz").arg(m_dispenser->dispensingFrequency() / 1000, 0, 'f', 1));
    m_voltageInfo->setText(
        tr("Current dispenser voltage: %1 V").arg(m_dispenser->dispensingVoltage(), 0, 'f', 1));
}

bool DispenserControlsView::manuallyDispense()
{
    return burst(false);
}

bool DispenserControlsView::manuallySpray()
{
    return burst(true);
}

// Returns false when the burst is refused, otherwise what the electronics reports. The values come
// from the dispenser's properties, not from the controls, so an entry that is not yet committed
// has no effect on the burst.
bool DispenserControlsView::burst(bool spray)
{
    // One long operation at a time: a click that reaches us from the event processing of a
    // running print or calibration is dropped.
    if (!m_dispenser || !m_dispenser->electronics() || ProgressView::isLongOperationRunning())
        return false;
    QPointer<Electronics> electronics = m_dispenser->electronics();
    // Unlike a calibration, a burst offers a cancel button; the progress view is handed to the
    // electronics together with the settings. It is a local, so it exists only for the length of
    // this call.
    ProgressView progress(this, ProgressView::CancelButton | ProgressView::ProgressBar);
    progress.setText(spray ? tr("Spraying...") : tr("Dispensing..."));
    progress.placeOver(this);
    progress.show();
    bool ok;
    if (spray)
        ok = electronics->spray(m_dispenser->sprayingDuration(), m_dispenser->sprayingFrequency(),
                                m_dispenser->sprayingVoltage(), &progress, 20000);
    else
        ok = electronics->dispense(m_dispenser->dispensingDuration(), m_dispenser->dispensingFrequency(),
                                   m_dispenser->dispensingVoltage(), &progress);
    progress.close();
    return ok;
}

void DispenserControlsView::monitorStopped(const QString &message)
{
    // The monitor stops from a timer tick, possibly inside a print: a box that does not block
    // lets the operation that is running go on.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Dispenser"), message, QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("monitorStoppedMessage"));
    // No code waits for the box or keeps a pointer to it, so it deletes itself when closed, or
    // goes with its parent window if that is destroyed first.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
