/*
 * Exercises a project's records, signals, solution numbering, undo commands and files, using real
 * files in the test directory. Before each test a fresh undo stack, surface calibration and
 * project are made, in that order; afterwards the stack goes first. Many tests write or save a
 * file, load it, and compare records, the order of signals, or the bytes of a second save. Tests
 * of refused files check the opposite: the load fails with a reason and leaves records and signals
 * alone. The configuration, the captured log and the undo history are shared by the whole process,
 * so they are set up anew for each test.
 */
#include "command.h"
#include "config.h"
#include "hostilexml.h"
#include "pattern.h"
#include "patternitem.h"
#include "patternmodel.h"
#include "position.h"
#include "positionmodel.h"
#include "project.h"
#include "solution.h"
#include "solutionlayer.h"
#include "solutionmodel.h"
#include "solutionplate.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUndoStack>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A file that cannot be opened reads as empty, just like an empty one. That is why the test of
// failed saves first checks that its reference has content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is flushed and closed when the QFile goes out of scope, so callers can load the path at
// once. QVERIFY returns from this helper only: the test is marked as failed but its body runs on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// A pattern file with layers "A" and "B" and one point in "A".
QString writePatternFile(const QString &name)
{
    // The same name gives the same path, so writing it again replaces the earlier file; tests that
    // need several patterns pass different names.
    const QString path = TestEnvironment::instance()->filePath(name);
    writeFile(path,
              "<pattern><featurewidth>80</featurewidth>"
              "<solutionlayer><solutionname>A</solutionname><solutionlayercolorred>1</solutionlayercolorred>"
              "</solutionlayer>"
              "<solutionlayer><solutionname>B</solutionname></solutionlayer>"
              "<point><x>100</x><y>200</y><solution>A</solution></point>"
              "</pattern>");
    return path;
}

// Wraps the body in the declaration, document type and root element. Callers fill the place
// markers of their body before they pass it in, and encode the result as UTF-8 to agree with the
// declaration.
QString projectXml(const QString &body)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>%1</project>\n")
        .arg(body);
}

// Records the project's signals, in order, as short names.
// Its connections end with it.
class SignalLog : public QObject
{
public:
    // Every connection names this log as its context, so Qt cuts them when the log goes out of
    // scope, even if the project lives on. The lambdas write into names and must not run after
    // that.
    explicit SignalLog(Project *p)
    {
        connect(p, &Project::changed, this, [this] { names << "changed"; });
        connect(p, &Project::plateChanged, this,
                [this](SolutionPlate *, const QString &prop) { names << "plateChanged:" + prop; });
        connect(p, &Project::patternAdded, this, [this](Pattern *) { names << "patternAdded"; });
        connect(p, &Project::patternRemoved, this, [this](Pattern *) { names << "patternRemoved"; });
        // Clearing a selection emits the same signal with null. It gets a name of its own so that
        // a test can see the selection being dropped before the record goes.
        connect(p, &Project::patternSelected, this,
                [this](Pattern *x) { names << (x ? "patternSelected" : "patternSelected:null"); });
        connect(p, &Project::solutionAdded, this, [this](Solution *) { names << "solutionAdded"; });
        connect(p, &Project::solutionRemoved, this, [this](Solution *) { names << "solutionRemoved"; });
        connect(p, &Project::solutionSelected, this,
                [this](Solution *x) { names << (x ? "solutionSelected" : "solutionSelected:null"); });
        connect(p, &Project::solutionChanged, this,
                [this](Solution *, const QString &prop) { names << "solutionChanged:" + prop; });
        connect(p, &Project::positionAdded, this, [this](Position *) { names << "positionAdded"; });
        connect(p, &Project::positionRemoved, this, [this](Position *) { names << "positionRemoved"; });
        connect(p, &Project::positionChanged, this,
                [this](Position *, const QString &prop) { names << "positionChanged:" + prop; });
        // Taken from the model and not from the project, to show where the table's row removal
        // falls between the project's own signals.
        connect(p->solutionModel(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this] { names << "solutionRowsAboutToBeRemoved"; });
    }
    // Open to the tests, which also empty it between two steps so as to look at the signals of the
    // second step alone.
    QStringList names;
};
} // namespace

class TestProject : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        LogCapture::install();
        // QSignalSpy stores signal arguments as variants and needs the pointer type registered;
        // the test of single pattern mode spies on patternRemoved.
        qRegisterMetaType<Pattern *>();
    }
    void init();
    void cleanup();

    void constructionAndInstance();
    void roundTripGivesSameDocument();
    void fileLayout();
    void loadSignalOrder();
    void loadFailureLeavesProjectUntouched_data();
    void loadFailureLeavesProjectUntouched();
    void onlyTwoPlatesAndBadPlateType();
    void singlePatternMode();
    void addPatternWhileSelected();
    void removeSelectedSolutionOrder();
    void relaysStopAfterRemoval();
    void clearKeepsPlatesPathAndNextId();
    void solutionIdsNeverRepeat();
    void duplicateIdsInFileAreRenumbered();
    void largestIdInFileIsRenumbered();
    void lookupsAndCreation();
    void saveFailureThrowsAndKeepsOldFile();
    void killedMidSaveLeavesOldOrNew();
    void longTextsAreCut();
    void patternPathMustBeRegularFile();
    void undoAfterLoadNeverTouchesDeletedRecords();
    void projectCalibrationGivesWayWhenTheProjectCloses();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void everyEncodingLoads_data();
    void everyEncodingLoads();
    void everyItemKindSurvivesSaveAndLoad();
    void hostilePatternOfTheProjectIsRefused();
    void seedCorpusIsRead();

private:
    // Left to themselves the members would be destroyed in reverse, project first and stack last.
    // cleanup() resets them by hand to get the order it needs.
    std::unique_ptr<QUndoStack> m_stack;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<Project> m_project;
};

void TestProject::init()
{
    // Comes first because the calibration made below keeps its values in these settings, under
    // keys such as "surface/ul". Values left by an earlier test would otherwise still be there.
    TestEnvironment::instance()->resetConfig();
    m_stack = std::make_unique<QUndoStack>();
    UndoHistory::setStack(m_stack.get());
    // Made before the project, since loading and clearing a project change the calibration that is
    // in effect, without it being passed in.
    m_surface = std::make_unique<SurfaceCalibration>();
    m_project = std::make_unique<Project>();
    // Comes last, so messages logged during the set-up do not count in tests that expect an exact
    // number of warnings.
    LogCapture::clear();
}

void TestProject::cleanup()
{
    // The history goes first in the program too (with the main window), then the project.
    UndoHistory::setStack(nullptr);
    // The history has let go of its pointer by now, so nothing can reach the stack once it is
    // deleted. Its commands refer to records of the project, which therefore goes after it.
    m_stack.reset();
    m_project.reset();
    m_surface.reset();
}

