// The main window's file operations driven through its actions: the unsaved question on New,
// Open and close, saving and its failure, opening projects and patterns by suffix, pattern tabs,
// the recent-file menu, the autosave interval and an autosave failure during a long operation,
// and settings files dropped onto the window.

#include "command.h"
#include "config.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "logger.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "modalwatchdog.h"
#include "pattern.h"
#include "patternviewer.h"
#include "progressview.h"
#include "project.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTabBar>
#include <QTimer>
#include <QUndoStack>
#include <QUrl>

#include <memory>

namespace {
// Puts text into a file under the test folder and returns its full path. Missing parent folders
// are made and an older file of the same name is cut to nothing first, so tests can reuse names.
// The file is closed by its destructor, so the text is on disk when the caller gets the path.
// QVERIFY cannot be used in a function that returns a value, so a failure ends the run through
// qFatal.
QString writeFile(const QString &name, const QString &text)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
    return path;
}

// Gives empty bytes both for an empty file and for one that cannot be opened, so a caller that
// compares two reads must first know that one of them is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a pattern with one layer and one point that names this layer. Both are needed for a quiet
// opening: a file without layers, or with a point on an unknown layer, raises a box, as other
// tests here show.
QString patternFile(const QString &name)
{
    return writeFile(name, QStringLiteral("<?xml version=\"1.0\"?>\n<pattern>"
                                          "<solutionlayer><solutionname>L1</solutionname></solutionlayer>"
                                          "<point><solution>L1</solution><x>1</x><y>2</y></point>"
                                          "</pattern>\n"));
}
// A drawing written as AutoCAD 2000 (AC1015) writes one: a handle (group 5), an owner (330) and
// subclass markers (100) on every table entry and entity, the two layout blocks, an OBJECTS
// section. The test keeps its own tally of what model space draws.
class AutoCadDrawing
{
public:
    // Writes HEADER and TABLES and leaves the BLOCKS section open. This fixes the order of use:
    // beginBlock and endBlock pairs first, then beginEntities, then the entities of model space,
    // and finish last.
    AutoCadDrawing()
    {
        g(0, "SECTION").g(2, "HEADER").g(9, "$ACADVER").g(1, "AC1015").g(9, "$HANDSEED").g(5, "FFFF");
        g(9, "$INSUNITS").g(70, "4").g(0, "ENDSEC");
        g(0, "SECTION").g(2, "TABLES").g(0, "TABLE").g(2, "LAYER").g(5, handle()).g(330, "0");
        g(100, "AcDbSymbolTable").g(70, "2");
        // The two names must match the count of 2 written in group 70 just before. CLOCK is the
        // layer that entity() puts its entities on.
        for (const char *layer : {"0", "CLOCK"}) {
            g(0, "LAYER").g(5, handle()).g(330, "2").g(100, "AcDbSymbolTableRecord");
            g(100, "AcDbLayerTableRecord").g(2, layer).g(70, "0").g(62, "7").g(6, "Continuous");
        }
        g(0, "ENDTAB").g(0, "ENDSEC").g(0, "SECTION").g(2, "BLOCKS");
        for (const char *layout : {"*Model_Space", "*Paper_Space"})
            beginBlock(layout).endBlock();
    }

    // The base point is the origin, so an INSERT at (200, 200) shifts the block's content by
    // exactly that much. Entities written from here until endBlock belong to the block and are
    // drawn only where it is inserted.
    AutoCadDrawing &beginBlock(const char *name)
    {
        g(0, "BLOCK").g(5, handle()).g(330, "1F").g(100, "AcDbEntity").g(8, "0").g(100, "AcDbBlockBegin");
        return g(2, name).g(70, "0").g(10, "0.0").g(20, "0.0").g(30, "0.0").g(3, name).g(1, "");
    }
    AutoCadDrawing &endBlock()
    {
        return g(0, "ENDBLK")
            .g(5, handle())
            .g(330, "1F")
            .g(100, "AcDbEntity")
            .g(8, "0")
            .g(100, "AcDbBlockEnd");
    }
    // The first ENDSEC closes the BLOCKS section left open by the constructor, so no block can be
    // added after this call.
    AutoCadDrawing &beginEntities() { return g(0, "ENDSEC").g(0, "SECTION").g(2, "ENTITIES"); }
    // Closes the ENTITIES section, so beginEntities must have been called. The text ends with EOF,
    // so nothing may be added afterwards and a second call would append a second ending.
    QByteArray finish()
    {
        g(0, "ENDSEC").g(0, "SECTION").g(2, "OBJECTS").g(0, "DICTIONARY").g(5, "C").g(330, "0");
        g(100, "AcDbDictionary").g(281, "1").g(0, "ENDSEC").g(0, "EOF");
        return m_text.toUtf8();
    }

