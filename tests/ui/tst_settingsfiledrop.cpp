// A settings file dropped on the main window: the question that lists the settings it would
// change (and only those), No writing nothing, Yes writing them as one undo step that undoes
// as a whole, and a file that yields no settings getting a message.

#include "command.h"
#include "config.h"
#include "coordinate.h"
#include "hardware.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "modalwatchdog.h"
#include "robot.h"
#include "testenvironment.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QUndoStack>
#include <QUrl>

namespace {
// As the shipped robot files and the program's own exports write them.
const char *const SettingsXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<config>\n"
                                "  <platenMin type=\"coordinate\">(0,0,0)</platenMin>\n"
                                "  <platenMax type=\"coordinate\">(200000,150000,30000)</platenMax>\n"
                                "  <safePickupHeight type=\"float\">25000</safePickupHeight>\n"
                                "</config>\n";

// The same value as platenMin in SettingsXml, so this key must not appear in the question.
const Coordinate OldMin(0, 0, 0);
// Differs from the file's platenMax on all three axes, so an import that wrote only part of the
// coordinate would fail the comparison with (200000,150000,30000).
const Coordinate OldMax(300000, 300000, 40000);
} // namespace

// Drives the import through real drag and drop events sent to the main window and checks it in
// three places: the message text, the configuration and robot, and the shared undo stack. init()
// sets known old values, opens the window and initializes a virtual robot; cleanup() closes the
// window and empties the stack. A test writes its file, tells m_watchdog which message box to
// answer, and only then drops the file.
class TestSettingsFileDrop : public QObject, public MainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        // The stack is reached through a static accessor and shared by the tests, so commands left
        // on it would spoil the next count.
        UndoHistory::stack()->clear();
        Config *config = Config::instance();
        config->setValue(QStringLiteral("platenMin"), OldMin.toVariant());
        config->setValue(QStringLiteral("platenMax"), OldMax.toVariant());
        config->setValue(QStringLiteral("safePickupHeight"), 30000.0);
        openWindow();
        // The product has to be set before initialize() below is called.
        config->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
        QVERIFY(m_hardware->initialize(3));
        // The robot keeps its own settings per model: an earlier edit stored them there.
        Robot *robot = m_window->robot();
        QVERIFY(robot);
        // Without these copies the Yes case could pass on the global values alone. With 300000
        // stored here too, the import must get past the robot's own settings before platenBounds()
        // reports 200000.
        robot->config()->setValue(QStringLiteral("platenMax"), OldMax.toVariant());
        robot->config()->setValue(QStringLiteral("safePickupHeight"), 30000.0);
    }
    void cleanup()
    {
        closeWindow();
        UndoHistory::stack()->clear();
    }

    void asksFirstAndImportsAsOneStep_data()
    {
        // The button travels as a plain int and is cast back to StandardButton where the watchdog
        // is told what to press.
        QTest::addColumn<int>("answer");
        QTest::newRow("No") << int(QMessageBox::No);
        QTest::newRow("Yes") << int(QMessageBox::Yes);
    }
    void asksFirstAndImportsAsOneStep()
    {
        QFETCH(int, answer);
        const QString path = writeSettings(QStringLiteral("Robot Settings.xml"), SettingsXml);
        // Taken after the window has opened, so the later checks measure only what the import
        // adds.
        const int before = UndoHistory::stack()->count();
        // Must come before the drop, because the question may already open while the drop event is
        // being handled.
        m_watchdog->expect(QStringLiteral("Import Settings File"),
                           ModalWatchdog::press(QMessageBox::StandardButton(answer)));
        drop(path);
        // Runs the event loop until the question has been answered, so it does not matter whether
        // the window asks during the drop or shortly after it.
        QTRY_VERIFY(m_watchdog->pending().isEmpty());

        // The keys that change are listed with their values; the one that stays is not.
        const QString text = m_watchdog->messageTexts().value(0);
        // value(0) gives an empty string when no message was recorded, so a missing question fails
        // here instead of reading past the end of the list.
        QVERIFY2(
            text.contains(QStringLiteral("platenMax: (300000,300000,40000) \u2192 (200000,150000,30000)")),
            qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("safePickupHeight")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("platenMin")), qPrintable(text));

        Config *config = Config::instance();
        if (answer == QMessageBox::No) {
            QCOMPARE(Coordinate::fromVariant(config->value(QStringLiteral("platenMax"))), OldMax);
            QCOMPARE(config->value(QStringLiteral("safePickupHeight")).toDouble(), 30000.0);
            QCOMPARE(UndoHistory::stack()->count(), before);
            return;
        }
        // The robot itself works with the imported limits.
        Robot *robot = m_window->robot();
        // Asks the robot and not the configuration, because init() gave the robot its own stored
        // limits.
        QCOMPARE(robot->platenBounds().max, Coordinate(200000, 150000, 30000));
        QCOMPARE(robot->safePickupHeight(), 25000.0);
        // Two keys changed, platenMax and safePickupHeight, yet the count rises by one.
        QCOMPARE(UndoHistory::stack()->count(), before + 1);
        QCOMPARE(UndoHistory::stack()->undoText(), QStringLiteral("Import Settings: Robot Settings.xml"));
        // This single undo has to bring back both values; one restored without the other fails
        // below.
        UndoHistory::stack()->undo();
        QCOMPARE(robot->platenBounds().max, OldMax);
        QCOMPARE(robot->safePickupHeight(), 30000.0);
        QCOMPARE(Coordinate::fromVariant(config->value(QStringLiteral("platenMin"))), OldMin);
    }

    void fileWithoutSettingsSaysSo()
    {
        // The text breaks off inside the coordinate and no element is closed, so there is neither
        // valid XML nor a complete value.
        const QString path = writeSettings(QStringLiteral("broken.xml"), "<config><platenMax>(1,2");
        m_watchdog->expect(QStringLiteral("Import Settings File"), ModalWatchdog::accept());
        drop(path);
        QTRY_VERIFY(m_watchdog->pending().isEmpty());
        QCOMPARE(m_watchdog->messageTexts(),
                 QStringList{QStringLiteral("No settings could be read from \"broken.xml\".")});
        QCOMPARE(Coordinate::fromVariant(Config::instance()->value(QStringLiteral("platenMax"))), OldMax);
        // Compared with zero and not with a baseline: nothing may have been pushed since init()
        // cleared the stack.
        QCOMPARE(UndoHistory::stack()->count(), 0);
    }

private:
    static QString writeSettings(const QString &name, const char *content)
    {
        const QString path = TestEnvironment::instance()->filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // qFatal ends the whole run. The QtTest macros return without a value, so they cannot be
        // used in a function that returns a QString.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        // The QFile closes when it goes out of scope on return, so the content is on disk before
        // the caller drops the path.
        file.write(content);
        return path;
    }
    void drop(const QString &path)
    {
        // As a drag does it: enter (the window becomes the drop target), then the drop.
        QMimeData data;
        // The events keep only a pointer to this object. It may live on the stack because
        // sendEvent() returns after the event has been handled.
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &enter);
        // A failure here leaves only drop(). The caller goes on, and its wait for the watchdog
        // then fails as well.
        QVERIFY(enter.isAccepted());
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &event);
    }
};

VELLACOR_TEST_MAIN(TestSettingsFileDrop)
#include "tst_settingsfiledrop.moc"
