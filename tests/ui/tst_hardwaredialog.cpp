// The hardware dialog: its status rows, the model list (probes, availability, "(no robot)",
// the configured model as current row) and what accepting writes to "product".

#include "config.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "hardwaredialog.h"
#include "relayemulator.h"
#include "robot.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSettings>

#include <memory>

// Opens HardwareDialog directly, with no main window around it, over an emulated bus and a Config
// that is reset before each test. init() creates a Hardware but does not initialize it, so a
// dialog opened at that point shows the texts for missing devices. Tests that need devices, a
// stored "product" or a model file put them in place first and create the dialog afterwards.
// Results are read back through the dialog's own accessors and from Config.
class TestHardwareDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rowsWithoutHardware();
    void rowsWithDevices();
    void modelList();
    void dispenserTesterNeedsItsFile();
    void accepting_data();
    void accepting();
    void activatingAnEntryAccepts();

private:
    QStringList entries(HardwareDialog &dialog) const;
    // The dialogs are not handed this object, yet their rows report its robot and relay, so it has
    // to exist before a dialog is opened.
    std::unique_ptr<Hardware> m_hardware;
};

void TestHardwareDialog::initTestCase()
{
    EmulatedBus::install();
}

void TestHardwareDialog::init()
{
    TestEnvironment::instance()->resetConfig();
    // cleanup() has already destroyed the previous test's Hardware, so clearing the bus takes no
    // emulator away from a live one.
    EmulatedBus::instance()->clear();
    m_hardware = std::make_unique<Hardware>();
}

void TestHardwareDialog::cleanup()
{
    m_hardware.reset();
    // Removed here and not at the end of the test that writes it, because a failing QVERIFY
    // returns from that test early while cleanup() still runs. When the file does not exist,
    // remove() just returns false.
    QFile::remove(QDir(TestEnvironment::instance()->configDirectory())
                      .filePath(QStringLiteral("Dispenser Tester.xml")));
}

// Keeps the list's row order, so an index into the result is also a row of the dialog's list;
// modelList() relies on that when it looks up the data of an entry by index.
QStringList TestHardwareDialog::entries(HardwareDialog &dialog) const
{
    QStringList texts;
    for (int i = 0; i < dialog.modelList()->count(); ++i)
        texts << dialog.modelList()->item(i)->text();
    return texts;
}

void TestHardwareDialog::rowsWithoutHardware()
{
    HardwareDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Hardware"));
    QCOMPARE(dialog.rowValue(QStringLiteral("Robot:")), QStringLiteral("NOT FOUND"));
    QCOMPARE(dialog.rowValue(QStringLiteral("Electronics:")), QStringLiteral("NOT FOUND"));
    QCOMPARE(dialog.rowValue(QStringLiteral("Humidity Sensor:")), QStringLiteral("DISCONNECTED"));
    QCOMPARE(dialog.rowValue(QStringLiteral("Pump Control:")), QStringLiteral("DISCONNECTED"));
    QCOMPARE(dialog.rowValue(QStringLiteral("Relay Control:")), QStringLiteral("DISCONNECTED"));
}

void TestHardwareDialog::rowsWithDevices()
{
    auto board = std::make_unique<ElectronicsEmulator>(1);
    // The version has to be set before the move below, which leaves board null.
    board->setVersion("Vellacor board 1.4");
    EmulatedBus::instance()->add(std::move(board));
    EmulatedBus::instance()->add(std::make_unique<RelayEmulator>());
    // Stored before initialize(), so that the robot is made from this value.
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    QVERIFY(m_hardware->initialize(3));
    HardwareDialog dialog;
    QCOMPARE(dialog.rowValue(QStringLiteral("Robot:")), QStringLiteral("Virtual"));
    QCOMPARE(dialog.rowValue(QStringLiteral("Electronics:")), QStringLiteral("Vellacor board 1.4"));
    QCOMPARE(dialog.rowValue(QStringLiteral("Pump Control:")), QStringLiteral("DISCONNECTED"));
    // No humidity sensor answers on Linux: the relay serves curing.
    QCOMPARE(dialog.rowValue(QStringLiteral("Relay Control:")), QStringLiteral("CURING"));

    // The rows describe the hardware as it was when the dialog opened.
    m_hardware->shutdown();
    QCOMPARE(dialog.rowValue(QStringLiteral("Robot:")), QStringLiteral("Virtual"));
}