    // Each entity on layer CLOCK; paper space ones with group 67.
    AutoCadDrawing &entity(const char *type, const char *subclass, bool paper = false)
    {
        g(0, type).g(5, handle()).g(330, "1F").g(100, "AcDbEntity");
        // Without group 67 an entity belongs to model space, so the group is written only for the
        // sheet.
        if (paper)
            g(67, "1");
        return g(8, "CLOCK").g(100, subclass);
    }
    AutoCadDrawing &circle(double x, double y, double r)
    {
        return entity("CIRCLE", "AcDbCircle").g(10, n(x)).g(20, n(y)).g(30, "0.0").g(40, n(r));
    }
    AutoCadDrawing &line(double x1, double y1, double x2, double y2)
    {
        entity("LINE", "AcDbLine").g(10, n(x1)).g(20, n(y1)).g(30, "0.0");
        return g(11, n(x2)).g(21, n(y2)).g(31, "0.0");
    }
    // A cubic curve in the form DXF asks for: degree 3 with 4 control points needs 4 + 3 + 1 = 8
    // knots, which are the counts in groups 71, 73 and 72. The counts must be changed together
    // with the two loops.
    AutoCadDrawing &spline(double x, double y)
    {
        entity("SPLINE", "AcDbSpline").g(210, "0.0").g(220, "0.0").g(230, "1.0").g(70, "8").g(71, "3");
        g(72, "8").g(73, "4").g(74, "0").g(42, "0.0000001").g(43, "0.0000001");
        for (const char *knot : {"0.0", "0.0", "0.0", "0.0", "1.0", "1.0", "1.0", "1.0"})
            g(40, knot);
        // For spline(0, 1) the control points are (0, 1), (1, 2), (2, 1) and (3, 2).
        for (int i = 0; i < 4; ++i)
            g(10, n(x + i)).g(20, n(y + (i % 2))).g(30, "0.0");
        return *this;
    }
    // Groups 11 to 31 hold the end of the major axis relative to the centre, here 5 to the right,
    // and group 40 the ratio of the axes, so the half axes are 5 and 2.5. The parameters 0 to 2 pi
    // make it a closed ellipse.
    AutoCadDrawing &ellipse(double x, double y, bool paper = false)
    {
        entity("ELLIPSE", "AcDbEllipse", paper).g(10, n(x)).g(20, n(y)).g(30, "0.0");
        g(11, "5.0").g(21, "0.0").g(31, "0.0").g(210, "0.0").g(220, "0.0").g(230, "1.0");
        return g(40, "0.5").g(41, "0.0").g(42, "6.283185307179586");
    }
    AutoCadDrawing &hatch()
    {
        entity("HATCH", "AcDbHatch").g(10, "0.0").g(20, "0.0").g(30, "0.0").g(210, "0.0").g(220, "0.0");
        g(230, "1.0").g(2, "SOLID").g(70, "1").g(71, "0").g(91, "1").g(92, "1").g(93, "4");
        // The first corner is repeated at the end so that edge i can run from corner i to corner i
        // + 1; the fourth edge goes from (0, 10) back to (0, 0). Group 93 above announces these
        // four edges.
        const double corners[5][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            g(72, "1").g(10, n(corners[i][0])).g(20, n(corners[i][1]));
            g(11, n(corners[i + 1][0])).g(21, n(corners[i + 1][1]));
        }
        return g(97, "0").g(75, "0").g(76, "1").g(98, "0");
    }
    // A SOLID stores its third and fourth corners crosswise: (x, y), (x + 1, y), (x, y + 1), (x +
    // 1, y + 1). Listing them in the order used by face() would draw a bow tie and not a square.
    AutoCadDrawing &solid(double x, double y)
    {
        entity("SOLID", "AcDbTrace").g(10, n(x)).g(20, n(y)).g(30, "0.0").g(11, n(x + 1)).g(21, n(y));
        return g(31, "0.0")
            .g(12, n(x))
            .g(22, n(y + 1))
            .g(32, "0.0")
            .g(13, n(x + 1))
            .g(23, n(y + 1))
            .g(33, "0.0");
    }
    // Unlike solid(), the corners of a 3DFACE go round the outline, so the third is (x + 1, y + 1)
    // and the fourth (x, y + 1).
    AutoCadDrawing &face(double x, double y)
    {
        entity("3DFACE", "AcDbFace").g(10, n(x)).g(20, n(y)).g(30, "0.0").g(11, n(x + 1)).g(21, n(y));
        return g(31, "0.0")
            .g(12, n(x + 1))
            .g(22, n(y + 1))
            .g(32, "0.0")
            .g(13, n(x))
            .g(23, n(y + 1))
            .g(33, "0.0");
    }
    AutoCadDrawing &text(const char *type, double x, double y, const char *words)
    {
        // The QByteArray makes this a comparison of characters; two plain char pointers would be
        // compared by address. Any type other than TEXT gets the MTEXT subclass.
        entity(type, type == QByteArray("TEXT") ? "AcDbText" : "AcDbMText").g(10, n(x)).g(20, n(y));
        return g(30, "0.0").g(40, "2.5").g(1, words);
    }
    // With more than one column or row the insert becomes an array with a spacing of 30 both ways,
    // and each cell is a copy of the block: 2 columns and 3 rows draw it six times. A single
    // insert leaves these groups out.
    AutoCadDrawing &insert(const char *block, double x, double y, int columns = 1, int rows = 1)
    {
        entity("INSERT", "AcDbBlockReference").g(2, block).g(10, n(x)).g(20, n(y)).g(30, "0.0");
        if (columns > 1 || rows > 1)
            g(70, QString::number(columns)).g(71, QString::number(rows)).g(44, "30.0").g(45, "30.0");
        return *this;
    }

private:
    // Appends one DXF group: the code padded to three places on one line and the value on the
    // next, both ended by CR LF. g(0, "LINE") adds "  0", then "LINE". It returns the drawing
    // itself so that groups can be chained in file order.
    AutoCadDrawing &g(int code, const QString &value)
    {
        m_text +=
            QString::number(code).rightJustified(3) + QStringLiteral("\r\n") + value + QStringLiteral("\r\n");
        return *this;
    }
    AutoCadDrawing &g(int code, const char *value) { return g(code, QString::fromLatin1(value)); }
    // Fixed notation with six decimals, so 5 becomes "5.000000" and no coordinate is written with
    // an exponent.
    static QString n(double v) { return QString::number(v, 'f', 6); }
    // Hexadecimal in capitals, counted up before use, so the first handle is "21" and none is
    // given twice.
    QString handle() { return QString::number(++m_handle, 16).toUpper(); }

    QString m_text;
    // Starts above the handles written by hand in this class (0, 2, C and 1F), so that a generated
    // handle cannot repeat one of them.
    int m_handle = 0x20;
};

// 1097 as "1,097", the way the box counts.
QString grouped(qint64 count)
{
    QString digits = QString::number(count);
    // Works from the right, so an inserted comma does not move the places still to come. 1109 has
    // four digits: i starts at 1 and gives "1,109". 100 starts at 0 and stays as it is. The count
    // must not be negative, as the sign would be taken for a digit.
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    return digits;
}
} // namespace

// Qt Test runs each private slot as a test, with init() and cleanup() around each of them and
// around each row of a _data slot, so no test sees the window of another. The fixture brings the
// window, the project, the watchdog that answers modal windows, and action(). QObject has to stay
// the first base because moc requires it.
class TestMainWindowFiles : public QObject, public MainWindowFixture
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void unsavedQuestion_data();
    void unsavedQuestion();
    void newNeverWritesThePreviousFile();
    void failedOpenChangesNothing_data();
    void failedOpenChangesNothing();
    void workWithoutUndoIsUnsaved();
    void droppedItemsAreReported();
    void partlyImportedDrawingIsReported();
    void failedSaveChangesNothing();
    void saveAsThroughItsDialog();
    void openFileBySuffix();
    void patternTabsFollowTheProject();
    void recentFiles();
    void autosaveInterval();
    void autosaveFailureWaitsForTheLongOperation();
    void droppedSettingsFiles();

private:
    void makeUnsaved();
    QStringList tabPaths() const;
};

// Runs once before the first test. The log capture has to be in place early because many tests
// decide by what was or was not logged.
void TestMainWindowFiles::initTestCase()
{
    LogCapture::install();
    EmulatedBus::install();
}

