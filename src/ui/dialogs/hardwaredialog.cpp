/*
 * Shows the state of the hardware as text read once while the dialog is built, and lets the
 * operator pick the robot model for the "product" setting. The constructor fills the rows and the
 * list; later changes of the hardware don't reach an open dialog. Accepting stores the data held
 * by the selected entry, not its visible text, and leaves the running hardware alone. The status
 * rows are found again by their label, which doubles as object name.
 */
#include "hardwaredialog.h"

#include "config.h"
#include "electronics.h"
#include "hardware.h"
#include "humiditysensor.h"
#include "pump.h"
#include "relaycontrol.h"
#include "robot.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <memory>

HardwareDialog::HardwareDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Hardware"));
    auto *layout = new QVBoxLayout(this);

    Hardware *hardware = Hardware::instance();
    // Without a hardware aggregate each part stays null, and the rows below then show their "not
    // found" or "disconnected" text.
    Robot *robot = hardware ? hardware->robot() : nullptr;
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    HumiditySensor *sensor = hardware ? hardware->humiditySensor() : nullptr;
    PumpControl *pump = hardware ? hardware->pump() : nullptr;
    RelayControl *relay = hardware ? hardware->relay() : nullptr;

    QString relayText;
    // The connection is tested first, so a mode is shown just for a relay that answers; a
    // connected relay in a mode other than 1 or 2 reads CONNECTED.
    if (!relay || !relay->isConnected())
        relayText = tr("DISCONNECTED");
    else if (hardware->relayMode() == 1)
        relayText = QStringLiteral("HUMIDITY");
    else if (hardware->relayMode() == 2)
        relayText = QStringLiteral("CURING");
    else
        relayText = QStringLiteral("CONNECTED");

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFormAlignment(Qt::AlignLeft);
    auto row = [this, form](const QString &label, const QString &value) {
        auto *field = new QLabel(value, this);
        // rowValue looks the field up by this name, so it needs the same translated text, colon
        // included.
        field->setObjectName(label);
        form->addRow(label, field);
    };
    row(tr("Robot:"), robot ? robot->objectName() : tr("NOT FOUND"));
    row(tr("Electronics:"),
        electronics && electronics->type() != 0 ? electronics->version() : tr("NOT FOUND"));
    row(tr("Humidity Sensor:"), sensor && sensor->isConnected() ? tr("CONNECTED") : tr("DISCONNECTED"));
    row(tr("Pump Control:"), pump && pump->isConnected() ? tr("CONNECTED") : tr("DISCONNECTED"));
    row(tr("Relay Control:"), relayText);
    layout->addLayout(form);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("models"));
    const QString product =
        Config::instance() ? Config::instance()->value(QStringLiteral("product")).toString() : QString();
    for (const QString &name : Robot::models()) {
        // A probe only asks whether the model may be offered; it is never connected.
        std::unique_ptr<Robot> probe(Robot::create(name));
        // The probe is deleted at the end of each round, also when the model is skipped here.
        if (!probe || !probe->isAvailable())
            continue;
        auto *item = new QListWidgetItem(name, m_list);
        item->setData(Qt::UserRole, name);
        if (name == product)
            m_list->setCurrentItem(item);
    }
    // This entry carries no UserRole data, so accept reads an empty string from it and stores that
    // as the product.
    new QListWidgetItem(noRobotText(), m_list);
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
    layout->addWidget(m_list);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &HardwareDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &HardwareDialog::reject);
    layout->addWidget(buttons);
}

HardwareDialog::~HardwareDialog() = default;

QString HardwareDialog::noRobotText()
{
    return tr("(no robot)");
}

void HardwareDialog::accept()
{
    // With nothing selected the stored product stays as it was, and the dialog still closes as
    // accepted.
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    if (selected.size() == 1 && Config::instance())
        Config::instance()->setValue(QStringLiteral("product"),
                                     selected.first()->data(Qt::UserRole).toString());
    QDialog::accept();
}

QString HardwareDialog::rowValue(const QString &label) const
{
    auto *field = findChild<QLabel *>(label);
    return field ? field->text() : QString();
}

bool HardwareDialog::selectEntry(const QString &text)
{
    const QList<QListWidgetItem *> items = m_list->findItems(text, Qt::MatchExactly);
    if (items.isEmpty())
        return false;
    m_list->setCurrentItem(items.first());
    items.first()->setSelected(true);
    return true;
}
