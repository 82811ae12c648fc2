/*
 * Each row's type is fixed by the value addRow() reads from the config, and that value is kept as
 * the baseline for OK. Values set by code, whether a default, the robot's position or an imported
 * member, reach an editor through setRowValue(), and accept() and exportSettings() read them back
 * through editorValue(). The config is only read until accept() pushes one command per changed
 * row. Reset, the position buttons and Import therefore change just what the dialog shows, and
 * Cancel drops it.
 */
#include "settingseditor.h"

#include "command.h"
#include "config.h"
#include "coordinate.h"
#include "coordinatefield.h"
#include "filecheck.h"
#include "hardware.h"
#include "mainwindow.h"
#include "robot.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cfloat>
#include <cmath>

namespace {
const QString FileFilter = QStringLiteral("Vellacor motor settings (*.json)");
// Enough for the fractions the model files use; the editor gives back the exact value of a
// row it did not change anyway.
constexpr int DoubleDecimals = 6;

// The kind of a row comes from initialValue, which is set once in addRow() and not changed later.
// The casts of row.editor in setRowValue() and editorValue() rely on it matching the widget
// created there.
bool isPositionRow(const SettingsEditor::Row &row)
{
    return row.initialValue.userType() == Coordinate::typeId();
}

bool isBoolRow(const SettingsEditor::Row &row)
{
    return row.initialValue.userType() == QMetaType::Bool;
}

bool isDoubleRow(const SettingsEditor::Row &row)
{
    return row.initialValue.userType() == QMetaType::Double;
}

// Equality in the row's own type: a number that came back from the store as text, or a
// Coordinate held as text, compares by its value.
bool sameValue(const SettingsEditor::Row &row, const QVariant &a, const QVariant &b)
{
    if (isPositionRow(row))
        return Coordinate::fromVariant(a) == Coordinate::fromVariant(b);
    if (isBoolRow(row))
        return a.toBool() == b.toBool();
    // An exact comparison without a tolerance: the text "0.1" equals 0.1, while 0.1 and 0.1000001
    // count as different and would be saved as a change.
    return a.toDouble() == b.toDouble();
}
} // namespace

// With a null config the dialog opens without rows, so the code that uses m_config for a row is
// not reached.
SettingsEditor::SettingsEditor(Config *config, QWidget *parent)
    : QDialog(parent)
    , m_config(config)
{
    setWindowTitle(tr("Settings Editor"));
    auto *layout = new QVBoxLayout(this);
    auto *gridWidget = new QWidget;
    auto *grid = new QGridLayout(gridWidget);
    grid->setColumnStretch(1, 100);

    if (m_config) {
        const QStringList locations = locationKeys();
        for (const QString &key : locations)
            addRow(key, grid);
        // The remaining keys follow in sorted order. Location keys already have their place above,
        // so they are skipped here and do not get a second row.
        QStringList keys = m_config->keys();
        std::sort(keys.begin(), keys.end());
        for (const QString &key : qAsConst(keys)) {
            if (!locations.contains(key))
                addRow(key, grid);
        }
    }

    // Runs after the last addRow(), because the size hint must cover every row. The scroll area
    // does not resize its widget by default, so the grid keeps the size given here.
    gridWidget->setFixedSize(gridWidget->sizeHint());
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("scrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(gridWidget);
    layout->addWidget(scroll);

    m_buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Reset, this);
    m_buttons->setObjectName(QStringLiteral("buttons"));
    m_buttons->button(QDialogButtonBox::Ok)->setFocusPolicy(Qt::StrongFocus);
    QPushButton *importButton = m_buttons->addButton(tr("Import..."), QDialogButtonBox::ActionRole);
    importButton->setObjectName(QStringLiteral("import"));
    QPushButton *exportButton = m_buttons->addButton(tr("Export..."), QDialogButtonBox::ActionRole);
    exportButton->setObjectName(QStringLiteral("export"));
    connect(m_buttons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this, &SettingsEditor::accept);
    connect(m_buttons->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
            &SettingsEditor::reject);
    // An empty key stands for all rows in resetRows().
    connect(m_buttons->button(QDialogButtonBox::Reset), &QPushButton::clicked, this,
            [this] { resetRows(QString()); });
    connect(importButton, &QPushButton::clicked, this, &SettingsEditor::askImport);
    connect(exportButton, &QPushButton::clicked, this, &SettingsEditor::askExport);
    layout->addWidget(m_buttons);

    // The horizontal scroll bar is off, so the width must hold a whole row. The vertical bar is on
    // at all times and takes its width from the viewport, hence the addition; without it the bar
    // would cut into the reset buttons.
    setFixedWidth(sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
}

SettingsEditor::~SettingsEditor() = default;

QStringList SettingsEditor::locationKeys()
{
    return {QStringLiteral("home"),
            QStringLiteral("homePositionOffset"),
            QStringLiteral("platenMin"),
            QStringLiteral("platenMax"),
            QStringLiteral("plateOrigin"),
            QStringLiteral("plateSpacing"),
            QStringLiteral("safePickupHeight")};
}

// Each capital after the first character starts a new word, so a run of capitals is split as well:
// "axisXY" gives "Axis X Y". An empty key gives an empty label.
QString SettingsEditor::labelText(const QString &key)
{
    QString label;
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (i == 0)
            label += c.toUpper();
        else if (c.isUpper())
            label += QLatin1Char(' ') + QString(c);
        else
            label += c;
    }
    return label;
}