// The settings are written before the window opens, so it starts with them. Sixty seconds is long
// enough that no autosave tick disturbs a test unless the test shortens the timer itself. With one
// pattern allowed, opening a second replaces the first.
void TestMainWindowFiles::init()
{
    TestEnvironment::instance()->resetConfig();
    Config::instance()->setValue(QStringLiteral("project/autoSave"), 60);
    Config::instance()->setValue(QStringLiteral("pattern/allowMultiple"), false);
    openWindow();
}

void TestMainWindowFiles::cleanup()
{
    closeWindow();
}

// Pushes one undoable command, which leaves the undo stack unclean. The counter outlives the
// tests, so each push carries a new value (1, 2, 3 and so on) and never repeats an earlier one. A
// failed check here leaves only this helper, not the calling test.
void TestMainWindowFiles::makeUnsaved()
{
    static int value = 0;
    MainWindow::pushCommand(new SetDefaultCommand(QStringLiteral("someKey"), ++value));
    QVERIFY(!MainWindow::undoStack()->isClean());
}

// Starts at tab 1 because tab 0 is not a pattern: selecting it leaves the project without a
// selected pattern. The path comes from the tab's data, as its text shows only the short name.
QStringList TestMainWindowFiles::tabPaths() const
{
    QStringList paths;
    for (int i = 1; i < m_window->tabBar()->count(); ++i)
        paths << m_window->tabBar()->tabData(i).toString();
    return paths;
}

// Each row is one way through the question. "proceeds" and "saved" are separate because a discard
// proceeds without saving, while a save that gets no file neither saves nor proceeds.
void TestMainWindowFiles::unsavedQuestion_data()
{
    QTest::addColumn<QString>("operation"); // "new", "open" or "close"
    QTest::addColumn<bool>("hasPath");
    QTest::addColumn<int>("answer");    // the button pressed
    QTest::addColumn<bool>("proceeds"); // the project replaced or the window closed
    QTest::addColumn<bool>("saved");

    // Plain ints, because Qt Test checks each streamed value against the type of its column, and
    // the column is declared as int.
    const int save = QMessageBox::Save, discard = QMessageBox::Discard, cancel = QMessageBox::Cancel;
    QTest::newRow("new, discard") << "new" << true << discard << true << false;
    QTest::newRow("new, cancel") << "new" << true << cancel << false << false;
    QTest::newRow("new, save") << "new" << true << save << true << true;
    QTest::newRow("new, save without a file") << "new" << false << save << false << false;
    QTest::newRow("open, discard") << "open" << true << discard << true << false;
    QTest::newRow("open, cancel") << "open" << true << cancel << false << false;
    QTest::newRow("open, save") << "open" << true << save << true << true;
    QTest::newRow("close, discard") << "close" << true << discard << true << false;
    // Quit can be backed out of.
    QTest::newRow("close, cancel") << "close" << true << cancel << false << false;
    QTest::newRow("close, save") << "close" << true << save << true << true;
    // The save fails: the window stays open rather than lose the work.
    QTest::newRow("close, save without a file") << "close" << false << save << false << false;
}

// Brings the project into an unsaved state, registers the answers, starts the operation and then
// checks message, file and project. The answers must be registered first: the question is modal,
// so the operation does not return until it has been answered.
void TestMainWindowFiles::unsavedQuestion()
{
    QFETCH(QString, operation);
    QFETCH(bool, hasPath);
    QFETCH(int, answer);
    QFETCH(bool, proceeds);
    QFETCH(bool, saved);

    // Another project on disk to open.
    const QString other = TestEnvironment::instance()->filePath(QStringLiteral("other.Vellacor"));
    // No pattern is open yet, so this file holds a project without patterns. The check further
    // down that the pattern list is empty after a successful open depends on this.
    m_project->save(other);

    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("current.Vellacor"));
    QFile::remove(path);
    if (hasPath) {
        // Saving gives the project its path; the file is then deleted again. Its existence at the
        // end therefore tells whether the answer wrote it, and in the row "new, discard" it must
        // still be missing.
        QVERIFY(m_window->saveProject(path));
        QFile::remove(path);
    }
    // The pattern is the mark of the old project: it is still there after a cancel and gone once
    // New or Open has replaced the project.
    m_window->openFile(patternFile(QStringLiteral("a.pattern")));
    QCOMPARE(m_project->patterns().size(), 1);
    makeUnsaved();

    // Titled by what is being done.
    const QString title = operation == QLatin1String("close")  ? QStringLiteral("Quit")
                          : operation == QLatin1String("open") ? QStringLiteral("Open Project")
                                                               : QStringLiteral("New Project");
    m_watchdog->expect(title, [answer](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        // Compares the whole set of buttons, so a missing or an additional one fails the test.
        QCOMPARE(int(box->standardButtons()),
                 int(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel));
        box->button(QMessageBox::StandardButton(answer))->click();
    });
    // Save without a path has to ask for one, so a second window follows the question. In the rows
    // that have a path, such a window would be unexpected.
    if (answer == QMessageBox::Save && !hasPath)
        m_watchdog->expect(QStringLiteral("Save Project"), ModalWatchdog::accept());

    if (operation == QLatin1String("new"))
        action(QStringLiteral("new"))->trigger();
    else if (operation == QLatin1String("open"))
        m_window->openFile(other);
    else
        action(QStringLiteral("quit"))->trigger();

    QVERIFY(m_watchdog->pending().isEmpty());
    // A project that has its file has changes since it was saved, not "has not been saved".
    QCOMPARE(m_watchdog->messageTexts().first(),
             hasPath ? QStringLiteral("The changes to %1 have not been saved. Save them first?")
                           .arg(QDir::toNativeSeparators(path))
                     : QStringLiteral("The current project has not been saved. Save first?"));
    // For a save this shows that the file deleted above was written again, for the other answers
    // that nothing was written.
    QCOMPARE(QFile::exists(path), saved);
    if (saved)
        QVERIFY(MainWindow::undoStack()->isClean());
    if (operation == QLatin1String("close")) {
        // A refused quit must leave the window on the screen, an accepted one must hide it.
        QCOMPARE(m_window->isVisible(), !proceeds);
    } else {
        QCOMPARE(m_project->patterns().isEmpty(), proceeds);
        if (operation == QLatin1String("new") && proceeds) {
            // New starts an untitled project: nothing may go to the previous file.
            QCOMPARE(m_project->path(), QString());
            QCOMPARE(m_window->windowTitle(), QStringLiteral("Vellacor: UNSAVED"));
        }
        if (operation == QLatin1String("open") && proceeds) {
            QCOMPARE(m_project->path(), other);
            QCOMPARE(m_window->windowTitle(), QStringLiteral("Vellacor: ") + other);
        }
        // A project that is kept must not lose its path. For the rows without a path the second
        // half is true and nothing is checked.
        if (!proceeds)
            QVERIFY(!m_project->path().isEmpty() || !hasPath);
    }
}