void TestProject::constructionAndInstance()
{
    QCOMPARE(Project::instance(), m_project.get());
    QCOMPARE(m_project->plates().size(), 2);
    for (SolutionPlate *plate : m_project->plates()) {
        QCOMPARE(plate->type(), 1);
        QCOMPARE(plate->objectName(), QStringLiteral("384 Well"));
        // The project is the parent and so the owner of its plates; nobody else may delete them.
        QCOMPARE(plate->parent(), m_project.get());
    }
    // Numbering starts at 1, not 0.
    QCOMPARE(m_project->nextSolutionId(), 1);
    QVERIFY(m_project->path().isEmpty());
    QCOMPARE(m_project->plateIndex(m_project->plate(1)), 1);
    // A plate that belongs to no project is not found and gives -1, which callers must not use as
    // an index.
    SolutionPlate stranger(0);
    QCOMPARE(m_project->plateIndex(&stranger), -1);
    // The instance pointer has to go back to null with the project. cleanup() resets the same
    // unique_ptr again, which does nothing when it is already empty.
    m_project.reset();
    QVERIFY(!Project::instance());
}

void TestProject::roundTripGivesSameDocument()
{
    Project &p = *m_project;
    // The file keeps whole numbers and cuts toward zero: (100.7,-20.2,5.9) comes back as
    // (100,-20,5). Both fractions and a negative value are used to tell cutting from rounding.
    p.addPosition(new Position(QStringLiteral("Home"), Coordinate(100.7, -20.2, 5.9)));
    p.addPosition(new Position(QStringLiteral("Park"), Coordinate(0, 0)));
    p.plate(0)->setProperty(QStringLiteral("type"), 0);
    Solution *ink = p.createSolution();
    // Plates and wells count from 0 inside but are shown from 1: plate 1 with well (1,4) reads
    // "Plate 2: B5", where the first number is the row letter and the second the column.
    ink->setPlate(1);
    ink->setWell(Coordinate(1, 4, 0));
    ink->setProperty(QStringLiteral("color"), QColor(10, 20, 30));
    ink->setProperty(QStringLiteral("waste_well"), 2);
    p.addSolution(ink);
    Solution *water = p.createSolution();
    water->setProperty(QStringLiteral("coordinate"), Coordinate(5000.5, 6000, 70).toVariant());
    water->setProperty(QStringLiteral("reload_time"), 2.25);
    p.addSolution(water);
    auto *pattern = new Pattern;
    pattern->setProperty(QStringLiteral("path"), writePatternFile(QStringLiteral("dots.pattern")));
    QCOMPARE(pattern->layers().size(), 2);
    // These three settings belong to the project and differ from what the pattern file gives, for
    // instance a feature width of 120 against 80. Reading the pattern again during the load must
    // not undo them.
    pattern->layer(QStringLiteral("B"))->setEnabled(false);
    pattern->layer(QStringLiteral("A"))->setProperty(QStringLiteral("solution"), water->id());
    pattern->setProperty(QStringLiteral("featureWidth"), 120);
    p.addPattern(pattern);
    m_surface->setProperty(QStringLiteral("ul"), Coordinate(10, 20).toVariant());

    const QString first = TestEnvironment::instance()->filePath(QStringLiteral("first.Vellacor"));
    const QString second = TestEnvironment::instance()->filePath(QStringLiteral("second.Vellacor"));
    // Both records with their links are in place before this: layer A refers to the second
    // solution by its id, 2.
    p.save(first);
    QVERIFY(p.path().isEmpty()); // saving leaves the path to the caller

    Project loaded;
    QVERIFY(loaded.load(first));
    QCOMPARE(loaded.path(), first);
    QCOMPARE(loaded.positions().size(), 2);
    QCOMPARE(loaded.positions().at(0)->name(), QStringLiteral("Home"));
    QCOMPARE(loaded.positions().at(0)->coordinate(), Coordinate(100, -20, 5));
    QCOMPARE(loaded.positions().at(1)->name(), QStringLiteral("Park"));
    QCOMPARE(loaded.plate(0)->type(), 0);
    QCOMPARE(loaded.plate(1)->type(), 1);
    QCOMPARE(loaded.solutions().size(), 2);
    QCOMPARE(loaded.solutions().at(0)->id(), 1);
    QCOMPARE(loaded.solutions().at(1)->id(), 2);
    QCOMPARE(loaded.solutions().at(0)->name(), QStringLiteral("Solution 1"));
    QCOMPARE(loaded.solutions().at(0)->targetText(), QStringLiteral("Plate 2: B5"));
    QCOMPARE(loaded.solutions().at(0)->color(), QColor(10, 20, 30));
    QCOMPARE(loaded.solutions().at(0)->wasteWell(), 2);
    QCOMPARE(loaded.solutions().at(1)->coordinate(), Coordinate(5000, 6000, 70));
    QCOMPARE(loaded.solutions().at(1)->property(QStringLiteral("reload_time")).toDouble(), 2.25);
    // The counter is worked out from the file: the highest id is 2, so the next one is 3.
    QCOMPARE(loaded.nextSolutionId(), 3);
    QCOMPARE(loaded.patterns().size(), 1);
    Pattern *back = loaded.patterns().first();
    QCOMPARE(back->featureWidth(), 120.0);
    QVERIFY(!back->layer(QStringLiteral("B"))->isEnabled());
    // The layer names its solution by id, so the link holds only as long as loading gives every
    // solution its saved number.
    QCOMPARE(back->layer(QStringLiteral("A"))->solutionId(), 2);
    QCOMPARE(back->layer(QStringLiteral("A"))->items().size(), 1);
    // The selection is not part of the file, so a loaded project starts with nothing selected.
    QVERIFY(!loaded.selectedPattern());
    QVERIFY(!loaded.selectedSolution());

    loaded.save(second);
    // The byte comparison also covers what the checks above do not name. It holds although the
    // first save cut fractions, because cutting whole numbers again changes nothing.
    QCOMPARE(readAll(second), readAll(first));
}

void TestProject::fileLayout()
{
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("empty.Vellacor"));
    m_project->save(path);
    const QByteArray bytes = readAll(path);
    const QList<QByteArray> lines = bytes.split('\n');
    QCOMPARE(lines.at(0), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    QCOMPARE(lines.at(1), QByteArray("<!DOCTYPE project>"));
    QDomDocument d;
    QVERIFY(d.setContent(bytes));
    QCOMPARE(d.doctype().name(), QStringLiteral("project"));
    const QDomElement root = d.documentElement();
    QCOMPARE(root.tagName(), QStringLiteral("project"));
    QStringList children;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children << e.tagName();
    // All five sections are written, in this order, even for a project without any records.
    QCOMPARE(children, (QStringList{"positions", "plates", "solutions", "patterns", "calibration"}));
    QCOMPARE(root.firstChildElement("plates").firstChildElement("plate").attribute("type"),
             QStringLiteral("384 Well"));
    // One blank per nesting level.
    QVERIFY(bytes.contains("\n <plates>\n  <plate type=\"384 Well\"/>"));
}