// Looked up on each call instead of being stored, so a robot that appears or goes away while the
// dialog is open is taken into account. Callers must handle null.
Robot *SettingsEditor::robot() const
{
    Hardware *hardware = Hardware::instance();
    return hardware ? hardware->robot() : nullptr;
}

QString SettingsEditor::robotName() const
{
    Robot *r = robot();
    return r ? r->objectName() : QString();
}

// Adds one grid line for the key and appends its Row. A value that is neither bool, double nor
// position, including an invalid one, leaves through the last branch before anything is added, so
// such a setting has no row and is neither exported nor imported.
void SettingsEditor::addRow(const QString &key, QGridLayout *grid)
{
    QVariant value = m_config->value(key);
    const QVariant defaultValue = m_config->defaultValue(key);
    // The store may hand numbers back as text (or as integers once written so): a double row.
    const int stored = value.userType();
    // The default decides: with a default of 10.0, a stored "12.5" or 12 becomes a double here and
    // gets a spin box. The same text under a key whose default is no double stays text and gets no
    // row.
    if (defaultValue.userType() == QMetaType::Double &&
        (stored == QMetaType::QString || stored == QMetaType::Int || stored == QMetaType::LongLong))
        value = value.toDouble();

    Row row;
    row.key = key;
    const int type = value.userType();
    if (type == QMetaType::Bool) {
        row.editor = new QCheckBox;
    } else if (type == QMetaType::Double) {
        auto *box = new QDoubleSpinBox;
        box->setAlignment(Qt::AlignRight);
        box->setDecimals(DoubleDecimals);
        // A QDoubleSpinBox starts with the range 0 to 99.99 and clamps what it is given, so
        // without this a stored -12.5 would show as 0 and then differ from the config.
        box->setRange(-DBL_MAX, DBL_MAX);
        row.editor = box;
    } else if (value.isValid() && type == Coordinate::typeId()) {
        row.editor = new CoordinateField;
        row.usePositionButton = new QToolButton;
        row.usePositionButton->setText(QString(QChar(0x21E6)));
        row.usePositionButton->setToolTip(tr("Use current robot position"));
        row.usePositionButton->setObjectName(key);
        row.positionLayout = new QHBoxLayout;
        row.positionLayout->setContentsMargins(0, 0, 0, 0);
        row.positionLayout->addWidget(row.editor);
        row.positionLayout->addWidget(row.usePositionButton);
        // The key is captured, not the row: m_rows may move its elements while later rows are
        // added, so the slot searches for the row again when the button is clicked.
        connect(row.usePositionButton, &QToolButton::clicked, this, [this, key] { usePosition(key); });
    } else {
        return;
    }
    row.resetButton = new QToolButton;
    row.resetButton->setText(QString(QChar(0x21BA)));
    row.resetButton->setToolTip(tr("Reset"));
    // Editor and buttons of a row share the key as object name; a lookup by name has to give the
    // widget type too.
    row.editor->setObjectName(key);
    row.resetButton->setObjectName(key);
    connect(row.resetButton, &QToolButton::clicked, this, [this, key] { resetRows(key); });
    // Must be set before setRowValue() runs below, since that picks its branch by the type of
    // initialValue.
    row.initialValue = value;

    // Taken once before the label is added, because adding it raises rowCount() and the editor
    // would land one line lower.
    const int index = grid->rowCount();
    grid->addWidget(new QLabel(labelText(key)), index, 0);
    if (row.positionLayout)
        grid->addLayout(row.positionLayout, index, 1);
    else
        grid->addWidget(row.editor, index, 1);
    grid->addWidget(row.resetButton, index, 2);

    m_rows.append(row);
    // Called on the element in the list, not on the local row, so that shownValue and
    // shownEditorValue are remembered where editorValue() will read them.
    setRowValue(m_rows.last(), value);
}

