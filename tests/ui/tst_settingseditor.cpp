// The settings editor over the simulated robot's Config: rows bound to their keys by
// objectName (location keys first), OK writing only the changed rows as one "Set Defaults"
// step that the robot sees, Reset, the robot's position, exact values kept through the
// editors, and the JSON settings file: round trip, values from before the edits, and every
// refused file (another model, no model, bad JSON, a wrong value, unreadable, unwritable).

#include "command.h"
#include "config.h"
#include "coordinatefield.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "modalwatchdog.h"
#include "robot.h"
#include "settingseditor.h"
#include "testenvironment.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QUndoStack>

#include <memory>

// Opens the settings dialog on the config of a simulated robot and checks what it shows, what OK
// writes and what the settings file carries. Edits, resets and imports stay in the editors until
// accept(), which pushes a single undo step with one child for each changed row. Tests therefore
// read three places: the editors, the undo stack and the settings store. init() gives each test a
// fresh store, an empty stack and a robot at a known position, which the tests for the position
// button depend on.
class TestSettingsEditor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsFollowTheConfig();
    void okWithoutChanges();
    void okWritesChangedRows();
    void resetAllThenOk();
    void exactValuesSurviveTheEditors();
    void usePosition();
    void exportThenImport();
    void importRefuses_data();
    void importRefuses();
    void exportFailureIsReported();

private:
    // Asked of the hardware each time, so no pointer is kept across the hardware being rebuilt for
    // each test.
    Robot *robot() const { return m_hardware->robot(); }
    QString writeFile(const QString &name, const QByteArray &content);
    // Finds a row's widget by its key, which is its object name. The type is part of the search:
    // null means that the key has no editor of that kind, so a find also proves which editor was
    // chosen. Location rows have two tool buttons with the same name, so usePosition() tells those
    // apart itself.
    template <typename T> T *editor(SettingsEditor &dialog, const char *key)
    {
        return dialog.findChild<T *>(QLatin1String(key));
    }
    // Keeps the order of the rows, because the order is part of what is tested.
    QStringList keys(const SettingsEditor &dialog) const
    {
        QStringList list;
        for (const SettingsEditor::Row &row : dialog.rows())
            list << row.key;
        return list;
    }

    std::unique_ptr<Hardware> m_hardware;
};

void TestSettingsEditor::initTestCase()
{
    // Has to be in place before init() starts the first hardware.
    EmulatedBus::install();
}

void TestSettingsEditor::init()
{
    // The store and the undo stack outlive a single test, so both are emptied before the robot is
    // made.
    TestEnvironment::instance()->resetConfig();
    UndoHistory::stack()->clear();
    // Chosen before the hardware starts. The model name also becomes part of the keys that OK
    // writes, as in robot/Virtual/plateSpacing.
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    m_hardware = std::make_unique<Hardware>();
    QVERIFY(m_hardware->initialize(3));
    QVERIFY(robot());
    // A bool and a finely resolved double beside the model file's own settings.
    robot()->config()->mergeFile(writeFile(QStringLiteral("extra.xml"),
                                           "<config><reverseZ type=\"bool\">false</reverseZ>"
                                           "<stepResolution type=\"float\">0.3125</stepResolution>"
                                           "<name>text is not shown</name></config>"));
    // Differs from the default of every position row, so the position buttons start enabled;
    // usePosition() expects exactly these numbers.
    robot()->goTo(Coordinate(1000, 2000, 3000), true);
}

void TestSettingsEditor::cleanup()
{
    // Emptied before the hardware goes, so that no recorded command outlives the robot whose
    // settings it changed.
    UndoHistory::stack()->clear();
    m_hardware.reset();
}

// Returns the path of the written file, or an empty string if it cannot be opened. The file is
// closed as the function returns, so the content is on disk before the caller reads it. Writing a
// name again replaces the old content.
QString TestSettingsEditor::writeFile(const QString &name, const QByteArray &content)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(content);
    return path;
}

