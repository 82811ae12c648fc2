// The preferences dialog: editors bound to their keys by objectName, what OK writes (all six,
// the stored remote port and font size as they are), Cancel, and clamping.

#include "config.h"
#include "prefsdialog.h"
#include "testenvironment.h"

#include <QCheckBox>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>

// Tests put their values into the configuration before they build the dialog, then finish it with
// accept() or reject() called directly, so no dialog is ever run modally.
class TestPrefsDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void showsStoredValues();
    void unsetKeysAndOk();
    void cancelWritesNothing();
    void clampsOnOk_data();
    void clampsOnOk();
    void changedAnnouncedOnlyForChanges();

private:
    // Finds the editor whose objectName is the configuration key itself. findChild() gives null if
    // no child has both the name and the type, so T must be the widget's class or a base of it,
    // and a renamed key must change in the dialog as well.
    template <typename T> T *editor(PrefsDialog &dialog, const char *key)
    {
        return dialog.findChild<T *>(QString::fromLatin1(key));
    }
    // Fetched anew before each test and not deleted here.
    Config *m_config = nullptr;
};

// Qt Test calls this before each test function and each data row, so a key stored by one is unset
// again for the next.
void TestPrefsDialog::init()
{
    m_config = TestEnvironment::instance()->resetConfig();
}

void TestPrefsDialog::showsStoredValues()
{
    m_config->setValue(QStringLiteral("pattern/allowMultiple"), true);
    m_config->setValue(QStringLiteral("project/autoSave"), 90);
    m_config->setValue(QStringLiteral("remotePort"), 5000);
    m_config->setValue(QStringLiteral("fontSize"), 14);
    PrefsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Preferences"));
    // This key and closeAfterPrint were not stored above, so they show the unset state as
    // unchecked.
    QVERIFY(!editor<QCheckBox>(dialog, "lumitra/launch")->isChecked());
    QVERIFY(editor<QCheckBox>(dialog, "pattern/allowMultiple")->isChecked());
    QVERIFY(!editor<QCheckBox>(dialog, "pattern/closeAfterPrint")->isChecked());
    QSpinBox *autoSave = editor<QSpinBox>(dialog, "project/autoSave");
    QCOMPARE(autoSave->value(), 90);
    QCOMPARE(autoSave->suffix(), QStringLiteral(" seconds"));
    // text() includes the suffix while value() is the bare number.
    QCOMPARE(autoSave->text(), QStringLiteral("90 seconds"));
    QCOMPARE(autoSave->minimum(), 0);
    // 360000 seconds are 100 hours; the lower end, 0, is also what an unset key shows.
    QCOMPARE(autoSave->maximum(), 360000);
    QCOMPARE(editor<QSpinBox>(dialog, "remotePort")->value(), 5000);
    QCOMPARE(editor<QSpinBox>(dialog, "fontSize")->value(), 14);
    // Both are read once at start-up; the dialog says so beside them.
    for (const char *note : {"fontSize/note", "remotePort/note"})
        QCOMPARE(editor<QLabel>(dialog, note)->text(), QStringLiteral("takes effect at the next start"));
}

void TestPrefsDialog::unsetKeysAndOk()
{
    PrefsDialog dialog;
    // An unset port is what the server does with it: the system chooses a free one.
    QCOMPARE(editor<QSpinBox>(dialog, "remotePort")->value(), 0);
    QCOMPARE(editor<QSpinBox>(dialog, "remotePort")->text(), QStringLiteral("any free port"));
    // With no stored size the dialog falls back to 12.
    QCOMPARE(editor<QSpinBox>(dialog, "fontSize")->value(), 12);
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // The store is read directly and not through Config, so a default supplied there could not
    // hide a key that was never written.
    QSettings *store = TestEnvironment::instance()->settings();
    // A missing key would give an invalid QVariant, so these comparisons also prove that untouched
    // editors are written.
    QCOMPARE(store->value(QStringLiteral("remotePort")), QVariant(0));
    QCOMPARE(store->value(QStringLiteral("lumitra/launch")), QVariant(false));
    QCOMPARE(store->value(QStringLiteral("pattern/allowMultiple")), QVariant(false));
    QCOMPARE(store->value(QStringLiteral("pattern/closeAfterPrint")), QVariant(false));
    QCOMPARE(store->value(QStringLiteral("project/autoSave")), QVariant(0));
    QCOMPARE(store->value(QStringLiteral("fontSize")), QVariant(12));
}