void TestProject::loadSignalOrder()
{
    // A project of its own writes the file, so its signals stay out of the log, which is attached
    // to the loading project.
    Project source;
    source.addPosition(new Position(QStringLiteral("P"), Coordinate(1, 2)));
    source.addSolution(source.createSolution());
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("signals.Vellacor"));
    source.save(path);

    // The loading project gets a selected solution first, so that the load has something to
    // deselect and remove.
    m_project->addSolution(m_project->createSolution());
    m_project->selectSolution(m_project->solutions().first());
    SignalLog log(m_project.get());
    QVERIFY(m_project->load(path));
    // The per-record signals come first; the load announces the change once, at its end.
    QCOMPARE(log.names, (QStringList{"solutionSelected:null", "solutionRowsAboutToBeRemoved",
                                     "solutionRemoved", "positionAdded", "solutionAdded", "changed"}));
}

void TestProject::loadFailureLeavesProjectUntouched_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    // Empty content means that no file is written by the common step. The missing file stays
    // missing, and the test itself makes the directory, the FIFO, the link and the large file from
    // the start of the name.
    QTest::newRow("missing") << "missing.Vellacor" << QByteArray() << "does not exist";
    QTest::newRow("not xml") << "broken.Vellacor" << QByteArray("<project><positions>") << "not well-formed XML (line 1, ";
    QTest::newRow("wrong root") << "pattern.Vellacor" << QByteArray("<pattern><positions/></pattern>")
                                << "no \"project\" element";
    QTest::newRow("directory") << "folder.Vellacor" << QByteArray() << "not a regular file";
    QTest::newRow("FIFO") << "fifoproject.Vellacor" << QByteArray() << "not a regular file";
    QTest::newRow("link to a FIFO") << "linkproject.Vellacor" << QByteArray() << "not a regular file";
    QTest::newRow("larger than 64 MiB") << "large.Vellacor" << QByteArray() << "larger than";
    // 30,000 levels crash QDom's recursive parser (about 25,000 do on an 8 MiB stack).
    QTest::newRow("nested 30,000 deep")
        << "deep.Vellacor"
        << "<project><positions>" + QByteArray("<position>").repeated(30000) + "</positions></project>"
        << "nested more than 256 deep";
    // The entity would bring elements into the tree when it is expanded, past a plain look at the
    // document's own nesting. It is refused for having an entity at all.
    QTest::newRow("entity")
        << "entity.Vellacor"
        << QByteArray("<!DOCTYPE project [<!ENTITY a \"<b><b/></b>\">]><project><positions>&a;</positions></project>")
        << "entities";
}

void TestProject::loadFailureLeavesProjectUntouched()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    const QString path = TestEnvironment::instance()->filePath(name);
    // A row without content relies on the path not existing yet, or on one of the special cases
    // below to create it.
    if (!content.isEmpty())
        writeFile(path, content);
    if (name.startsWith(QLatin1String("folder")))
        QVERIFY(QDir().mkpath(path));
    if (name.startsWith(QLatin1String("fifoproject")))
        QVERIFY(TestSupport::makeRefusedFile(path, QStringLiteral("fifo")));
    if (name.startsWith(QLatin1String("linkproject")))
        QVERIFY(TestSupport::makeRefusedFile(path, QStringLiteral("link")));
    // The size handed over is 64 times 1,048,576, that is 67,108,864 bytes. The text that goes
    // with it is a valid project, so the content gives no other ground for refusal.
    if (name.startsWith(QLatin1String("large")))
        QVERIFY(TestSupport::makeRefusedFile(path, QStringLiteral("large"), qint64(64) << 20,
                                             projectXml(QString()).toUtf8()));

    // The project gets a path, a position and a solution first. Without them a load that cleared
    // everything before failing would look the same as one that changed nothing.
    m_project->setPath(QStringLiteral("before.Vellacor"));
    m_project->addPosition(new Position(QStringLiteral("Keep"), Coordinate(1, 1)));
    m_project->addSolution(m_project->createSolution());
    SignalLog log(m_project.get());
    QVERIFY(!m_project->load(path));
    QVERIFY(!m_project->loadError().isEmpty());
    // No signal at all means that the file was read and judged before any record was touched;
    // views and the undo history never hear of the attempt.
    QVERIFY(log.names.isEmpty());
    QCOMPARE(m_project->path(), QStringLiteral("before.Vellacor"));
    QCOMPARE(m_project->positions().size(), 1);
    QCOMPARE(m_project->solutions().size(), 1);
    // The reason is there for the window's message and in the log.
    QVERIFY2(m_project->loadError().contains(reason), qPrintable(m_project->loadError()));
    QVERIFY(LogCapture::containsMatch(QRegularExpression("^Project file refused: .*" +
                                                         QRegularExpression::escape(reason))));
}

void TestProject::longTextsAreCut()
{
    // A name of a million characters (the positions view would lay it out for seconds).
    const QString longName(1000000, QLatin1Char('n'));
    // A second, short name in the same file shows that only the long text is changed and that the
    // load itself still succeeds.
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("long.Vellacor"));
    writeFile(path, projectXml(QStringLiteral("<positions><position name=\"%1\" coordinate=\"(1,2)\"/>"
                                              "<position name=\"short\" coordinate=\"(3,4)\"/></positions>")
                                   .arg(longName))
                        .toUtf8());
    QVERIFY(m_project->load(path));
    QCOMPARE(m_project->positions().size(), 2);
    // Exactly the first 4096 characters stay. The warning counts the texts that were cut, here 1,
    // since "short" is left alone.
    QCOMPARE(m_project->positions().at(0)->name(), longName.left(4096));
    QCOMPARE(m_project->positions().at(1)->name(), QStringLiteral("short"));
    QVERIFY(LogCapture::containsMatch(QRegularExpression("1 texts longer than 4096 characters cut")));
}

void TestProject::onlyTwoPlatesAndBadPlateType()
{
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("plates.Vellacor"));
    // Three entries for a project that has two plates: the third must be ignored. Had it been
    // applied to the second plate, that one would have type 0 and not 1.
    writeFile(path, projectXml("<plates><plate type=\"96 Well\"/><plate type=\"nonsense\" tag=\"x\"/>"
                               "<plate type=\"96 Well\"/></plates>")
                        .toUtf8());
    QVERIFY(m_project->load(path));
    QCOMPARE(m_project->plate(0)->type(), 0);
    // The second plate keeps its type (the text names no plate) and takes the other attribute.
    QCOMPARE(m_project->plate(1)->type(), 1);
    QCOMPARE(m_project->plate(1)->objectName(), QStringLiteral("384 Well"));
    // The pitch goes with the type, so it too has to be that of the 384 well plate after the
    // unknown name was skipped.
    QCOMPARE(m_project->plate(1)->pitch(), Coordinate(-4500, 4500, 0));
    QCOMPARE(m_project->plate(1)->property("tag"), QVariant(QStringLiteral("x")));
    QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("Unknown plate type \"nonsense\""))));
}