void TestSettingsEditor::rowsFollowTheConfig()
{
    SettingsEditor dialog(robot()->config());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings Editor"));
    // Location keys first (the model file has no homePositionOffset), then the rest sorted.
    const QStringList expected = {"home",
                                  "platenMin",
                                  "platenMax",
                                  "plateOrigin",
                                  "plateSpacing",
                                  "safePickupHeight",
                                  "largeStepSize",
                                  "manualAcceleration",
                                  "manualVelocity",
                                  "printingAcceleration",
                                  "printingVelocity",
                                  "reverseZ",
                                  "smallStepSize",
                                  "stepResolution",
                                  "surfaceFindingAcceleration",
                                  "surfaceFindingVelocity"};
    // The leading group keeps a fixed order, with platenMin before platenMax; from largeStepSize
    // on the keys are alphabetical. The merged text setting "name" must not appear.
    QCOMPARE(keys(dialog), expected);
    // The kind of value decides the editor: a check box for a switch, a spin box for a number, a
    // coordinate field for a position.
    QVERIFY(editor<QCheckBox>(dialog, "reverseZ"));
    QCOMPARE(editor<QDoubleSpinBox>(dialog, "safePickupHeight")->value(), 30000.0);
    QCOMPARE(editor<CoordinateField>(dialog, "home")->value(), Coordinate(5000, 5000, 30000));
    // Capitals inside a key start a new word. A key with slashes and underscores only gets its
    // first letter raised.
    QCOMPARE(SettingsEditor::labelText(QStringLiteral("safePickupHeight")),
             QStringLiteral("Safe Pickup Height"));
    QCOMPARE(SettingsEditor::labelText(QStringLiteral("plate/0/a1_well")), QStringLiteral("Plate/0/a1_well"));

    // Reset is off while a row shows its default; use-position is on away from the robot.
    const SettingsEditor::Row &home = dialog.rows().first();
    QVERIFY(!home.resetButton->isEnabled());
    QCOMPARE(home.usePositionButton->toolTip(), QStringLiteral("Use current robot position"));
    // The robot is at (1000, 2000, 3000) and home shows (5000, 5000, 30000), so taking over the
    // position would change something.
    QVERIFY(home.usePositionButton->isEnabled());
}

void TestSettingsEditor::okWithoutChanges()
{
    SettingsEditor dialog(robot()->config());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QUndoStack *stack = UndoHistory::stack();
    // OK records a step even when nothing was edited; it is simply empty, and undoing it changes
    // nothing.
    QCOMPARE(stack->count(), 1);
    QCOMPARE(stack->text(0), QStringLiteral("Set Defaults"));
    QCOMPARE(stack->command(0)->childCount(), 0);
    QVERIFY(!TestEnvironment::instance()->settings()->contains(QStringLiteral("home")));
}

void TestSettingsEditor::okWritesChangedRows()
{
    SettingsEditor dialog(robot()->config());
    editor<QDoubleSpinBox>(dialog, "plateSpacing")->setValue(12500);
    editor<QCheckBox>(dialog, "reverseZ")->setChecked(true);
    auto *home = editor<CoordinateField>(dialog, "home");
    home->setText(QStringLiteral("6000 7000 29000"));
    // Setting the text from code does not count as the end of an edit, so the signal that typing
    // would give is sent by hand.
    emit home->editingFinished();
    // Typed edits leave the buttons alone; only shown values move them.
    QVERIFY(!dialog.rows().first().resetButton->isEnabled());
    dialog.accept();

    // One child for each of the three edited rows; untouched rows add none.
    QCOMPARE(UndoHistory::stack()->command(0)->childCount(), 3);
    QSettings *store = TestEnvironment::instance()->settings();
    QCOMPARE(store->value(QStringLiteral("robot/Virtual/plateSpacing")).toDouble(), 12500.0);
    QCOMPARE(store->value(QStringLiteral("robot/Virtual/reverseZ")).toBool(), true);
    // The robot reads the store before its model file.
    QCOMPARE(robot()->plateSpacing(), 12500.0);
    QCOMPARE(Coordinate::fromVariant(robot()->property(QStringLiteral("home"))),
             Coordinate(6000, 7000, 29000));
    // A single undo takes back the whole dialog, shown here by the spacing returning to the model
    // file's 10000.
    UndoHistory::stack()->undo();
    QCOMPARE(robot()->plateSpacing(), 10000.0);
}