void TestPrefsDialog::cancelWritesNothing()
{
    m_config->setValue(QStringLiteral("project/autoSave"), 60);
    PrefsDialog dialog;
    // Both edits differ from what is stored, 60 and unset, so a write on Cancel would show.
    editor<QSpinBox>(dialog, "project/autoSave")->setValue(5);
    editor<QCheckBox>(dialog, "lumitra/launch")->setChecked(true);
    dialog.reject();
    QSettings *store = TestEnvironment::instance()->settings();
    QCOMPARE(store->value(QStringLiteral("project/autoSave")), QVariant(60));
    // Asks for the key and not its value, since an unset key and a stored false would look alike
    // in the editor.
    QVERIFY(!store->contains(QStringLiteral("lumitra/launch")));
    QVERIFY(!store->contains(QStringLiteral("remotePort")));
}

void TestPrefsDialog::clampsOnOk_data()
{
    QTest::addColumn<QString>("key");
    // Each row gives the number stored before the dialog opens and the one expected after OK, with
    // no edit in between.
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("written");
    // The platform's own size, stored at the first start, is shown and kept as it is.
    QTest::newRow("platform font size") << "fontSize" << 9 << 9;
    // Above the range the nearest limit is written, here 20; the row before shows that a small
    // stored size is not raised.
    QTest::newRow("font too large") << "fontSize" << 40 << 20;
    QTest::newRow("privileged port as stored") << "remotePort" << 80 << 80;
    // 65535 is the highest port number that fits into 16 bits.
    QTest::newRow("port too large") << "remotePort" << 70000 << 65535;
    QTest::newRow("autosave too long") << "project/autoSave" << 999999 << 360000;
}

void TestPrefsDialog::clampsOnOk()
{
    QFETCH(QString, key);
    QFETCH(int, stored);
    QFETCH(int, written);
    m_config->setValue(key, stored);
    PrefsDialog dialog;
    // Accepted without touching an editor, so the result depends only on how the dialog loads a
    // value and writes it back.
    dialog.accept();
    QCOMPARE(m_config->value(key), QVariant(written));
}

void TestPrefsDialog::changedAnnouncedOnlyForChanges()
{
    m_config->setValue(QStringLiteral("project/autoSave"), 60);
    m_config->setValue(QStringLiteral("remotePort"), 2000);
    PrefsDialog dialog;
    // Changes the editor only; the configuration still holds 60 until OK.
    editor<QSpinBox>(dialog, "project/autoSave")->setValue(120);
    // Attached after the values were stored, so the two setValue() calls above are not recorded
    // and only the signals from OK count.
    QSignalSpy spy(m_config, &Config::changed);
    dialog.accept();
    QStringList keys;
    // The first argument of the signal is the key that changed.
    for (const QList<QVariant> &call : spy)
        keys << call.first().toString();
    // Looks for single keys and does not compare the whole list, because OK also writes keys that
    // were unset until now, and those may be announced too.
    QVERIFY(keys.contains(QStringLiteral("project/autoSave")));
    // The port is written back as the same 2000, which is no change and must stay silent.
    QVERIFY(!keys.contains(QStringLiteral("remotePort")));
    QCOMPARE(m_config->value(QStringLiteral("project/autoSave")), QVariant(120));
}

VELLACOR_TEST_MAIN(TestPrefsDialog)
#include "tst_prefsdialog.moc"