void TestHardwareDialog::modelList()
{
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
    HardwareDialog dialog;
    const QStringList texts = entries(dialog);
    QVERIFY(texts.contains(QStringLiteral("Virtual")));
    QVERIFY(!texts.contains(QStringLiteral("Dropwright Brook")));
    QCOMPARE(texts.last(), QStringLiteral("(no robot)"));
    // The closing entry holds no user data, whereas each model entry holds its own name there.
    // That is what tells "no robot" apart from a model.
    QVERIFY(!dialog.modelList()->item(texts.size() - 1)->data(Qt::UserRole).isValid());
    QCOMPARE(dialog.modelList()->currentItem()->text(), QStringLiteral("Virtual"));
    // Listed in the factory's sorted order.
    QStringList models = texts.mid(0, texts.size() - 1);
    QStringList sorted = models;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(models, sorted);
    for (int i = 0; i < models.size(); ++i)
        QCOMPARE(dialog.modelList()->item(i)->data(Qt::UserRole).toString(), models[i]);
}

void TestHardwareDialog::dispenserTesterNeedsItsFile()
{
    if (!Robot::models().contains(QStringLiteral("Dispenser Tester")))
        QSKIP("the Dispenser Tester model is not in the factory of this build");
    {
        // The inner scope destroys this dialog before the file is written. The second check uses a
        // new dialog, so the test does not depend on an open one refreshing its list.
        HardwareDialog dialog;
        QVERIFY(!entries(dialog).contains(QStringLiteral("Dispenser Tester")));
    }
    QFile file(QDir(TestEnvironment::instance()->configDirectory())
                   .filePath(QStringLiteral("Dispenser Tester.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<config/>\n");
    // Flushes the content to disk before the next dialog looks for the file.
    file.close();
    HardwareDialog dialog;
    QVERIFY(entries(dialog).contains(QStringLiteral("Dispenser Tester")));
}

void TestHardwareDialog::accepting_data()
{
    QTest::addColumn<QString>("select");
    QTest::addColumn<QVariant>("product");
    QTest::newRow("a model") << "Virtual" << QVariant(QStringLiteral("Virtual"));
    QTest::newRow("no robot clears") << "(no robot)" << QVariant(QString());
    QTest::newRow("nothing selected keeps") << "" << QVariant(QStringLiteral("Dropwright Tarn"));
}

void TestHardwareDialog::accepting()
{
    QFETCH(QString, select);
    QFETCH(QVariant, product);
    // A starting value that differs from "Virtual" lets the rows tell writing from keeping: one
    // must replace it, another must find it unchanged.
    Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Dropwright Tarn"));
    HardwareDialog dialog;
    // clearSelection() deselects without moving the current item. When select is empty, the step
    // below is skipped and accept() runs with nothing selected.
    dialog.modelList()->clearSelection();
    if (!select.isEmpty())
        QVERIFY(dialog.selectEntry(select));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Compared as strings, so a removed value and a stored empty string both count as cleared.
    QCOMPARE(Config::instance()->value(QStringLiteral("product")).toString(), product.toString());
}

void TestHardwareDialog::activatingAnEntryAccepts()
{
    HardwareDialog dialog;
    // Without show() the visibility check at the end would hold even if nothing had closed the
    // dialog.
    dialog.show();
    QVERIFY(dialog.selectEntry(QStringLiteral("Virtual")));
    emit dialog.modelList()->itemActivated(dialog.modelList()->currentItem());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QCOMPARE(Config::instance()->value(QStringLiteral("product")).toString(), QStringLiteral("Virtual"));
}

VELLACOR_TEST_MAIN(TestHardwareDialog)
#include "tst_hardwaredialog.moc"