void TestSettingsEditor::resetAllThenOk()
{
    // Stored under plain keys without the model name. The editor still shows them, so they count
    // as the current values until a key for this model exists.
    Config::instance()->setValue(QStringLiteral("safePickupHeight"), 25000.0);
    Config::instance()->setValue(QStringLiteral("platenMax"), Coordinate(200000, 200000, 40000).toVariant());
    SettingsEditor dialog(robot()->config());
    QCOMPARE(editor<QDoubleSpinBox>(dialog, "safePickupHeight")->value(), 25000.0);
    QVERIFY(editor<QToolButton>(dialog, "safePickupHeight")->isEnabled());

    // A row's own reset button shows its default only.
    editor<QToolButton>(dialog, "safePickupHeight")->click();
    QCOMPARE(editor<QDoubleSpinBox>(dialog, "safePickupHeight")->value(), 30000.0);
    // The other changed row must be left alone by a single row's reset.
    QCOMPARE(editor<CoordinateField>(dialog, "platenMax")->value(), Coordinate(200000, 200000, 40000));
    QVERIFY(!editor<QToolButton>(dialog, "safePickupHeight")->isEnabled());

    // The dialog's own Reset button returns the remaining rows to their defaults as well, but
    // still only in the editors.
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttons"))->button(QDialogButtonBox::Reset)->click();
    QCOMPARE(editor<CoordinateField>(dialog, "platenMax")->value(), Coordinate(300000, 300000, 40000));
    dialog.accept();
    // Both rows now differ from the values they were opened with, 25000 to 30000 for the height
    // and 200000 to 300000 for the platen, so both are written even though they show defaults.
    QCOMPARE(UndoHistory::stack()->command(0)->childCount(), 2);
    QSettings *store = TestEnvironment::instance()->settings();
    // Written for this robot model; the older keys without the model stay as they were.
    QCOMPARE(store->value(QStringLiteral("robot/Virtual/safePickupHeight")).toDouble(), 30000.0);
    QCOMPARE(store->value(QStringLiteral("safePickupHeight")).toDouble(), 25000.0);
    QCOMPARE(Coordinate::fromVariant(store->value(QStringLiteral("robot/Virtual/platenMax"))),
             Coordinate(300000, 300000, 40000));
}

void TestSettingsEditor::exactValuesSurviveTheEditors()
{
    // More decimals than the spin box shows: an untouched row must not write its rounding.
    Config::instance()->setValue(QStringLiteral("stepResolution"), 0.123456789);
    SettingsEditor dialog(robot()->config());
    dialog.accept();
    // No child means the row was not taken as changed, although the spin box cannot show all nine
    // decimals.
    QCOMPARE(UndoHistory::stack()->command(0)->childCount(), 0);
    QCOMPARE(TestEnvironment::instance()->settings()->value(QStringLiteral("stepResolution")).toDouble(),
             0.123456789);
}

void TestSettingsEditor::usePosition()
{
    SettingsEditor dialog(robot()->config());
    QToolButton *button = nullptr, *reset = nullptr;
    // Both buttons of a location row carry the key as their object name, so the tool tip separates
    // reset from use-position.
    for (QToolButton *b : dialog.findChildren<QToolButton *>(QStringLiteral("plateOrigin")))
        (b->toolTip() == QLatin1String("Reset") ? reset : button) = b;
    // Guards the pointers: if the row lacked one of the buttons, the lines below would use null.
    QVERIFY(button && reset);
    QVERIFY(!reset->isEnabled());
    button->click();
    QCOMPARE(editor<CoordinateField>(dialog, "plateOrigin")->value(), Coordinate(1000, 2000, 3000));
    // The field now equals the robot's position, so there is nothing more to take over.
    QVERIFY(!button->isEnabled());
    QVERIFY(reset->isEnabled()); // now differs from its default
}

void TestSettingsEditor::exportThenImport()
{
    // The fraction is there on purpose: 1234.7 is written as 1234, cut off and not rounded to
    // 1235, and Z = 0 is left out of the text.
    Config::instance()->setValue(QStringLiteral("home"), Coordinate(1234.7, 5678, 0).toVariant());
    SettingsEditor dialog(robot()->config());
    // Never confirmed with OK, yet the export must contain it, because it writes what the editors
    // hold.
    editor<QDoubleSpinBox>(dialog, "plateSpacing")->setValue(99);
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("motors.json"));
    QVERIFY(dialog.exportSettings(path));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(object.value(QStringLiteral("robot")).toString(), QStringLiteral("Virtual"));
    // Whole micrometres, two components when Z is 0; the edited value as the editor shows it,
    // the untouched ones as stored.
    QCOMPARE(object.value(QStringLiteral("home")).toString(), QStringLiteral("(1234,5678)"));
    QCOMPARE(object.value(QStringLiteral("plateSpacing")).toDouble(), 99.0);
    QCOMPARE(object.value(QStringLiteral("platenMax")).toString(),
             Coordinate::fromVariant(robot()->config()->value(QStringLiteral("platenMax"))).toString());
    // The fallback is true, so a missing key fails here instead of passing as false.
    QCOMPARE(object.value(QStringLiteral("reverseZ")).toBool(true), false);
    // One entry for each row, plus the "robot" entry that names the model.
    QCOMPARE(object.size(), dialog.rows().size() + 1);

    // Imported values fill the editors and nothing else.
    editor<QCheckBox>(dialog, "reverseZ")->setChecked(true);
    editor<QDoubleSpinBox>(dialog, "plateSpacing")->setValue(5);
    // Nothing is expected of it, so a message box during the import would be listed as unexpected.
    ModalWatchdog watchdog;
    QVERIFY(dialog.importSettings(path));
    QVERIFY(watchdog.unexpected().isEmpty());
    // The fraction was lost in the file: the field goes from 1234.7 to 1234.
    QCOMPARE(editor<CoordinateField>(dialog, "home")->value(), Coordinate(1234, 5678, 0));
    QCOMPARE(editor<QDoubleSpinBox>(dialog, "plateSpacing")->value(), 99.0);
    QVERIFY(!editor<QCheckBox>(dialog, "reverseZ")->isChecked());
    // An import is not an undo step; its values would be recorded by a later OK.
    QCOMPARE(UndoHistory::stack()->count(), 0);
}