void TestProject::singlePatternMode()
{
    // Has to be set before the load, because this setting decides what happens each time a pattern
    // is added.
    Config::instance()->setValue(QStringLiteral("pattern/allowMultiple"), false);
    const QString a = writePatternFile(QStringLiteral("a.pattern"));
    const QString b = writePatternFile(QStringLiteral("b.pattern"));
    const QString c = writePatternFile(QStringLiteral("c.pattern"));
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("three.Vellacor"));
    writeFile(path, projectXml(QStringLiteral("<patterns><pattern path=\"%1\"/><pattern path=\"%2\"/>"
                                              "<pattern path=\"%3\"/></patterns>")
                                   .arg(a, b, c))
                        .toUtf8());
    QSignalSpy removed(m_project.get(), &Project::patternRemoved);
    QVERIFY(m_project->load(path));
    // The patterns are added one by one and each replaces the one before it. Three are read, the
    // first two are removed again, and c, the last in the file, stays.
    QCOMPARE(m_project->patterns().size(), 1);
    QCOMPARE(m_project->patterns().first()->path(), c);
    QCOMPARE(removed.count(), 2);
    QCOMPARE(m_project->findPattern(c), m_project->patterns().first());
    QVERIFY(!m_project->findPattern(a));
}

void TestProject::addPatternWhileSelected()
{
    Config::instance()->setValue(QStringLiteral("pattern/allowMultiple"), false);
    auto *first = new Pattern;
    m_project->addPattern(first);
    m_project->selectPattern(first);
    // QPointer turns null when its object is deleted, so it can be tested afterwards without
    // touching freed memory.
    QPointer<Pattern> watch(first);
    SignalLog log(m_project.get());
    m_project->addPattern(new Pattern);
    // Replacing is a full removal followed by an addition, each with its own changed. The
    // selection is dropped before the removal, so no listener is left holding the old pattern as
    // the selected one.
    QCOMPARE(log.names,
             (QStringList{"patternSelected:null", "patternRemoved", "changed", "patternAdded", "changed"}));
    QVERIFY(!watch);
    QCOMPARE(m_project->patterns().size(), 1);

    // With several patterns allowed they accumulate; removal deletes.
    Config::instance()->setValue(QStringLiteral("pattern/allowMultiple"), true);
    auto *second = new Pattern;
    m_project->addPattern(second);
    QCOMPARE(m_project->patterns().size(), 2);
    watch = second;
    // The project deletes a removed pattern itself. Solutions and positions differ: they are
    // handed back to the caller.
    m_project->removePattern(second);
    QVERIFY(!watch);
}

void TestProject::removeSelectedSolutionOrder()
{
    Solution *s = m_project->createSolution();
    m_project->addSolution(s);
    m_project->selectSolution(s);
    SignalLog log(m_project.get());
    m_project->removeSolution(s);
    // The selection and the table row go before the solution itself is reported as removed, so
    // listeners let go of it while it still belongs to the project.
    QCOMPARE(log.names, (QStringList{"solutionSelected:null", "solutionRowsAboutToBeRemoved",
                                     "solutionRemoved", "changed"}));
    // Handed back, not deleted.
    QVERIFY(!s->parent());
    QVERIFY(!m_project->selectedSolution());
    // The test owns the solution after its removal and has to delete it.
    delete s;
}

void TestProject::relaysStopAfterRemoval()
{
    // Creating only builds and names the record, here from the number of positions plus one. It
    // becomes part of the project, and its edits are passed on, only once it is added.
    Position *pos = m_project->createPosition(Coordinate(1, 2));
    QCOMPARE(pos->name(), QStringLiteral("Position 1"));
    m_project->addPosition(pos);
    Solution *s = m_project->createSolution();
    m_project->addSolution(s);
    SignalLog log(m_project.get());
    pos->setName(QStringLiteral("Moved"));
    s->setName(QStringLiteral("Ink"));
    m_project->plate(1)->setProperty(QStringLiteral("type"), 0);
    // Every edit of a record gives its specific signal with the property name, then the general
    // changed, for positions, solutions and plates alike.
    QCOMPARE(log.names, (QStringList{"positionChanged:name", "changed", "solutionChanged:name", "changed",
                                     "plateChanged:type", "changed"}));
    m_project->removePosition(pos);
    m_project->removeSolution(s);
    // The removals have just logged signals of their own; they are dropped so that only the edits
    // after the removal count.
    log.names.clear();
    pos->setName(QStringLiteral("Gone"));
    s->setName(QStringLiteral("Gone"));
    QVERIFY(log.names.isEmpty());
    // Re-inserting at a row puts it there.
    m_project->addPosition(new Position(QStringLiteral("Other"), Coordinate(0, 0)));
    // The position taken out above goes back in front of "Other" and belongs to the project again.
    // That is why only the solution, which stays outside, is deleted at the end.
    m_project->addPosition(pos, 0);
    QCOMPARE(m_project->positions().first(), pos);
    delete s;
}

void TestProject::clearKeepsPlatesPathAndNextId()
{
    m_project->setPath(QStringLiteral("x.Vellacor"));
    m_project->addPattern(new Pattern);
    m_project->selectPattern(m_project->patterns().first());
    m_project->addSolution(m_project->createSolution());
    m_project->addPosition(m_project->createPosition(Coordinate(0, 0)));
    SolutionPlate *plate = m_project->plate(0);
    SignalLog log(m_project.get());
    m_project->clear();
    // Patterns go first, then solutions, then positions, and a single changed closes the whole
    // step in place of one for each record.
    QCOMPARE(log.names, (QStringList{"patternSelected:null", "patternRemoved", "solutionRowsAboutToBeRemoved",
                                     "solutionRemoved", "positionRemoved", "changed"}));
    QVERIFY(m_project->patterns().isEmpty());
    QVERIFY(m_project->solutions().isEmpty());
    QVERIFY(m_project->positions().isEmpty());
    // The very same plate object stays, not a new one like it, so pointers held to the plates
    // remain good across a clear.
    QCOMPARE(m_project->plate(0), plate);
    QCOMPARE(m_project->path(), QStringLiteral("x.Vellacor"));
    // Solution 1 was given out before the clear, so the counter stays at 2. Starting again at 1
    // would let a new solution answer to a number that old references still use.
    QCOMPARE(m_project->nextSolutionId(), 2);
}