// After New, neither the autosave timer nor Save may write to the file of the project before. The
// test compares that file byte for byte and also looks for a save in the log, which would show a
// write of identical content.
void TestMainWindowFiles::newNeverWritesThePreviousFile()
{
    const QString old = TestEnvironment::instance()->filePath(QStringLiteral("old.Vellacor"));
    m_window->openFile(patternFile(QStringLiteral("kept.pattern")));
    QVERIFY(m_window->saveProject(old));
    const QByteArray before = readAll(old);
    QVERIFY(!before.isEmpty());
    // The save above has logged its own "SAVING PROJECT", which would spoil the check at the end.
    LogCapture::clear();

    action(QStringLiteral("new"))->trigger();
    // The project was saved a moment ago, so New has nothing to ask.
    QVERIFY(m_watchdog->answered().isEmpty());
    m_window->openFile(patternFile(QStringLiteral("new.pattern")));
    // Gives the timer and Save something to write; without changes the test could pass for the
    // wrong reason.
    makeUnsaved();
    // The autosave timer's tick, and Save, which must ask for a file (declined here).
    m_window->autosaveTimer()->start(1);
    // Thirty milliseconds with a timer of one leave room for several ticks.
    QTest::qWait(30);
    m_watchdog->expect(QStringLiteral("Save Project"), [](QWidget *widget) {
        QVERIFY(qobject_cast<QFileDialog *>(widget));
        static_cast<QDialog *>(widget)->reject();
    });
    action(QStringLiteral("save"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(readAll(old), before);
    QVERIFY(!LogCapture::contains(QStringLiteral("SAVING PROJECT")));
}

void TestMainWindowFiles::failedOpenChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // "-" for none (missing); "/" for a folder
    QTest::addColumn<QString>("why");        // in the box's text
    QTest::newRow("missing") << "missing.Vellacor" << QByteArray("-") << "does not exist";
    // The text breaks off in the middle of a tag, so the parser fails before any structure can be
    // judged. The next row is well-formed and fails only by its root element.
    QTest::newRow("not XML") << "garbage.Vellacor" << QByteArray("<?xml version=\"1.0\"?>\n<project><pos")
                             << "not well-formed XML";
    QTest::newRow("another root") << "pattern.Vellacor" << QByteArray("<pattern/>")
                                  << "no \"project\" element";
    QTest::newRow("a folder") << "folder.Vellacor" << QByteArray("/") << "not a regular file";
}

// An open that fails must leave path, title, recent files and patterns as they were. The project
// is saved first, so no unsaved question comes up and the first message is the one about the
// failure.
void TestMainWindowFiles::failedOpenChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, why);
    const QString good = TestEnvironment::instance()->filePath(QStringLiteral("good.Vellacor"));
    m_window->openFile(patternFile(QStringLiteral("a.pattern")));
    QVERIFY(m_window->saveProject(good));
    QSettings *settings = TestEnvironment::instance()->settings();
    const QStringList recent = settings->value(QStringLiteral("recentFiles")).toStringList();

    const QString path = TestEnvironment::instance()->filePath(name);
    // The path may be left over as a file or as a folder. QFile::remove does not delete a folder,
    // so both kinds are cleared.
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (content == "/")
        QVERIFY(QDir().mkpath(path));
    else if (content != "-")
        writeFile(name, QString::fromLatin1(content));

    m_watchdog->expect(QStringLiteral("Open Project"), ModalWatchdog::accept());
    m_window->openFile(path);
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY2(m_watchdog->messageTexts().first().contains(why, Qt::CaseInsensitive),
             qPrintable(m_watchdog->messageTexts().first()));
    QCOMPARE(m_project->path(), good);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vellacor: ") + good);
    QCOMPARE(settings->value(QStringLiteral("recentFiles")).toStringList(), recent);
    QCOMPARE(m_project->patterns().size(), 1);
    // Trying to open a bad file must not alter it. The missing file and the folder have no bytes
    // to compare.
    if (content != "-" && content != "/")
        QCOMPARE(readAll(path), content);
}

