/*
 * Builds a dialog whose editors carry their configuration key as object name, so that loading and
 * saving need no separate table. The constructor fills the editors from the configuration and
 * collects them in m_editors; accept walks that list and writes the values back. Cancel goes to
 * reject and leaves the configuration untouched.
 */
#include "prefsdialog.h"

#include "config.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

PrefsDialog::PrefsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Preferences"));
    Config *config = Config::instance();
    // Without a configuration the fallback is returned. Its default is an invalid QVariant, which
    // reads as false or 0, so the dialog still opens.
    auto read = [config](const QString &key, const QVariant &fallback = QVariant()) {
        return config ? config->value(key, fallback) : fallback;
    };

    auto *layout = new QVBoxLayout(this);
    // Label and configuration key of each checkbox. A further switch needs just a line here, since
    // the loop below creates, loads and registers it.
    const QList<QPair<QString, QString>> switches = {
        {tr("Open Lumitra on start"), QStringLiteral("lumitra/launch")},
        {tr("Allow multiple open patterns"), QStringLiteral("pattern/allowMultiple")},
        {tr("Close pattern after printing"), QStringLiteral("pattern/closeAfterPrint")},
    };
    for (const auto &entry : switches) {
        auto *box = new QCheckBox(entry.first, this);
        box->setObjectName(entry.second);
        box->setChecked(read(entry.second).toBool());
        layout->addWidget(box);
        m_editors << box;
    }

    auto *autoSave = new QSpinBox(this);
    autoSave->setObjectName(QStringLiteral("project/autoSave"));
    // The range must be set before the value: a new spin box stops at 99, so a stored 600 would
    // show as 99 and be saved as that.
    autoSave->setRange(0, 360000);
    autoSave->setSuffix(tr("seconds"));
    autoSave->setValue(read(autoSave->objectName()).toInt());

    // An unset port (0) shows as the lowest allowed one, so OK stores a port the server can
    // open without privileges.
    auto *remotePort = new QSpinBox(this);
    remotePort->setObjectName(QStringLiteral("remotePort"));
    remotePort->setRange(MinimumRemotePort, 65535);
    remotePort->setValue(read(remotePort->objectName()).toInt());

    auto *fontSize = new QSpinBox(this);
    fontSize->setObjectName(QStringLiteral("fontSize"));
    fontSize->setRange(10, 20);
    // Sizes outside 10 to 20 are clamped by the spin box, so a stored 30 shows as 20 and OK writes
    // 20.
    fontSize->setValue(read(fontSize->objectName(), 12).toInt());

    auto *form = new QFormLayout;
    form->addRow(tr("Auto save interval"), autoSave);
    form->addRow(tr("Remote port"), remotePort);
    form->addRow(tr("Font size"), fontSize);
    layout->addLayout(form);
    // An editor missing from this list would show its setting but never save it.
    m_editors << autoSave << remotePort << fontSize;

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &PrefsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PrefsDialog::reject);
    layout->addWidget(buttons);
}

PrefsDialog::~PrefsDialog() = default;

void PrefsDialog::accept()
{
    Config *config = Config::instance();
    if (config) {
        // Values are written even when unchanged. An editor that is neither a spin box nor a
        // checkbox is passed over silently, so a new kind needs its own branch.
        for (QWidget *editor : qAsConst(m_editors)) {
            if (auto *spin = qobject_cast<QSpinBox *>(editor))
                config->setValue(spin->objectName(), spin->value());
            else if (auto *box = qobject_cast<QCheckBox *>(editor))
                config->setValue(box->objectName(), box->isChecked());
        }
        config->sync();
    }
    QDialog::accept();
}