void SettingsEditor::setRowValue(Row &row, const QVariant &value)
{
    if (isBoolRow(row)) {
        static_cast<QCheckBox *>(row.editor)->setChecked(value.toBool());
        row.shownValue = value.toBool();
    } else if (isDoubleRow(row)) {
        auto *box = static_cast<QDoubleSpinBox *>(row.editor);
        box->setValue(value.toDouble());
        row.shownValue = value.toDouble();
        // Read back after the box has rounded: for 1.23456789 shownValue keeps 1.23456789 while
        // this holds 1.234568.
        row.shownEditorValue = box->value();
    } else if (isPositionRow(row)) {
        const Coordinate position = Coordinate::fromVariant(value);
        static_cast<CoordinateField *>(row.editor)->setValue(position);
        row.shownValue = position.toVariant();
        Robot *r = robot();
        // Without a robot there is no position to take, and when the row already shows the robot's
        // position the button would change nothing.
        row.usePositionButton->setEnabled(r && position != r->readPosition());
    }
    row.resetButton->setEnabled(!sameValue(row, row.shownValue, m_config->defaultValue(row.key)));
}

QVariant SettingsEditor::editorValue(const Row &row) const
{
    if (isBoolRow(row))
        return static_cast<QCheckBox *>(row.editor)->isChecked();
    if (isDoubleRow(row)) {
        // With 1.23456789 set, an untouched box reads 1.234568 and gives back 1.23456789. Typing
        // 1.5 gives 1.5, and typing 1.234568 again gives the exact value once more.
        const double shown = static_cast<QDoubleSpinBox *>(row.editor)->value();
        // The spin box rounds to its decimals; untouched, it stands for the exact value.
        return shown == row.shownEditorValue ? row.shownValue : QVariant(shown);
    }
    if (isPositionRow(row))
        return static_cast<CoordinateField *>(row.editor)->value().toVariant();
    return row.initialValue;
}

// Puts the default into the row with this key, or into each row when the key is empty. The change
// is saved only with OK.
void SettingsEditor::resetRows(const QString &key)
{
    for (Row &row : m_rows) {
        if (key.isEmpty() || row.key == key)
            setRowValue(row, m_config->defaultValue(row.key));
    }
}

void SettingsEditor::usePosition(const QString &key)
{
    // Asked again at the click, as the robot may have gone since the button was enabled.
    Robot *r = robot();
    if (!r)
        return;
    for (Row &row : m_rows) {
        if (row.key == key)
            setRowValue(row, r->readPosition().toVariant());
    }
}

// Commands pushed between beginMacro() and endMacro() form one undo step, so the two calls must
// stay paired around the loop.
void SettingsEditor::accept()
{
    MainWindow::beginMacro(tr("Set Defaults"));
    for (const Row &row : qAsConst(m_rows)) {
        const QVariant value = editorValue(row);
        // The baseline is the value read when the dialog was built. A double merely displayed with
        // rounding still equals it, because editorValue() returns the exact number, and so it
        // causes no command.
        if (!sameValue(row, value, row.initialValue))
            MainWindow::pushCommand(new SetDefaultCommand(row.key, value, m_config));
    }
    MainWindow::endMacro();
    QDialog::accept();
}

void SettingsEditor::askExport()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export Settings"), QString(), FileFilter);
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty())
        exportSettings(path);
}

void SettingsEditor::askImport()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Import Settings"), QString(), FileFilter);
    if (!path.isEmpty())
        importSettings(path);
}