void TestMainWindowFiles::workWithoutUndoIsUnsaved()
{
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("work.Vellacor"));
    QVERIFY(m_window->saveProject(path));
    // The bytes of the project without patterns, against which the autosave below is recognised.
    const QByteArray empty = readAll(path);
    QVERIFY(!m_window->isProjectChanged());

    // Opening a pattern is no undo step, yet it is work: autosave keeps it...
    const QString a = patternFile(QStringLiteral("a.pattern"));
    m_window->openFile(a);
    QVERIFY(MainWindow::undoStack()->isClean());
    m_window->autosaveTimer()->start(1);
    // Waits while events are processed, as the timer can fire only then.
    QTRY_VERIFY(readAll(path) != empty);
    QVERIFY(readAll(path).contains(QFileInfo(a).fileName().toUtf8()));
    // start(1) also changed the interval for later ticks. Left that short, the timer would soon
    // save the imported pattern as well, and there would be nothing left to ask about.
    m_window->autosaveTimer()->start(60000);

    // ...and an imported pattern is asked about before another project replaces it.
    const QString other = TestEnvironment::instance()->filePath(QStringLiteral("other.Vellacor"));
    writeFile(QStringLiteral("other.Vellacor"), QStringLiteral("<?xml version=\"1.0\"?>\n<project/>\n"));
    QVERIFY(m_window->importPattern(patternFile(QStringLiteral("b.pattern"))));
    m_watchdog->expect(QStringLiteral("Open Project"), ModalWatchdog::press(QMessageBox::Cancel));
    m_window->openFile(other);
    QVERIFY(m_watchdog->pending().isEmpty());
    // Cancel keeps the project and its imported pattern; the other file was not loaded.
    QCOMPARE(m_project->path(), path);
    QCOMPARE(tabPaths().size(), 1);

    // A loaded project is no unsaved work.
    m_watchdog->expect(QStringLiteral("Open Project"), ModalWatchdog::press(QMessageBox::Discard));
    m_window->openFile(other);
    QCOMPARE(m_project->path(), other);
    QVERIFY(!m_window->isProjectChanged());
    // New straight after loading must ask nothing, so the count of answered windows stays at two:
    // the cancel and the discard above.
    action(QStringLiteral("new"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(m_watchdog->answered().size(), 2);
}

// Goes through four faulty files, one after the other. Messages pile up in the watchdog, so each
// step reads the last one. Only the first file is good enough to open, and its tab has to survive
// the three failures.
void TestMainWindowFiles::droppedItemsAreReported()
{
    // Two of three points name layers the file does not have.
    const QString partly =
        writeFile(QStringLiteral("partly.pattern"),
                  QStringLiteral("<?xml version=\"1.0\"?>\n<pattern>"
                                 "<solutionlayer><solutionname>L1</solutionname></solutionlayer>"
                                 "<point><solution>L1</solution><x>1</x><y>2</y></point>"
                                 "<point><solution>L2</solution><x>1</x><y>2</y></point>"
                                 "<point><solution>l1</solution><x>1</x><y>2</y></point></pattern>\n"));
    // Layer names are compared with their case: "l1" is not "L1". The two dropped points are
    // therefore those on L2 and l1, while the point on L1 still opens with the file.
    m_watchdog->expect(QStringLiteral("Open File"), ModalWatchdog::accept());
    m_window->openFile(partly);
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY2(m_watchdog->messageTexts().last().contains(QStringLiteral("2 item(s) dropped")),
             qPrintable(m_watchdog->messageTexts().last()));
    QCOMPARE(tabPaths(), QStringList{partly});

    // Malformed XML: nothing loads, and the box says why.
    const QString broken =
        writeFile(QStringLiteral("broken.pattern"), QStringLiteral("<pattern><point></pattern>"));
    m_watchdog->expect(QStringLiteral("Open File"), ModalWatchdog::accept());
    m_window->openFile(broken);
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY2(m_watchdog->messageTexts().last().contains(QStringLiteral("not well-formed XML")),
             qPrintable(m_watchdog->messageTexts().last()));
    // Only one pattern is allowed here, so a successful open would have replaced the tab. That it
    // is still there shows that the old pattern is not given up before the new one has loaded.
    QCOMPARE(tabPaths(), QStringList{partly});
    QVERIFY(LogCapture::contains(QStringLiteral("INVALID PATTERN: ") + broken));

    // Drawings the import cannot use say why: a binary DXF (as AutoCAD saves it on request),
    // and one with only text and a spline in it.
    const QString binary = TestEnvironment::instance()->filePath(QStringLiteral("binary.dxf"));
    {
        // The inner block closes the file, and so flushes it, before the window reads it.
        QFile file(binary);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The length is given because the marker ends in a zero byte, at which a plain C string
        // would stop: 18 letters and spaces, CR, LF, 0x1A and the zero make 22.
        file.write(QByteArray("AutoCAD Binary DXF\r\n\x1a\0", 22) + QByteArray(64, '\0'));
    }
    const QString textOnly = writeFile(QStringLiteral("text.dxf"),
                                       QStringLiteral("0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n10\n1\n20\n2\n"
                                                      "40\n2.5\n1\nTitle\n0\nSPLINE\n8\n0\n70\n8\n71\n3\n"
                                                      "0\nENDSEC\n0\nEOF\n"));
    const QList<QPair<QString, QString>> drawings{{binary, QStringLiteral("binary DXF")},
                                                  {textOnly, QStringLiteral("holds nothing to import")}};
    for (const auto &drawing : drawings) {
        m_watchdog->expect(QStringLiteral("Open File"), ModalWatchdog::accept());
        m_window->openFile(drawing.first);
        QVERIFY(m_watchdog->pending().isEmpty());
        QVERIFY2(m_watchdog->messageTexts().last().contains(drawing.second),
                 qPrintable(m_watchdog->messageTexts().last()));
        QCOMPARE(tabPaths(), QStringList{partly});
    }
}

// A clock face as AutoCAD writes it: four circles, and splines, ellipses, a hatch, solids and
// faces the import does not read, some of them in blocks inserted (nested, and as an array),
// some in a block nobody inserts and in paper space. The box lists what model space loses by
// type and count, and the text beside it; a drawing that loses only annotation opens quietly.
void TestMainWindowFiles::partlyImportedDrawingIsReported()
{
    AutoCadDrawing d;
    // The tally is kept by hand beside the drawing: whenever something the import does not read is
    // added to model space, its count is raised. A QMap is sorted by key, which also gives the
    // order in which the lines are expected.
    QMap<QString, qint64> lost, annotation;
    // STAR: a face and an ellipse. LOGO: a line, two splines, a text and a STAR.
    d.beginBlock("STAR").face(0, 0).ellipse(0, 0).endBlock();
    // What one STAR loses, times the number of copies drawn. Defining a block counts nothing; only
    // an insert does.
    const auto star = [&](qint64 copies) { lost["3DFACE"] += copies, lost["ELLIPSE"] += copies; };
    d.beginBlock("LOGO").line(0, 0, 5, 0).spline(0, 1).spline(0, 2).text("TEXT", 0, 3, "Halvery");
    d.insert("STAR", 1, 1).endBlock();
    // What one LOGO loses, including the STAR nested in it. Its line is left out of the tally
    // because the import reads it.
    const auto logo = [&](qint64 copies) {
        lost["SPLINE"] += 2 * copies, annotation["TEXT"] += copies;
        star(copies);
    };
    // Never inserted, so its spline and hatch are not tallied and must not show up in the box.
    d.beginBlock("UNUSED").spline(0, 0).hatch().endBlock();
    d.beginEntities();
    for (int i = 0; i < 4; ++i)
        d.circle(100, 100, 10 + 20 * i);
    // More than a thousand, so that the count in the box needs its comma. The points are spread
    // over a grid 40 wide.
    for (int i = 0; i < 1097; ++i)
        d.spline(100 + (i % 40), 100 + (i / 40));
    lost["SPLINE"] += 1097;
    d.ellipse(100, 100).ellipse(100, 120);
    lost["ELLIPSE"] += 2;
    d.hatch();
    lost["HATCH"] += 1;
    for (int i = 0; i < 3; ++i)
        d.solid(10 * i, 0);
    lost["SOLID"] += 3;
    for (int i = 0; i < 5; ++i)
        d.text("TEXT", 100, 50 + i * 5, "XII");
    d.text("MTEXT", 10, 10, "Notes").text("MTEXT", 10, 20, "Scale 1:1");
    annotation["TEXT"] += 5, annotation["MTEXT"] += 2;
    // Two columns by three rows draw LOGO six times: 12 splines, 6 texts, 6 faces and 6 ellipses
    // more.
    d.insert("LOGO", 200, 200, 2, 3);
    logo(6);
    d.insert("STAR", 300, 300);
    star(1);
    d.ellipse(0, 0, true); // on the sheet, not in the part
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("clock.dxf"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(d.finish());
    }

    m_watchdog->expect(QStringLiteral("Open File"), ModalWatchdog::accept());
    m_window->openFile(path);
    QVERIFY(m_watchdog->pending().isEmpty());
    const QString text = m_watchdog->messageTexts().last();
    // Unsupported types come first, then annotation, each sorted by name: 3DFACE, ELLIPSE, HATCH,
    // SOLID, SPLINE, then MTEXT, TEXT. The lists are compared in order, so the box must keep to
    // it.
    QStringList expected;
    for (auto it = lost.constBegin(); it != lost.constEnd(); ++it)
        expected << QStringLiteral("%1 %2 not imported: not supported").arg(grouped(it.value()), it.key());
    for (auto it = annotation.constBegin(); it != annotation.constEnd(); ++it)
        expected << QStringLiteral("%1 %2 not imported: annotation").arg(grouped(it.value()), it.key());
    QStringList listed;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("not imported")))
            listed << line;
    }
    QCOMPARE(listed, expected);
    // Written out as a literal, so a mistake shared by the tally and grouped() cannot hide: 1097
    // splines drawn directly and 2 in each of the 6 logos make 1109.
    QVERIFY2(text.contains(QStringLiteral("1,109 SPLINE not imported: not supported")), qPrintable(text));
    // What it does read is there: the circles and the lines of the six logos.
    QCOMPARE(tabPaths(), QStringList{path});
    // Four circles and one line from each of the six logos.
    QCOMPARE(m_project->selectedPattern()->itemCount(), 10);

    // A drawing whose model space loses only text, as LibreCAD writes it (no handles), opens
    // without a box, whatever a block nobody inserts or the sheet holds.
    const QString quiet = writeFile(
        QStringLiteral("quiet.dxf"),
        QStringLiteral("0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n"
                       "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nSPARE\n70\n0\n10\n0\n20\n0\n30\n0\n"
                       "0\nSPLINE\n8\n0\n70\n8\n71\n1\n72\n4\n73\n2\n74\n0\n40\n0\n40\n0\n40\n1\n40\n1\n"
                       "10\n0\n20\n0\n30\n0\n10\n1\n20\n1\n30\n0\n0\nENDBLK\n8\n0\n0\nENDSEC\n"
                       "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n30\n0\n11\n10\n21\n0\n31\n0\n"
                       "0\nTEXT\n8\n0\n10\n0\n20\n5\n30\n0\n40\n2.5\n1\nPart 7\n"
                       "0\nELLIPSE\n67\n1\n8\n0\n10\n0\n20\n0\n30\n0\n11\n5\n21\n0\n31\n0\n40\n0.5\n41\n0\n"
                       "42\n6.283185307179586\n0\nENDSEC\n0\nEOF\n"));
    // Messages from the first drawing are still in the list, so only the number before and after
    // can show that no box was added.
    const int boxes = m_watchdog->messageTexts().size();
    m_window->openFile(quiet);
    QCOMPARE(m_watchdog->messageTexts().size(), boxes);
    QVERIFY(m_watchdog->unexpected().isEmpty());
    QCOMPARE(tabPaths(), QStringList{quiet});
}

