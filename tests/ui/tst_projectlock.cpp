// A project open in two instances: the second one to open it asks first and opens it anyway,
// read-only or not at all; a copy opened read-only never writes the file (Save, autosave, a
// quit signal), and Save As never goes onto a file that another instance has open. The other
// instance is a QLockFile held here, as another process would hold it.

#include "emulatedbus.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "modalwatchdog.h"
#include "project.h"
#include "projectlock.h"
#include "quitsignalwatcher.h"
#include "testenvironment.h"

#include <QAction>
#include <QFile>
#include <QLockFile>
#include <QPushButton>
#include <QTimer>

namespace {
QString writeProjectFile(const QString &name)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>\n <positions/>\n"
               " <plates/>\n <solutions/>\n <patterns/>\n <calibration/>\n</project>\n");
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writePattern(const QString &name)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write("<?xml version=\"1.0\"?>\n<pattern><solutionlayer><solutionname>L1</solutionname>"
                   "</solutionlayer><point><solution>L1</solution><x>1</x><y>2</y></point></pattern>\n");
    return path;
}

// The lock another instance holds on path.
std::unique_ptr<QLockFile> heldElsewhere(const QString &path)
{
    auto lock = std::make_unique<QLockFile>(ProjectLock::lockPath(path));
    lock->setStaleLockTime(0);
    return lock->tryLock(0) ? std::move(lock) : nullptr;
}

bool lockedByTheWindow(const QString &path)
{
    QLockFile probe(ProjectLock::lockPath(path));
    probe.setStaleLockTime(0);
    return !probe.tryLock(0);
}
} // namespace

class TestProjectLock : public QObject, public MainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        LogCapture::install();
        EmulatedBus::install();
    }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        openWindow();
    }
    void cleanup() { closeWindow(); }
    void projectOpenElsewhere_data();
    void projectOpenElsewhere();
    void lockFollowsTheProject();
};

void TestProjectLock::projectOpenElsewhere_data()
{
    QTest::addColumn<QString>("answer"); // the button's objectName, or "" for Cancel
    QTest::addColumn<bool>("opened");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only") << "openReadOnly" << true << true;
    QTest::newRow("anyway") << "openAnyway" << true << false;
    QTest::newRow("cancel") << "" << false << false;
}

void TestProjectLock::projectOpenElsewhere()
{
    QFETCH(QString, answer);
    QFETCH(bool, opened);
    QFETCH(bool, readOnly);
    const QString path = writeProjectFile(QStringLiteral("shared.Vellacor"));
    const QByteArray before = readAll(path);
    const auto other = heldElsewhere(path);
    QVERIFY(other);

    m_watchdog->expect(QStringLiteral("Open Project"), [answer](QWidget *box) {
        if (answer.isEmpty())
            return static_cast<void>(box->close());
        auto *button = box->findChild<QPushButton *>(answer);
        QVERIFY(button);
        button->click();
    });
    m_window->openProject(path);
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY2(m_watchdog->messageTexts().value(0).contains("is open in another Vellacor (process"),
             qPrintable(m_watchdog->messageTexts().value(0)));
    QCOMPARE(m_project->path(), opened ? path : QString());
    QCOMPARE(m_window->windowTitle().endsWith(" (read-only)"), readOnly);
    if (!opened) {
        QCOMPARE(readAll(path), before);
        return;
    }

    // Work of this copy: Save, an autosave's tick and a quit signal's close.
    m_window->importPattern(writePattern(QStringLiteral("work.pattern")));
    if (readOnly)
        m_watchdog->expect(QStringLiteral("Save Project"), ModalWatchdog::press(QMessageBox::Ok));
    action(QStringLiteral("save"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(readAll(path) == before, readOnly);
    if (!readOnly)
        return;
    QVERIFY(m_watchdog->messageTexts().last().contains("is open read-only here"));
    m_window->autosaveTimer()->start(1);
    QTest::qWait(30);
    m_window->setProperty(QuitSignalWatcher::closingOnQuitSignalProperty, true);
    m_window->close();
    QCOMPARE(readAll(path), before);
    QVERIFY(other->isLocked());
}

void TestProjectLock::lockFollowsTheProject()
{
    const QString first = writeProjectFile(QStringLiteral("first.Vellacor"));
    const QString second = TestEnvironment::instance()->filePath(QStringLiteral("second.Vellacor"));
    const QString elsewhere = writeProjectFile(QStringLiteral("elsewhere.Vellacor"));
    const QByteArray elsewhereBefore = readAll(elsewhere);
    const auto other = heldElsewhere(elsewhere);
    QVERIFY(other);

    m_window->openProject(first);
    QCOMPARE(m_project->path(), first);
    QVERIFY(lockedByTheWindow(first));
    // Opened again: it is this instance's own lock, nothing asks.
    m_window->openProject(first);
    QVERIFY(lockedByTheWindow(first));

    // Save As onto a file another instance has open is refused; onto a free one the lock moves.
    m_watchdog->expect(QStringLiteral("Save Project"), ModalWatchdog::press(QMessageBox::Ok));
    QVERIFY(!m_window->saveProject(elsewhere));
    QVERIFY(m_watchdog->messageTexts().value(0).contains("is open in another Vellacor"));
    QCOMPARE(readAll(elsewhere), elsewhereBefore);
    QCOMPARE(m_project->path(), first);
    QVERIFY(lockedByTheWindow(first));
    QVERIFY(m_window->saveProject(second));
    QVERIFY(lockedByTheWindow(second));
    QVERIFY(!lockedByTheWindow(first));

    // New leaves no file open here.
    action(QStringLiteral("new"))->trigger();
    QVERIFY(!lockedByTheWindow(second));
}

VELLACOR_TEST_MAIN(TestProjectLock)
#include "tst_projectlock.moc"