void TestProject::solutionIdsNeverRepeat()
{
    Project &p = *m_project;
    Solution *a = p.createSolution();
    // An id set from outside pushes the counter past it when the solution is added: 4 leads to 5,
    // not to 2.
    a->setId(4);
    p.addSolution(a);
    QCOMPARE(p.nextSolutionId(), 5);
    Solution *b = p.createSolution();
    p.addSolution(b);
    QCOMPARE(b->id(), 5);
    QCOMPARE(p.nextSolutionId(), 6);

    // Undoing the deletion of a low-id solution: the counter stays above every id given.
    p.removeSolution(a);
    // The removed solution comes back with its own id 4, which is free, so it is not renumbered.
    // The counter stays at 6 and does not fall back to 5.
    p.addSolution(a, 0);
    QCOMPARE(a->id(), 4);
    QCOMPARE(p.nextSolutionId(), 6);
    Solution *c = p.createSolution();
    p.addSolution(c);
    QCOMPARE(c->id(), 6);

    // A solution carrying an id already in use is renumbered.
    Solution *twin = p.createSolution();
    // Id 5 belongs to b already. The newcomer gives way and takes the counter's value, 7, while a
    // lookup of 5 still finds b; the one warning tells of this change.
    twin->setId(5);
    p.addSolution(twin);
    QCOMPARE(twin->id(), 7);
    QCOMPARE(p.solutionById(5), b);
    QCOMPARE(LogCapture::warnings().size(), 1);
}

void TestProject::duplicateIdsInFileAreRenumbered()
{
    const QString pattern = writePatternFile(QStringLiteral("dup.pattern"));
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("dup.Vellacor"));
    // The file has a repeated id, a solution without an id, and after both of them an id that
    // looks like the next free one. Numbering while reading would give 4 to "Second" and collide
    // with "Fourth".
    writeFile(path,
              projectXml(QStringLiteral("<solutions>"
                                        "<solution id=\"3\" name=\"First\"/>"
                                        "<solution id=\"3\" name=\"Second\"/>"
                                        "<solution name=\"NoId\"/>"
                                        "<solution id=\"4\" name=\"Fourth\" waste_well=\"3\"/>"
                                        "</solutions><patterns><pattern path=\"%1\"><layers>"
                                        "<layer name=\"A\" solution=\"3\"/></layers></pattern></patterns>")
                             .arg(pattern))
                  .toUtf8());
    QVERIFY(m_project->load(path));
    QList<int> ids;
    for (Solution *s : m_project->solutions())
        ids << s->id();
    // The later duplicate and the solution without id get ids above all ids of the file; the
    // solution with id 4 keeps it.
    QCOMPARE(ids, (QList<int>{3, 5, 6, 4}));
    QCOMPARE(m_project->nextSolutionId(), 7);
    QCOMPARE(m_project->solutionById(3)->name(), QStringLiteral("First"));
    QCOMPARE(m_project->solutionById(4)->wasteWell(), 3);
    // The layer refers to id 3, which two solutions claim. The first keeps it, so the link still
    // leads to "First".
    const int layerSolution = m_project->patterns().first()->layer(QStringLiteral("A"))->solutionId();
    QCOMPARE(m_project->solutionById(layerSolution)->name(), QStringLiteral("First"));
    // Only the duplicate is worth a warning, since a reference to it may have changed its meaning.
    // A missing id is filled in silently.
    QCOMPARE(LogCapture::warnings().size(), 1);
    QVERIFY(LogCapture::warnings().first().contains(QStringLiteral("Second")));
}

void TestProject::largestIdInFileIsRenumbered()
{
    // The largest int has no id after it: the counter must not overflow, so that solution is
    // renumbered like a duplicate and every id stays unique.
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("maxid.Vellacor"));
    writeFile(path, projectXml(QStringLiteral("<solutions>"
                                              "<solution id=\"2147483647\" name=\"Max\"/>"
                                              "<solution id=\"5\" name=\"Five\"/>"
                                              "</solutions>"))
                        .toUtf8());
    QVERIFY(m_project->load(path));
    QList<int> ids;
    for (Solution *s : m_project->solutions())
        ids << s->id();
    // The largest int is left out when the highest id is sought, which leaves 5. "Max" therefore
    // becomes 6, "Five" stays, and the next id is 7.
    QCOMPARE(ids, (QList<int>{6, 5}));
    QCOMPARE(m_project->nextSolutionId(), 7);
    QCOMPARE(LogCapture::warnings().size(), 1);
}

void TestProject::lookupsAndCreation()
{
    Solution *a = m_project->createSolution();
    a->setPlate(1);
    a->setWell(Coordinate(2, 3, 0));
    m_project->addSolution(a);
    Solution *b = m_project->createSolution();
    // The name already uses the number the solution would get, but the id itself is given only
    // when it is added. A solution that is thrown away before that uses up no number.
    QCOMPARE(b->name(), QStringLiteral("Solution 2"));
    QVERIFY(!b->parent());
    QVERIFY(!b->properties().contains(QStringLiteral("id")));
    b->setWell(Coordinate(2, 3, 0));
    m_project->addSolution(b);
    // The same well is taken on both plates, so the lookup has to compare the plate too. The
    // second solution never set a plate and is found on plate 0.
    QCOMPARE(m_project->solutionAt(1, Coordinate(2, 3, 0)), a);
    QCOMPARE(m_project->solutionAt(0, Coordinate(2, 3, 0)), b);
    // The whole coordinate has to match: z 1 in place of 0 is a different well.
    QVERIFY(!m_project->solutionAt(1, Coordinate(2, 3, 1)));
    QCOMPARE(m_project->solutionById(2), b);
    QVERIFY(!m_project->solutionById(9));
}

void TestProject::saveFailureThrowsAndKeepsOldFile()
{
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("keep.Vellacor"));
    m_project->save(path);
    const QByteArray before = readAll(path);
    // An unreadable file also reads as empty, so without this check the comparison after the
    // failed save could pass with no file there.
    QVERIFY(!before.isEmpty());

    // A disk that fills up mid-save: the file-size limit makes the writes fail.
    for (int i = 0; i < 200; ++i)
        m_project->addPosition(m_project->createPosition(Coordinate(i, i)));
    struct rlimit old;
    QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
    struct rlimit limited = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards without special
    // rights. The 200 positions make the file far larger than 256 bytes.
    limited.rlim_cur = 256;
    // By default the kernel ends a process that writes past the limit with SIGXFSZ. With the
    // signal ignored, the write fails with EFBIG, and the project can report it.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    bool thrown = false;
    QString reason;
    try {
        m_project->save(path);
    } catch (const QString &error) {
        thrown = !error.isEmpty();
        reason = error;
    }
    // Limit and handler are put back before any check, because a failing QVERIFY leaves the
    // function at once and every later test would then run with the limit still in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(thrown);
    QCOMPARE(readAll(path), before);
    // The system's reason, not "Unknown error".
    QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));

    // A place that cannot be written at all.
    thrown = false;
    try {
        // The folders do not exist and are not created for the save, so opening the target fails,
        // a different path from the write error above.
        m_project->save(TestEnvironment::instance()->filePath(QStringLiteral("no/such/dir/x.Vellacor")));
    } catch (const QString &error) {
        thrown = !error.isEmpty();
    }
    QVERIFY(thrown);
}

