#include "prefsdialog.h"

#include "config.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

PrefsDialog::PrefsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Preferences"));
    Config *config = Config::instance();
    auto read = [config](const QString &key, const QVariant &fallback = QVariant()) {
        return config ? config->value(key, fallback) : fallback;
    };

    auto *layout = new QVBoxLayout(this);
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
    autoSave->setRange(0, 360000);
    autoSave->setSuffix(tr(" seconds"));
    autoSave->setValue(read(autoSave->objectName()).toInt());

    // The stored port as the server reads it: 0 (or none) lets the system choose a free one.
    auto *remotePort = new QSpinBox(this);
    remotePort->setObjectName(QStringLiteral("remotePort"));
    remotePort->setRange(0, 65535);
    remotePort->setSpecialValueText(tr("any free port"));
    remotePort->setValue(read(remotePort->objectName()).toInt());

    auto *fontSize = new QSpinBox(this);
    fontSize->setObjectName(QStringLiteral("fontSize"));
    // Start-up stores the platform's own size on first run, which may be below 10: it is shown
    // as it is, not as the nearest size the box would otherwise allow.
    const int storedFont = read(fontSize->objectName(), 12).toInt();
    fontSize->setRange(storedFont > 0 ? std::min(10, storedFont) : 10, 20);
    fontSize->setValue(storedFont);

    // The font and the server are set up once, at start-up: the operator must not wait for a
    // change that comes only with the next start.
    auto atNextStart = [this](QWidget *editor) {
        auto *row = new QHBoxLayout;
        row->addWidget(editor);
        auto *note = new QLabel(tr("takes effect at the next start"), this);
        note->setObjectName(editor->objectName() + QStringLiteral("/note"));
        note->setEnabled(false);
        row->addWidget(note);
        return row;
    };
    auto *form = new QFormLayout;
    form->addRow(tr("Auto save interval"), autoSave);
    form->addRow(tr("Remote port"), atNextStart(remotePort));
    form->addRow(tr("Font size"), atNextStart(fontSize));
    layout->addLayout(form);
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