bool SettingsEditor::exportSettings(const QString &path)
{
    QJsonObject object;
    // importSettings() compares this name with the current robot's and refuses the file when they
    // differ.
    object.insert(QStringLiteral("robot"), robotName());
    // What the editors show, edits included: the file is what the operator sees.
    for (const Row &row : qAsConst(m_rows)) {
        const QVariant value = editorValue(row);
        // JSON has no type for a position, so it is written as text that importSettings() parses
        // with Coordinate::fromString().
        if (isPositionRow(row))
            object.insert(row.key, Coordinate::fromVariant(value).toString());
        else if (isBoolRow(row))
            object.insert(row.key, value.toBool());
        else
            object.insert(row.key, value.toDouble());
    }
    const QByteArray data = QJsonDocument(object).toJson(QJsonDocument::Indented);

    QFile file(path);
    QString error;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        error = file.errorString();
    else if (file.write(data) != data.size() || !file.flush())
        error = file.errorString();
    if (error.isEmpty())
        return true;
    file.close();
    const QString text =
        tr("Cannot write the settings file %1: %2").arg(QDir::toNativeSeparators(path), error);
    qWarning().noquote() << text;
    QMessageBox::warning(this, tr("Export Settings"), text, QMessageBox::Ok);
    return false;
}

bool SettingsEditor::importSettings(const QString &path)
{
    // Checked before it is opened (a FIFO would block the window) and read within a cap.
    QByteArray content;
    QString error;
    if (!FileCheck::readWholeFile(path, FileCheck::MaxConfigurationBytes, &content, &error)) {
        const QString text =
            tr("Cannot read the settings file %1: %2").arg(QDir::toNativeSeparators(path), error);
        qWarning().noquote() << text;
        QMessageBox::warning(this, tr("Import Settings"), text, QMessageBox::Ok);
        return false;
    }
    // Text that is not a JSON object gives an empty map. The robot name is then missing, and the
    // file is turned down by the comparison below.
    const QVariantMap map = QJsonDocument::fromJson(content).object().toVariantMap();

    QString fileRobot = map.value(QStringLiteral("robot")).toString();
    // The name is never empty after this, so it cannot match the empty robotName() of a missing
    // robot: without a robot no file is imported.
    if (fileRobot.isEmpty())
        fileRobot = QStringLiteral("UNDEFINED");
    if (fileRobot != robotName()) {
        QMessageBox::information(
            this, tr("Import Setting"),
            tr("Settings robot '%1' does not match current robot '%2'.").arg(fileRobot, robotName()),
            QMessageBox::Ok);
        return false;
    }

    // Every member first, then the editors: a file with one bad value changes nothing.
    QList<QPair<int, QVariant>> values;
    // Driven by the rows, so members of the file that have no row are ignored, and a row whose key
    // is absent from the file keeps what it shows.
    for (int i = 0; i < m_rows.size(); ++i) {
        const Row &row = m_rows.at(i);
        const auto it = map.constFind(row.key);
        if (it == map.constEnd() || !it->isValid())
            continue;
        const QVariant member = *it;
        // Stays false when no branch below fits, for example when a position row meets a number.
        bool ok = false;
        QVariant value;
        if (isBoolRow(row)) {
            // The type must match exactly: 1 or "true" is refused for a bool, although toBool()
            // would convert both.
            ok = member.userType() == QMetaType::Bool;
            value = member.toBool();
        } else if (isDoubleRow(row)) {
            const int type = member.userType();
            // Whole numbers may arrive as integers, so 12 is accepted as well as 12.5. The text
            // "12" is refused.
            ok = (type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong) &&
                 std::isfinite(member.toDouble());
            value = member.toDouble();
        } else if (isPositionRow(row) && member.userType() == QMetaType::QString) {
            const QString text = member.toString().trimmed();
            const Coordinate position = Coordinate::fromString(text);
            // "()" is the one text accepted for an unset position. Any other text that yields an
            // unset Coordinate is an error, so a typing mistake is not imported as "no position".
            ok = text == QLatin1String("()") || (position.isSet() && std::isfinite(position.x) &&
                                                 std::isfinite(position.y) && std::isfinite(position.z));
            value = position.toVariant();
        }
        if (!ok) {
            const QString text =
                tr("The settings file %1 holds an invalid value for '%2'. Nothing was imported.")
                    .arg(QDir::toNativeSeparators(path), row.key);
            qWarning().noquote() << text;
            QMessageBox::warning(this, tr("Import Settings"), text, QMessageBox::Ok);
            return false;
        }
        values.append({i, value});
    }
    // Reached only when each value found has passed its check. The values now stand in the editors
    // as if entered there and are saved with OK.
    for (const auto &entry : qAsConst(values))
        setRowValue(m_rows[entry.first], entry.second);
    return true;
}