void TestProject::killedMidSaveLeavesOldOrNew()
{
    // A child process saves a larger project over the file, again and again, and is killed at
    // a different moment each time: the file is then always the old or the new one, complete.
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("killed.Vellacor"));
    m_project->save(path);
    // The old version is an empty project and the new one has 3000 positions, so the two differ in
    // every round and a mixture matches neither.
    const QByteArray before = readAll(path);
    for (int i = 0; i < 3000; ++i)
        m_project->addPosition(m_project->createPosition(Coordinate(i, i)));
    const QString scratch = TestEnvironment::instance()->filePath(QStringLiteral("scratch.Vellacor"));
    // Saved once to another path to learn the exact bytes of a complete new file, while the old
    // one still lies at the path under test.
    m_project->save(scratch);
    const QByteArray after = readAll(scratch);
    // The file must be large enough for the writing to take a while, or the kills would hardly
    // ever fall into the middle of it.
    QVERIFY(after.size() > 100000);
    int sawNew = 0;
    for (int round = 0; round < 24; ++round) {
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // The child saves until it is killed and never leaves this loop. Exceptions are
            // swallowed because one that got out would carry on with the test run in a second
            // process.
            for (;;) {
                try {
                    m_project->save(path);
                } catch (...) {
                }
            }
        }
        // The wait grows from 500 microseconds in round 0 to 500 + 23 * 1500 = 35,000 in round 23,
        // so the kills fall at different points of a save.
        usleep(useconds_t(500 + round * 1500));
        if (round == 23) {
            // The last round waits for a complete save first (a loaded machine may be slow to
            // run the child): the rounds before it then cannot all have hit the old file alone.
            for (int wait = 0; wait < 1000 && readAll(path) != after; ++wait)
                usleep(5000);
        }
        QCOMPARE(::kill(child, SIGKILL), 0);
        int status = 0;
        // Collects the child and also makes sure that it has ended, so nothing writes to the file
        // while it is read below.
        QCOMPARE(waitpid(child, &status, 0), child);
        const QByteArray now = readAll(path);
        QVERIFY2(now == before || now == after, qPrintable(QStringLiteral("round %1: %2 bytes").arg(round).arg(now.size())));
        // Adds 1 when the new version is there. The path is not set back between rounds, so after
        // the first complete save the later rounds find the new version as well.
        sawNew += now == after;
    }
    // Had every round found the old file, the kills might all have come before the first save was
    // finished, and the test would have shown nothing.
    QVERIFY(sawNew > 0);
}

void TestProject::patternPathMustBeRegularFile()
{
    // A FIFO, a device and a directory stand for paths that exist but are not regular files. The
    // usable pattern comes last, so it is reached only if each of the others was passed over.
    const QString fifo = TestEnvironment::instance()->filePath(QStringLiteral("pipe.pattern"));
    QVERIFY(mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    const QString folder = TestEnvironment::instance()->filePath(QStringLiteral("folder.pattern"));
    QVERIFY(QDir().mkpath(folder));
    const QString good = writePatternFile(QStringLiteral("good.pattern"));
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("fifo.Vellacor"));
    writeFile(path, projectXml(QStringLiteral("<patterns><pattern path=\"%1\"/><pattern path=\"/dev/zero\"/>"
                                              "<pattern path=\"%2\"/><pattern path=\"%3\"/></patterns>")
                                   .arg(fifo, folder, good))
                        .toUtf8());
    // Would block forever on the FIFO (or read /dev/zero without end) if it were opened.
    QVERIFY(m_project->load(path));
    // A pattern that cannot be used is left out with one warning each, and the project still loads
    // with the rest.
    QCOMPARE(m_project->patterns().size(), 1);
    QCOMPARE(m_project->patterns().first()->path(), good);
    QCOMPARE(LogCapture::warnings().size(), 3);
}

void TestProject::undoAfterLoadNeverTouchesDeletedRecords()
{
    Project &p = *m_project;
    p.addPosition(p.createPosition(Coordinate(1, 2)));
    p.addSolution(p.createSolution());
    auto *pattern = new Pattern;
    pattern->setProperty(QStringLiteral("path"), writePatternFile(QStringLiteral("undo.pattern")));
    p.addPattern(pattern);
    PatternModel patternModel;
    // The model shows a pattern that the load will delete, so it too has to drop its pointer; the
    // row count after the load proves it.
    patternModel.setPattern(pattern);

    // Edits through the models, each an undoable command on a record the load will delete.
    p.positionModel()->setData(p.positionModel()->index(0, 0), QStringLiteral("Renamed"));
    p.solutionModel()->setData(p.solutionModel()->index(0, 0), QStringLiteral("Ink"));
    // The first check box is that of layer A, the next one that of the first item inside it. The
    // last edit goes to column 1 of layer B.
    patternModel.setData(patternModel.index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole);
    patternModel.setData(patternModel.index(0, 0, patternModel.index(0, 0)), int(Qt::Unchecked),
                         Qt::CheckStateRole);
    patternModel.setData(patternModel.index(1, 1), 1);
    // One command for each edit. A setData that was refused, or that changed nothing through the
    // stack, would show here and make the rest of the test empty.
    QCOMPARE(m_stack->count(), 5);
    QCOMPARE(p.positions().first()->name(), QStringLiteral("Renamed"));

    // A pattern removed on its own: its layer's command is left behind too.
    auto *removed = new Pattern;
    removed->setProperty(QStringLiteral("path"), writePatternFile(QStringLiteral("removed.pattern")));
    p.addPattern(removed);
    // Pushed by hand on a layer whose pattern is removed in the next line, which deletes it. The
    // undo and redo after that run a command whose record no longer exists and must do nothing.
    UndoHistory::push(new SetPropertyCommand(removed->layers().first(), QStringLiteral("solution"), 7));
    p.removePattern(removed);
    m_stack->undo();
    m_stack->redo();

    Project other;
    other.addPosition(new Position(QStringLiteral("Elsewhere"), Coordinate(9, 9)));
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("other.Vellacor"));
    other.save(path);
    // Replaces every record the commands on the stack were made for.
    QVERIFY(p.load(path));
    QCOMPARE(patternModel.rowCount(), 0); // the model let go of the deleted pattern

    // Under AddressSanitizer any use of a freed record fails here.
    while (m_stack->canUndo())
        m_stack->undo();
    while (m_stack->canRedo())
        m_stack->redo();
    // Leaves the stack in the middle, with commands on both sides, after it has been run all the
    // way back and forth.
    for (int i = 0; i < 3; ++i)
        m_stack->undo();
    QCOMPARE(p.positions().size(), 1);
    // A command that found its record by row would have renamed the loaded position; the name
    // shows that commands are tied to the record itself.
    QCOMPARE(p.positions().first()->name(), QStringLiteral("Elsewhere"));
    m_stack->clear();
}