// Leaves two kinds of change pending, an undo step and a pattern added without one, then saves to
// a place that cannot be written. The failed save must neither adopt the new path nor mark either
// change as saved.
void TestMainWindowFiles::failedSaveChangesNothing()
{
    const QString good = TestEnvironment::instance()->filePath(QStringLiteral("good.Vellacor"));
    QVERIFY(m_window->saveProject(good));
    QVERIFY(LogCapture::contains(QStringLiteral("SAVING PROJECT")));
    makeUnsaved();
    m_project->addPattern(new Pattern);
    QVERIFY(m_window->isProjectChanged());

    // A folder cannot be written as a file.
    m_watchdog->expect(QStringLiteral("Save Project"), ModalWatchdog::accept());
    QVERIFY(!m_window->saveProject(TestEnvironment::instance()->filePath(QString())));
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(m_project->path(), good);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vellacor: ") + good);
    QVERIFY(!MainWindow::undoStack()->isClean());
    QVERIFY(m_window->isProjectChanged());
}

// Save on an untitled project and Save As both go through the file dialog, and both make the
// chosen file the project's own.
void TestMainWindowFiles::saveAsThroughItsDialog()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vellacor: UNSAVED"));
    makeUnsaved();
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("chosen.Vellacor"));
    // "Save" without a file name asks for one.
    m_watchdog->expect(QStringLiteral("Save Project"), [path](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        QVERIFY(dialog);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Vellacor project (*.Vellacor)")});
        dialog->selectFile(path);
        // QFileDialog makes accept() protected, so it is called through QDialog, where it is
        // public. The call is virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    action(QStringLiteral("save"))->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY(QFile::exists(path));
    QCOMPARE(m_project->path(), path);
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Vellacor: ") + path);
    QVERIFY(MainWindow::undoStack()->isClean());
    QVERIFY(!m_window->isProjectChanged());

    // Save As has its key also where the platform names none (X11 without a desktop's theme).
    const QString copy = TestEnvironment::instance()->filePath(QStringLiteral("copy.Vellacor"));
    m_watchdog->expect(QStringLiteral("Save Project"), [copy](QWidget *widget) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        QVERIFY(dialog);
        dialog->selectFile(copy);
        static_cast<QDialog *>(dialog)->accept();
    });
    // Qt delivers a shortcut only to the active window, so the key press must wait until the
    // window has become active.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(m_watchdog->pending().isEmpty());
    QVERIFY(QFile::exists(copy));
    // Unlike Save, this asks although the project has a file already, and the project moves on to
    // the copy.
    QCOMPARE(m_project->path(), copy);
}