void TestSettingsEditor::importRefuses_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // The placeholder takes the model named in the file, or UNDEFINED if none can be read. That is
    // also why text that is not JSON gets this message and not one about its syntax.
    const QString mismatch = QStringLiteral("Settings robot '%1' does not match current robot 'Virtual'.");
    QTest::newRow("another model") << QByteArray(R"J({"robot": "Dropwright Brook", "plateSpacing": 5})J")
                                   << "Import Setting" << mismatch.arg(QLatin1String("Dropwright Brook"));
    QTest::newRow("no model") << QByteArray(R"J({"plateSpacing": 5})J") << "Import Setting"
                              << mismatch.arg(QLatin1String("UNDEFINED"));
    QTest::newRow("not JSON") << QByteArray("robot = Virtual") << "Import Setting"
                              << mismatch.arg(QLatin1String("UNDEFINED"));
    // The valid plateSpacing beside the bad value is there to show that a refused file is not
    // applied in part.
    QTest::newRow("text for a number")
        << QByteArray(R"J({"robot": "Virtual", "plateSpacing": 5, "safePickupHeight": "high"})J")
        << "Import Settings"
        << "invalid value for 'safePickupHeight'";
    // Types are taken strictly: 1 is not accepted for true.
    QTest::newRow("number for a switch")
        << QByteArray(R"J({"robot": "Virtual", "reverseZ": 1})J") << "Import Settings"
        << "invalid value for 'reverseZ'";
    QTest::newRow("position that does not parse")
        << QByteArray(R"J({"robot": "Virtual", "plateSpacing": 5, "home": "(left,top)"})J")
        << "Import Settings"
        << "invalid value for 'home'";
    // Empty content stands for a file that does not exist; importRefuses() writes none for this
    // row.
    QTest::newRow("unreadable") << QByteArray() << "Import Settings"
                                << "Cannot read the settings file";
}

void TestSettingsEditor::importRefuses()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, title);
    QFETCH(QString, message);
    const QString path = content.isEmpty()
                             ? TestEnvironment::instance()->filePath(QStringLiteral("none.json"))
                             : writeFile(QStringLiteral("bad.json"), content);
    SettingsEditor dialog(robot()->config());
    ModalWatchdog watchdog;
    // Arranged before the import, since the message box holds up the call until it is answered.
    watchdog.expect(title, ModalWatchdog::accept());
    QVERIFY(!dialog.importSettings(path));
    QCOMPARE(watchdog.answered(), QStringList{title});
    QCOMPARE(watchdog.messageTexts().size(), 1);
    // The row gives just the telling part of the message, so the rest of its wording may vary.
    QVERIFY2(watchdog.messageTexts().first().contains(message), qPrintable(watchdog.messageTexts().first()));
    // Nothing changes, not even the rows the file had right.
    QCOMPARE(editor<QDoubleSpinBox>(dialog, "plateSpacing")->value(), 10000.0);
    QCOMPARE(editor<CoordinateField>(dialog, "home")->value(), Coordinate(5000, 5000, 30000));
}

void TestSettingsEditor::exportFailureIsReported()
{
    SettingsEditor dialog(robot()->config());
    ModalWatchdog watchdog;
    watchdog.expect(QStringLiteral("Export Settings"), ModalWatchdog::accept());
    // The directories in this path do not exist, and opening a file for writing does not create
    // them, so the export fails whatever the user's rights are.
    QVERIFY(
        !dialog.exportSettings(TestEnvironment::instance()->filePath(QStringLiteral("no/such/dir/m.json"))));
    QCOMPARE(watchdog.answered(), QStringList{QStringLiteral("Export Settings")});
    QVERIFY(watchdog.messageTexts().first().startsWith(QStringLiteral("Cannot write the settings file")));
}

VELLACOR_TEST_MAIN(TestSettingsEditor)
#include "tst_settingseditor.moc"