void TestProject::projectCalibrationGivesWayWhenTheProjectCloses()
{
    // The operator's own calibration: a corner and a depth, no cant.
    m_surface->setProperty(QStringLiteral("ul"), Coordinate(100, 200, 0).toVariant());
    m_surface->setProperty(QStringLiteral("referenceDepth"), 30.0);
    Config *config = Config::instance();
    // The cant must be absent at the start, because the test has to tell a value that was removed
    // again from one that was set to zero.
    QVERIFY(!config->settings()->contains(QStringLiteral("surface/slope")));

    // A project measured on another substrate, as the program writes one.
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("other.Vellacor"));
    writeFile(path,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE project>\n<project>\n"
              " <positions/>\n <plates/>\n <solutions/>\n <patterns/>\n"
              " <calibration ul=\"(5000,6000)\" slope=\"(0.001,0,0)\" referenceDepth=\"75\"/>\n</project>\n");
    QVERIFY(m_project->load(path));
    QCOMPARE(m_surface->ul(), Coordinate(5000, 6000, 0));
    QCOMPARE(m_surface->slope().x, 0.001);
    QCOMPARE(m_surface->referenceDepth(), 75.0);
    // In effect, but not in the settings store: a crash now costs the operator nothing.
    QCOMPARE(Coordinate::fromVariant(config->settings()->value(QStringLiteral("surface/ul"))),
             Coordinate(100, 200, 0));
    QVERIFY(!config->settings()->contains(QStringLiteral("surface/slope")));

    // Closed: the operator's calibration is back, in the object and in the settings store, and
    // the cant the project brought is gone from both.
    QSignalSpy changed(m_surface.get(), &SurfaceCalibration::changed);
    // Clearing counts as closing the project and has to announce the calibration, since everything
    // that shows it must take the old values back.
    m_project->clear();
    QVERIFY(changed.count() >= 1);
    QCOMPARE(m_surface->ul(), Coordinate(100, 200, 0));
    QCOMPARE(m_surface->referenceDepth(), 30.0);
    QCOMPARE(m_surface->slope(), Coordinate(0, 0, 0));
    QCOMPARE(Coordinate::fromVariant(config->value(QStringLiteral("surface/ul"))), Coordinate(100, 200, 0));
    QCOMPARE(config->value(QStringLiteral("surface/referenceDepth")).toDouble(), 30.0);
    QVERIFY(!config->settings()->contains(QStringLiteral("surface/slope")));
    // The entry itself is gone. A stored (0,0,0) would read the same through slope() but would
    // later be kept as a value of the operator.
    QVERIFY(!m_surface->properties().contains(QStringLiteral("slope")));

    // Loading another project in its place closes the first one the same way.
    QVERIFY(m_project->load(path));
    const QString plain = TestEnvironment::instance()->filePath(QStringLiteral("plain.Vellacor"));
    writeFile(plain, "<?xml version=\"1.0\"?>\n<project><positions/></project>\n");
    // This project has no calibration element. Without giving way first, the values of the one
    // before it would stay in effect under a project that never asked for them.
    QVERIFY(m_project->load(plain));
    QCOMPARE(m_surface->ul(), Coordinate(100, 200, 0));
    QVERIFY(!config->settings()->contains(QStringLiteral("surface/slope")));
}

// The slots below are declared in the class above, and moc's code needs only their declarations,
// so they may be defined after this point.
VELLACOR_TEST_MAIN(TestProject)
#include "tst_project.moc"

void TestProject::hostileFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("reason");
    // Goes into the hostile documents as a real record, so anything read from them before the
    // refusal would show up as a position named "Taken".
    const QString valid =
        QStringLiteral("<positions><position name=\"Taken\" coordinate=\"(1,2)\"/></positions>");
    // Each document is tried in each encoding, since a check that looks for plain ASCII bytes
    // would miss the same text in UTF-16. The row label names both.
    for (const HostileXml::Case &c : HostileXml::cases(QStringLiteral("project"), valid)) {
        for (const QString &encoding : HostileXml::encodings())
            QTest::newRow(qPrintable(c.name + ", " + encoding))
                << HostileXml::encode(c.document, encoding) << c.reason;
    }
}

void TestProject::hostileFilesAreRefused()
{
    // Refused before a DOM is built (40,000 levels crash QDom), whatever the encoding hides from
    // a scan of the bytes; an entity's text never reaches a record.
    QFETCH(QByteArray, document);
    QFETCH(QString, reason);
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("hostile.Vellacor"));
    writeFile(path, document);
    m_project->addPosition(new Position(QStringLiteral("Keep"), Coordinate(1, 1)));
    // Attached after "Keep" is added, so an empty list means that the refused load itself emitted
    // nothing.
    SignalLog log(m_project.get());
    QVERIFY(!m_project->load(path));
    QVERIFY2(m_project->loadError().contains(reason), qPrintable(m_project->loadError()));
    QVERIFY(log.names.isEmpty());
    QCOMPARE(m_project->positions().size(), 1);
    QCOMPARE(m_project->positions().first()->name(), QStringLiteral("Keep"));
}

void TestProject::everyEncodingLoads_data()
{
    QTest::addColumn<QString>("encoding");
    for (const QString &encoding : HostileXml::encodings())
        QTest::newRow(qPrintable(encoding)) << encoding;
}