void TestMainWindowFiles::openFileBySuffix()
{
    // A project whose suffix is in capitals is still a project.
    const QString project = TestEnvironment::instance()->filePath(QStringLiteral("caps.VELLACOR"));
    m_project->save(project);
    m_window->openFile(project);
    QCOMPARE(m_project->path(), project);

    const QString a = patternFile(QStringLiteral("a.pattern"));
    m_window->openFile(a);
    QCOMPARE(tabPaths(), QStringList{a});
    QCOMPARE(m_project->selectedPattern(), m_project->findPattern(a));
    QCOMPARE(m_window->patternViewer()->pattern(), m_project->findPattern(a));

    // The same path again: nothing, not even a recent-file entry.
    QSettings *settings = TestEnvironment::instance()->settings();
    // The list is replaced by a single made-up entry, so any entry added by opening the same path
    // again would show.
    settings->setValue(QStringLiteral("recentFiles"), QStringList{QStringLiteral("/x.pattern")});
    m_window->openFile(a);
    QCOMPARE(tabPaths(), QStringList{a});
    QCOMPARE(settings->value(QStringLiteral("recentFiles")).toStringList(),
             QStringList{QStringLiteral("/x.pattern")});

    // A second pattern replaces the first unless several are allowed.
    const QString b = patternFile(QStringLiteral("b.pattern"));
    m_window->openFile(b);
    QCOMPARE(tabPaths(), QStringList{b});

    // A file without layers is reported and added nowhere.
    const QString empty = writeFile(QStringLiteral("empty.pattern"), QStringLiteral("<pattern/>"));
    m_watchdog->expect(QStringLiteral("Open File"), ModalWatchdog::accept());
    m_window->openFile(empty);
    QVERIFY(m_watchdog->messageTexts().last().contains(QStringLiteral("no layer")));
    QVERIFY(LogCapture::contains(QStringLiteral("INVALID PATTERN: ") + empty));
    QCOMPARE(tabPaths(), QStringList{b});
    QVERIFY(!settings->value(QStringLiteral("recentFiles")).toStringList().contains(empty));

    // importPattern adds without selecting.
    Config::instance()->setValue(QStringLiteral("pattern/allowMultiple"), true);
    const QString c = patternFile(QStringLiteral("c.pattern"));
    Pattern *imported = m_window->importPattern(c);
    QVERIFY(imported);
    QCOMPARE(tabPaths(), (QStringList{b, c}));
    // This is the difference from openFile: the new tab is there, but b stays selected.
    QCOMPARE(m_project->selectedPattern(), m_project->findPattern(b));
    m_watchdog->expect(QStringLiteral("Open File"), ModalWatchdog::accept());
    // The same fault is reported in the same box as with openFile, and the caller gets a null
    // pointer.
    QVERIFY(!m_window->importPattern(empty));
}

// With several patterns allowed, tab 0 is the page without a pattern, tab 1 is a and tab 2 is b.
// Tab, selected pattern, viewer and the Print action must move together, whichever tab is chosen.
void TestMainWindowFiles::patternTabsFollowTheProject()
{
    Config::instance()->setValue(QStringLiteral("pattern/allowMultiple"), true);
    const QString a = patternFile(QStringLiteral("a.pattern"));
    const QString b = patternFile(QStringLiteral("b.pattern"));
    m_window->openFile(a);
    m_window->openFile(b);
    QCOMPARE(m_window->tabBar()->tabText(2), QStringLiteral("b"));
    QCOMPARE(m_window->tabBar()->currentIndex(), 2);
    QCOMPARE(m_window->centralIndex(), 1);
    QVERIFY(action(QStringLiteral("print"))->isEnabled());

    m_window->tabBar()->setCurrentIndex(1);
    QCOMPARE(m_project->selectedPattern()->path(), a);
    QCOMPARE(m_window->patternViewer()->pattern()->path(), a);

    m_window->tabBar()->setCurrentIndex(0);
    QVERIFY(!m_project->selectedPattern());
    QCOMPARE(m_window->centralIndex(), 0);
    QVERIFY(!action(QStringLiteral("print"))->isEnabled());
    // Close acts on the selected pattern only: none now.
    action(QStringLiteral("close"))->trigger();
    QCOMPARE(m_project->patterns().size(), 2);

    // Closing the selected pattern does not select its neighbour: a keeps its tab, but the window
    // goes back to tab 0 with nothing selected and Print disabled.
    m_window->tabBar()->setCurrentIndex(2);
    action(QStringLiteral("close"))->trigger();
    QCOMPARE(tabPaths(), QStringList{a});
    QVERIFY(!m_project->findPattern(b));
    QVERIFY(!m_project->selectedPattern());
    QCOMPARE(m_window->tabBar()->currentIndex(), 0);
    QVERIFY(!action(QStringLiteral("print"))->isEnabled());
}

void TestMainWindowFiles::recentFiles()
{
    QVERIFY(!m_window->recentMenu()->isEnabled());
    QStringList files;
    // Each new path goes to the front, so the list has the order the setting should have: p11
    // first, p0 last.
    for (int i = 0; i < 12; ++i) {
        files.prepend(patternFile(QStringLiteral("p%1.pattern").arg(i)));
        m_window->openFile(files.first());
    }
    QSettings *settings = TestEnvironment::instance()->settings();
    // The stored list keeps every entry; the menu shows the ten newest.
    QCOMPARE(settings->value(QStringLiteral("recentFiles")).toStringList(), files);
    QVERIFY(m_window->recentMenu()->isEnabled());
    const QList<QAction *> actions = m_window->recentFileActions();
    QCOMPARE(actions.size(), 10);
    for (int i = 0; i < 10; ++i) {
        QVERIFY(actions.at(i)->isVisible());
        QCOMPARE(actions.at(i)->data().toString(), files.at(i));
        QCOMPARE(actions.at(i)->text(), QFileInfo(files.at(i)).fileName());
    }

    // An older entry opened again moves to the top, once.
    const QString old = files.at(7);
    // The eighth entry is p4, as files runs from p11 downwards. It moves to the front and leaves
    // its old place, so the stored list still has 12 entries.
    actions.at(7)->trigger();
    QCOMPARE(m_project->selectedPattern()->path(), old);
    const QStringList after = settings->value(QStringLiteral("recentFiles")).toStringList();
    QCOMPARE(after.first(), old);
    QCOMPARE(after.count(old), 1);
    QCOMPARE(after.size(), 12);
    // The list of actions was fetched before the click; the same action objects are filled again
    // with new data.
    QCOMPARE(actions.first()->data().toString(), old);

    // A gone file stays listed; opening it adds nothing.
    settings->setValue(QStringLiteral("recentFiles"), QStringList{QStringLiteral("/gone/x.pattern")});
    // The setting was changed behind the window's back, so the menu has to be told. Actions
    // without an entry are hidden and not removed.
    m_window->updateRecentFileActions();
    QVERIFY(actions.at(0)->isVisible());
    QVERIFY(!actions.at(1)->isVisible());
    m_watchdog->expect(QStringLiteral("Open File"), ModalWatchdog::accept());
    actions.at(0)->trigger();
    QVERIFY(m_watchdog->pending().isEmpty());
    QCOMPARE(m_project->selectedPattern()->path(), old);
}