void TestProject::everyEncodingLoads()
{
    // A project as another program may write it, in each encoding: the same records.
    QFETCH(QString, encoding);
    // The name has one character within Latin-1 and one beyond it, so an encoding that is mistaken
    // for another changes the text and not just some bytes.
    const QString body = QStringLiteral(
        "<!DOCTYPE project><project><positions><position name=\"W\u00e4sche \u2200\" coordinate=\"(1,2,3)\"/>"
        "</positions><plates><plate type=\"96 Well\"/></plates><solutions><solution id=\"4\" "
        "name=\"Tinte\" plate=\"1\" well=\"(1,4)\"/></solutions><patterns/><calibration/></project>");
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("encoded.Vellacor"));
    writeFile(path, HostileXml::encode(body, encoding));
    QVERIFY2(m_project->load(path), qPrintable(m_project->loadError()));
    QCOMPARE(m_project->positions().size(), 1);
    QCOMPARE(m_project->positions().first()->name(), QString::fromUtf8("W\u00e4sche \u2200"));
    QCOMPARE(m_project->positions().first()->coordinate(), Coordinate(1, 2, 3));
    QCOMPARE(m_project->plate(0)->type(), 0);
    QCOMPARE(m_project->solutions().size(), 1);
    QCOMPARE(m_project->solutions().first()->id(), 4);
    // Plate 1 and well (1,4) count from 0 and are shown as plate 2, row B, column 5.
    QCOMPARE(m_project->solutions().first()->targetText(), QStringLiteral("Plate 2: B5"));
}

void TestProject::everyItemKindSurvivesSaveAndLoad()
{
    // A pattern of every item kind in a project, saved and loaded again: the project file keeps
    // the reference and the layer settings, the pattern file the items, read again the same.
    const QString patternPath = TestEnvironment::instance()->filePath(QStringLiteral("every.pattern"));
    // One item of each of the seven kinds, spread over both layers: point, line and polygon in A,
    // the other four in B.
    writeFile(patternPath,
              "<pattern><featurewidth>40</featurewidth>"
              "<solutionlayer><solutionname>A</solutionname></solutionlayer>"
              "<solutionlayer><solutionname>B</solutionname></solutionlayer>"
              "<point><solution>A</solution><x>1</x><y>2</y></point>"
              "<line><solution>A</solution><start>(0,0)</start><end>(10,0)</end></line>"
              "<arc><solution>B</solution><center>(0,0)</center><radius>50</radius>"
              "<endangle>90</endangle></arc>"
              "<horizfill><solution>B</solution><x>0</x><y>0</y><x2>100</x2><y2>30</y2></horizfill>"
              "<vertfill><solution>B</solution><x>0</x><y>0</y><x2>30</x2><y2>100</y2></vertfill>"
              "<polygon><solution>A</solution><vertex>(0,0)</vertex><vertex>(100,0)</vertex>"
              "<vertex>(0,100)</vertex></polygon>"
              "<pause><solution>B</solution><duration>5</duration></pause></pattern>");
    auto *pattern = new Pattern;
    pattern->setProperty(QStringLiteral("path"), patternPath);
    // Set in the project only; the pattern file says nothing of it, so it can come back only by
    // way of the project file.
    pattern->layer(QStringLiteral("B"))->setEnabled(false);
    m_project->addPattern(pattern);
    // Reduces a pattern to one text for each item, with layer, kind and the corners of its box, so
    // two patterns can be compared without sharing pointers. Items are listed layer by layer, not
    // in the order of the file.
    const auto describe = [](const Pattern *p) {
        QStringList items;
        for (const SolutionLayer *layer : p->layers()) {
            for (const PatternItem *item : layer->items()) {
                const BoundingBox box = item->boundingBox();
                items << QStringLiteral("%1 %2 %3 %4")
                             .arg(layer->name(), item->name(), Coordinate::toString(box.min),
                                  Coordinate::toString(box.max));
            }
        }
        return items;
    };
    // Taken before the save, so the comparison is with the pattern as it was first read.
    const QStringList before = describe(pattern);
    // Checks that all seven items were read in the first place; a kind missing on both sides would
    // otherwise compare as equal.
    QCOMPARE(before.size(), 7);
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("every.Vellacor"));
    m_project->save(path);

    Project loaded;
    QVERIFY(loaded.load(path));
    QCOMPARE(loaded.patterns().size(), 1);
    QCOMPARE(describe(loaded.patterns().first()), before);
    QVERIFY(!loaded.patterns().first()->layer(QStringLiteral("B"))->isEnabled());
    QCOMPARE(loaded.patterns().first()->featureWidth(), 40.0);
}

void TestProject::hostilePatternOfTheProjectIsRefused()
{
    // The remembered project names a pattern nested 40,000 deep in UTF-16: the project opens,
    // the pattern is refused with its reason, and no start crashes on it.
    const QString patternPath = TestEnvironment::instance()->filePath(QStringLiteral("deep.pattern"));
    // The first of the cases is the deeply nested one, which the reason checked below confirms.
    writeFile(patternPath, HostileXml::encode(HostileXml::cases(QStringLiteral("pattern")).first().document,
                                              QStringLiteral("UTF-16LE")));
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("names.Vellacor"));
    writeFile(
        path,
        projectXml(QStringLiteral("<patterns><pattern path=\"%1\"/></patterns>").arg(patternPath)).toUtf8());
    QVERIFY(m_project->load(path));
    // The pattern stays in the project, empty and with its reason, unlike a path that is no
    // regular file, which is left out altogether.
    QCOMPARE(m_project->patterns().size(), 1);
    const Pattern *pattern = m_project->patterns().first();
    QVERIFY(pattern->layers().isEmpty());
    QVERIFY2(pattern->loadError().contains(QStringLiteral("nested more than 256 deep")),
             qPrintable(pattern->loadError()));
}

void TestProject::seedCorpusIsRead()
{
    // Every seed of the project file's fuzz target: those in other encodings load as the UTF-8
    // one does (and save the same file), the hostile ones are refused with a reason.
    const QDir corpus(QStringLiteral(VELLACOR_SOURCE_DIR "/fuzz/corpus/project"));
    // Each seed is saved to this same path in turn, so the reference bytes are read into memory
    // before the loop starts.
    const QString saved = TestEnvironment::instance()->filePath(QStringLiteral("saved.Vellacor"));
    QVERIFY(m_project->load(corpus.filePath(QStringLiteral("seed.Vellacor"))));
    m_project->save(saved);
    const QByteArray reference = readAll(saved);
    // Makes sure the reference holds a real record; two empty reads would otherwise count as the
    // same file.
    QVERIFY(reference.contains("Park"));
    const QStringList files = corpus.entryList(QDir::Files);
    // Guards against a wrong or empty folder, where the loop would have nothing to check and the
    // test would pass.
    QVERIFY(files.size() >= 10);
    for (const QString &name : files) {
        // A new project for each file, so no record or error text of the one before can carry
        // over.
        Project project;
        const bool loaded = project.load(corpus.filePath(name));
        // The file name decides what is expected: names that begin with "seed" have to load, all
        // others have to be refused. A file added to the folder has to follow that rule.
        if (name.startsWith(QLatin1String("seed"))) {
            QVERIFY2(loaded, qPrintable(name + ": " + project.loadError()));
            project.save(saved);
            QVERIFY2(readAll(saved) == reference, qPrintable(name));
        } else {
            QVERIFY2(!loaded && !project.loadError().isEmpty(), qPrintable(name));
        }
    }
}