void TestMainWindowFiles::autosaveInterval()
{
    QTimer *timer = m_window->autosaveTimer();
    QVERIFY(timer->isActive());
    // The setting is in seconds and the timer in milliseconds: 60 becomes 60000. Zero switches
    // autosave off.
    QCOMPARE(timer->interval(), 60000);
    // Every applied interval is logged.
    Config::instance()->setValue(QStringLiteral("project/autoSave"), 45);
    QVERIFY(LogCapture::contains(QStringLiteral("AUTOSAVE INTERVAL: 45")));
    QCOMPARE(timer->interval(), 45000);
    Config::instance()->setValue(QStringLiteral("project/autoSave"), 60);
    QCOMPARE(timer->interval(), 60000);

    // Never saved: never autosaved.
    makeUnsaved();
    // From here on changes are pending but the project has no path, so even the shorter interval
    // below saves nothing.
    m_project->addPattern(new Pattern);
    QVERIFY(LogCapture::contains(QStringLiteral("PROJECT CHANGED")));
    Config::instance()->setValue(QStringLiteral("project/autoSave"), 30);
    QVERIFY(!LogCapture::contains(QStringLiteral("SAVING PROJECT")));

    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("auto.Vellacor"));
    m_project->setPath(path);
    // The interval grows from 30 to 60. The project has a path now, yet nothing is written: a
    // longer interval leaves the pending changes to the next tick.
    Config::instance()->setValue(QStringLiteral("project/autoSave"), 60);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(timer->interval(), 60000);
    // Shorter while changes are pending: saved at once.
    LogCapture::clear();
    // From 60 down to 30 with changes pending: the save happens within this call, so file and
    // clean state can be checked without waiting.
    Config::instance()->setValue(QStringLiteral("project/autoSave"), 30);
    QVERIFY(LogCapture::contains(QStringLiteral("AUTOSAVE INTERVAL: 30")));
    QVERIFY(QFile::exists(path));
    QVERIFY(!m_window->isProjectChanged());
    QVERIFY(MainWindow::undoStack()->isClean());
    QCOMPARE(timer->interval(), 30000);

    Config::instance()->setValue(QStringLiteral("project/autoSave"), 0);
    QVERIFY(!timer->isActive());
    Config::instance()->setValue(QStringLiteral("project/autoSave"), 60);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);

    // The timer's own tick saves pending changes.
    QFile::remove(path);
    // The immediate save above left the project clean, so new changes are needed for the tick to
    // have something to write.
    makeUnsaved();
    m_project->addPattern(new Pattern);
    timer->start(1);
    QTRY_VERIFY(QFile::exists(path));
}

// While a long operation runs, timer ticks must neither save nor open a box. The save that is due
// comes after it, fails for want of the folder and is reported once. The operation lasts as long
// as the ProgressView in the inner block.
void TestMainWindowFiles::autosaveFailureWaitsForTheLongOperation()
{
    // The project's file lies in a folder that is no longer there.
    m_project->setPath(TestEnvironment::instance()->filePath(QStringLiteral("gone/project.Vellacor")));
    makeUnsaved();
    m_project->addPattern(new Pattern);
    QTimer *timer = m_window->autosaveTimer();
    {
        // A print or a burst is running and processing events.
        ProgressView busy(m_window.get(), 0);
        QVERIFY(MainWindow::isLongOperationRunning());
        QSignalSpy ticks(timer, &QTimer::timeout);
        timer->start(1);
        // Three ticks prove that the timer kept firing, so the absence of a box is not due to a
        // stopped timer.
        QTRY_VERIFY(ticks.count() >= 3);
        // No box inside the long operation.
        QVERIFY(m_watchdog->answered().isEmpty());
        QVERIFY(!LogCapture::contains(QStringLiteral("SAVING PROJECT")));
        // Slowed down before the operation ends, so that a further tick cannot start a second save
        // and bring up a second box.
        timer->start(60000);
        // Registered only now: a box during the operation would have found no expected answer. It
        // must still happen before the brace that ends the operation.
        m_watchdog->expect(QStringLiteral("Save Project"), ModalWatchdog::accept());
    }
    // Once it has ended: one box, however often the timer fired meanwhile.
    QTRY_COMPARE(m_watchdog->answered(), QStringList{QStringLiteral("Save Project")});
    // Gives a second box time to appear before the count is checked.
    QTest::qWait(50);
    QCOMPARE(m_watchdog->answered().size(), 1);
    QCOMPARE(LogCapture::count(QStringLiteral("SAVING PROJECT")), 1);
}

// The two files set the same key to different values, 42 in the XML and 43 in the JSON, so the
// value at the end tells which one was read.
void TestMainWindowFiles::droppedSettingsFiles()
{
    const QString xml =
        writeFile(QStringLiteral("drop.xml"),
                  QStringLiteral("<?xml version=\"1.0\"?>\n<config><droppedKey>42</droppedKey></config>\n"));
    const QString json = writeFile(QStringLiteral("drop.json"), QStringLiteral("{\"droppedKey\": 43}"));

    auto dragEnter = [this](const QString &file) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // The event starts out refused, so an accepted one can only come from the window's
        // handler.
        event.ignore();
        QApplication::sendEvent(m_window.get(), &event);
        return event.isAccepted();
    };
    QVERIFY(!dragEnter(json));
    QVERIFY(dragEnter(xml));

    QMimeData data;
    // Both files are dropped together with the refused one first, so an unsuitable file must not
    // stop the window from importing the other.
    data.setUrls({QUrl::fromLocalFile(json), QUrl::fromLocalFile(xml)});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    m_watchdog->expect(QStringLiteral("Import Settings File"), ModalWatchdog::press(QMessageBox::Yes));
    QApplication::sendEvent(m_window.get(), &drop);
    // Polled and not read at once, so the test also holds when the import runs only after the drop
    // event has returned.
    QTRY_COMPARE(Config::instance()->value(QStringLiteral("droppedKey")).toInt(), 42);
}

// The .moc file has to be included after the class because a class with Q_OBJECT is defined in
// this source file and not in a header.
VELLACOR_TEST_MAIN(TestMainWindowFiles)
#include "tst_mainwindow_files.moc"
