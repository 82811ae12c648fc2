/*
 * Checks how the project's position and solution models and PatternModel answer a Qt view, and
 * what edits through them do. The tests read cells with data, flags and headerData, change them
 * with setData, and compare the result with the objects behind the model and with the undo stack.
 * init makes a fresh stack and hands it to UndoHistory before it builds the project, and cleanup
 * takes both away again. The list models come from the project, while the pattern tests set a
 * pattern from makePattern on a model of their own.
 */
#include "command.h"
#include "pattern.h"
#include "patternitem.h"
#include "patternmodel.h"
#include "position.h"
#include "positionmodel.h"
#include "project.h"
#include "solution.h"
#include "solutionlayer.h"
#include "solutionmodel.h"
#include "testenvironment.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QUndoStack>

namespace {
// A pattern with layers "A" (three points) and "B" (one point), built in memory.
Pattern *makePattern()
{
    // The caller owns the pattern: the tests hold it in a unique_ptr or delete it themselves.
    auto *pattern = new Pattern;
    const char *names[] = {"A", "B"};
    const int counts[] = {3, 1};
    for (int l = 0; l < 2; ++l) {
        auto *layer = new SolutionLayer;
        layer->setName(QString::fromLatin1(names[l]));
        layer->setColor(QColor(Qt::red));
        pattern->addLayer(layer);
        for (int i = 0; i < counts[l]; ++i) {
            PatternItem *item = PatternItem::create(QStringLiteral("point"));
            // Layer A gets points at x 0, 100 and 200, all with y 5; patternModelTree reads the
            // third back as 200,5.
            item->setAttribute(QStringLiteral("x"), QString::number(100 * i));
            item->setAttribute(QStringLiteral("y"), QStringLiteral("5"));
            layer->addItem(item);
        }
    }
    return pattern;
}
} // namespace

class TestItemModels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init();
    void cleanup();

    void positionModelAnswers();
    void positionRenameIsUndoable();
    void solutionModelAnswers();
    void solutionRenameIgnoresEmpty();
    void listModelsFollowProject();
    void patternModelTree();
    void patternModelEdits();
    void itemTickAppliesToSelection();
    void patternModelFollowsPattern();

private:
    // Both are made anew for each test. cleanup ends the stack before the project, so commands go
    // while the objects they may refer to still exist.
    std::unique_ptr<QUndoStack> m_stack;
    std::unique_ptr<Project> m_project;
};

void TestItemModels::init()
{
    TestEnvironment::instance()->resetConfig();
    m_stack = std::make_unique<QUndoStack>();
    // UndoHistory gets a bare pointer and the fixture stays the owner, so cleanup has to withdraw
    // it before the stack is destroyed.
    UndoHistory::setStack(m_stack.get());
    m_project = std::make_unique<Project>();
    LogCapture::clear();
}

void TestItemModels::cleanup()
{
    UndoHistory::setStack(nullptr);
    m_stack.reset();
    m_project.reset();
}

void TestItemModels::positionModelAnswers()
{
    PositionModel *model = m_project->positionModel();
    // The tester checks the model when it is made and again as the model signals changes, and
    // reports a breach as a test failure. Starting on the empty model lets it watch the insertions
    // below.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < 3; ++i)
        m_project->addPosition(m_project->createPosition(Coordinate(i * 1000.5, 20, 3)));
    QCOMPARE(model->rowCount(), 3);
    // A flat table: no row has children (the tester insists).
    QCOMPARE(model->rowCount(model->index(0, 0)), 0);
    QCOMPARE(model->columnCount(), 2);
    QVERIFY(!model->index(3, 0).isValid());
    QVERIFY(!model->index(0, 2).isValid());
    QVERIFY(!model->parent(model->index(1, 1)).isValid());
    QCOMPARE(model->data(model->index(1, 0)), QVariant(QStringLiteral("Position 2")));
    // The x is 1 * 1000.5 = 1000.5 and shows as 1000: the half does not reach the text.
    QCOMPARE(model->data(model->index(1, 1)), QVariant(QStringLiteral("(1000,20,3)")));
    // The name can be edited, yet there is no value for EditRole, so a delegate that fills its
    // editor from that role starts without the old name.
    QVERIFY(!model->data(model->index(1, 0), Qt::EditRole).isValid());
    QCOMPARE(model->positionAt(model->index(2, 1)), m_project->positions().at(2));
    QVERIFY(!model->positionAt(QModelIndex()));
    QVERIFY(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
    QCOMPARE(model->headerData(0, Qt::Horizontal), QVariant(QStringLiteral("Name")));
    QCOMPARE(model->headerData(1, Qt::Vertical), QVariant(QStringLiteral("Coordinate")));
    QVERIFY(!model->headerData(2, Qt::Horizontal).isValid());
}

void TestItemModels::positionRenameIsUndoable()
{
    PositionModel *model = m_project->positionModel();
    m_project->addPosition(m_project->createPosition(Coordinate(0, 0)));
    // Set up after the position is added, so that the counts below are those of the rename alone.
    QSignalSpy dataChanged(model, &QAbstractItemModel::dataChanged);
    // Answers false: the data changes when the command runs, which the project relays.
    QVERIFY(!model->setData(model->index(0, 0), QStringLiteral("Bench")));
    QCOMPARE(m_project->positions().first()->name(), QStringLiteral("Bench"));
    QCOMPARE(m_stack->count(), 1);
    QCOMPARE(dataChanged.count(), 1);
    // One signal spans the whole row, columns 0 to 1, not just the name cell.
    QCOMPARE(dataChanged.first().at(0).toModelIndex(), model->index(0, 0));
    QCOMPARE(dataChanged.first().at(1).toModelIndex(), model->index(0, 1));
    // An empty name is a rename too.
    QVERIFY(!model->setData(model->index(0, 0), QString()));
    QCOMPARE(m_stack->count(), 2);
    QVERIFY(m_project->positions().first()->name().isEmpty());
    // The first undo brings back "Bench", the second the name the position was created with.
    m_stack->undo();
    m_stack->undo();
    QCOMPARE(m_project->positions().first()->name(), QStringLiteral("Position 1"));
    // Other columns and roles push nothing.
    model->setData(model->index(0, 1), QStringLiteral("x"));
    model->setData(model->index(0, 0), QStringLiteral("x"), Qt::DisplayRole);
    // count() would still include the two undone commands, so index() is compared: a push would
    // have moved it from 0 to 1.
    QCOMPARE(m_stack->index(), 0);
}

void TestItemModels::solutionModelAnswers()
{
    SolutionModel *model = m_project->solutionModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    Solution *inWell = m_project->createSolution();
    // Plate and well count from 0 but show from 1: plate 1 reads "2", and the well (1, 11) reads
    // "B12", row 1 being B and column 11 being 12.
    inWell->setPlate(1);
    inWell->setWell(Coordinate(1, 11, 0));
    inWell->setProperty(QStringLiteral("color"), QColor(0, 128, 0));
    m_project->addSolution(inWell);
    Solution *fixed = m_project->createSolution();
    fixed->setProperty(QStringLiteral("coordinate"), Coordinate(100, 200, 30).toVariant());
    m_project->addSolution(fixed);
    // With neither well nor coordinate, this third row covers the empty cells.
    Solution *nowhere = m_project->createSolution();
    m_project->addSolution(nowhere);

    QCOMPARE(model->columnCount(), 4);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->data(model->index(0, 0)), QVariant(QStringLiteral("Solution 1")));
    QCOMPARE(model->data(model->index(0, 0), Qt::DecorationRole).value<QColor>(), QColor(0, 128, 0));
    QCOMPARE(model->data(model->index(0, 1)), QVariant(QStringLiteral("B12")));
    QCOMPARE(model->data(model->index(0, 2)), QVariant(QStringLiteral("2")));
    QCOMPARE(model->data(model->index(0, 3)), QVariant(QStringLiteral("N/A")));
    QCOMPARE(model->data(model->index(1, 3)), QVariant(QStringLiteral("(100,200,30)")));
    // A missing well or plate gives an invalid value, whereas a missing coordinate gives the text
    // "N/A".
    QVERIFY(!model->data(model->index(2, 1)).isValid());
    QVERIFY(!model->data(model->index(2, 2)).isValid());
    QCOMPARE(model->data(model->index(2, 3)), QVariant(QStringLiteral("N/A")));
    QVERIFY(!model->data(model->index(2, 1), Qt::DecorationRole).isValid());
    QStringList headers;
    for (int i = 0; i < 4; ++i)
        headers << model->headerData(i, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Name", "Well", "Plate", "Coordinate"}));
    QCOMPARE(model->indexOf(fixed), model->index(1, 0));
    QVERIFY(!model->indexOf(nullptr).isValid());
    // A solution that was never added must give an invalid index, not the row of another.
    Solution stranger;
    QVERIFY(!model->indexOf(&stranger).isValid());
    QCOMPARE(model->solution(model->index(2, 3)), nowhere);

    // A plate number at the edge of the int range (read from a file) shows without overflow.
    nowhere->setWell(Coordinate(0, 0, 0));
    nowhere->setPlate(2147483647);
    QCOMPARE(model->data(model->index(2, 2)), QVariant(QStringLiteral("2147483648")));
}

void TestItemModels::solutionRenameIgnoresEmpty()
{
    SolutionModel *model = m_project->solutionModel();
    m_project->addSolution(m_project->createSolution());
    QSignalSpy dataChanged(model, &QAbstractItemModel::dataChanged);
    // Unlike a position, a solution does not take an empty name: nothing is pushed, and the single
    // dataChanged counted below belongs to the rename to "Ink".
    QVERIFY(!model->setData(model->index(0, 0), QString()));
    QCOMPARE(m_stack->count(), 0);
    QVERIFY(!model->setData(model->index(0, 0), QStringLiteral("Ink")));
    QCOMPARE(m_stack->count(), 1);
    QCOMPARE(m_project->solutions().first()->name(), QStringLiteral("Ink"));
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(dataChanged.first().at(1).toModelIndex(), model->index(0, 3));
}

void TestItemModels::listModelsFollowProject()
{
    QAbstractItemModelTester positions(m_project->positionModel(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester solutions(m_project->solutionModel(),
                                       QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(m_project->solutionModel(), &QAbstractItemModel::rowsInserted);
    Solution *a = m_project->createSolution();
    m_project->addSolution(a);
    Solution *b = m_project->createSolution();
    // Inserted before a, so the last rowsInserted must name row 0 as its first row and b must be
    // found there.
    m_project->addSolution(b, 0);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    QCOMPARE(m_project->solutionModel()->solution(m_project->solutionModel()->index(0, 0)), b);
    m_project->addPosition(m_project->createPosition(Coordinate(0, 0)));
    m_project->addPosition(m_project->createPosition(Coordinate(1, 1)), 1);
    m_project->removeSolution(b);
    // removeSolution takes b out of the project without deleting it, which leaves that to the
    // caller.
    delete b;
    m_project->clear();
    QCOMPARE(m_project->solutionModel()->rowCount(), 0);
    QCOMPARE(m_project->positionModel()->rowCount(), 0);
}

void TestItemModels::patternModelTree()
{
    PatternModel model;
    QCOMPARE(model.rowCount(), 0);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::unique_ptr<Pattern> pattern(makePattern());
    model.setPattern(pattern.get());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.columnCount(), 2);
    const QModelIndex a = model.index(0, 0);
    // A top-level index answers layerAt and not itemAt; for an index below a layer it is the other
    // way round.
    QCOMPARE(model.layerAt(a), pattern->layers().at(0));
    QVERIFY(!model.itemAt(a));
    QCOMPARE(model.rowCount(a), 3);
    QCOMPARE(model.rowCount(model.index(1, 0)), 1);
    const QModelIndex item = model.index(2, 0, a);
    QCOMPARE(model.itemAt(item), pattern->layers().at(0)->items().at(2));
    QVERIFY(!model.layerAt(item));
    QCOMPARE(model.parent(item), a);
    QVERIFY(!model.parent(a).isValid());
    QCOMPARE(model.rowCount(item), 0);

    QCOMPARE(model.data(a), QVariant(QStringLiteral("A")));
    QCOMPARE(model.data(a, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model.data(a, Qt::DecorationRole).value<QColor>(), QColor(Qt::red));
    pattern->layers().at(0)->setProperty(QStringLiteral("solution"), 3);
    QCOMPARE(model.data(model.index(0, 1)), QVariant(3));
    QCOMPARE(model.data(model.index(0, 1), Qt::EditRole), QVariant(3));
    // The third point stands at (200, 5): its type name, then its X/Y text.
    QCOMPARE(model.data(item).toString(), QStringLiteral("point: 200,5"));
    QCOMPARE(model.data(item, Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QVERIFY(!model.data(model.index(2, 1, a)).isValid());

    QVERIFY(model.flags(a) & Qt::ItemIsUserCheckable);
    QVERIFY(model.flags(item) & Qt::ItemIsUserCheckable);
    QVERIFY(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(2, 1, a)) & Qt::ItemIsEditable));
    QCOMPARE(model.headerData(0, Qt::Horizontal), QVariant(QStringLiteral("Layer Name")));
    QCOMPARE(model.headerData(1, Qt::Horizontal), QVariant(QStringLiteral("Solution")));

    model.setPattern(nullptr);
    QCOMPARE(model.rowCount(), 0);
}

void TestItemModels::patternModelEdits()
{
    // The model does not own the pattern. Being declared later, the pattern is destroyed first,
    // while it is still set on the model.
    PatternModel model;
    std::unique_ptr<Pattern> pattern(makePattern());
    model.setPattern(pattern.get());
    SolutionLayer *a = pattern->layers().at(0);
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);

    // Answers true on success, where setData of the two list models answers false even for a
    // rename that takes effect.
    QVERIFY(model.setData(model.index(0, 1), 4));
    QCOMPARE(a->solutionId(), 4);
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(dataChanged.last().at(0).toModelIndex(), model.index(0, 0));
    QCOMPARE(dataChanged.last().at(1).toModelIndex(), model.index(0, 1));

    QVERIFY(model.setData(model.index(0, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    QVERIFY(!a->isEnabled());
    // The solution choice and the tick are one command each, so the undo below takes back the tick
    // alone.
    QCOMPARE(m_stack->count(), 2);
    m_stack->undo();
    QVERIFY(a->isEnabled());

    // Item changes reach the item's row.
    PatternItem *item = a->items().at(1);
    dataChanged.clear();
    QVERIFY(model.setData(model.index(1, 0, model.index(0, 0)), int(Qt::Unchecked), Qt::CheckStateRole));
    QVERIFY(!item->isEnabled());
    // More than one signal may come for the change; the last has to point at the item's own row.
    QVERIFY(dataChanged.count() >= 1);
    QCOMPARE(dataChanged.last().at(0).toModelIndex(), model.index(1, 0, model.index(0, 0)));

    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("rename")));
}

void TestItemModels::itemTickAppliesToSelection()
{
    PatternModel model;
    std::unique_ptr<Pattern> pattern(makePattern());
    model.setPattern(pattern.get());
    const QList<PatternItem *> items = pattern->layers().at(0)->items();
    PatternItem *other = pattern->layers().at(1)->items().at(0);
    items.at(0)->setFlag(ItemFlag::Selected, true);
    items.at(2)->setFlag(ItemFlag::Selected, true);
    other->setFlag(ItemFlag::Selected, true);

    // The ticked item is itself selected, so the change goes to the whole selection, across both
    // layers. The second point of A is not selected and keeps its state.
    QVERIFY(model.setData(model.index(2, 0, model.index(0, 0)), int(Qt::Unchecked), Qt::CheckStateRole));
    QCOMPARE(m_stack->count(), 1);
    QCOMPARE(m_stack->text(0), QStringLiteral("Set Item Enable State"));
    // One command with a child for each of the three items, so a single undo brings them all back.
    QCOMPARE(m_stack->command(0)->childCount(), 3);
    QVERIFY(!items.at(0)->isEnabled());
    QVERIFY(items.at(1)->isEnabled());
    QVERIFY(!items.at(2)->isEnabled());
    QVERIFY(!other->isEnabled());
    m_stack->undo();
    for (PatternItem *item : {items.at(0), items.at(2), other})
        QVERIFY(item->isEnabled());
}

void TestItemModels::patternModelFollowsPattern()
{
    PatternModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *pattern = makePattern();
    model.setPattern(pattern);
    // A persistent index is kept up to date by the model and turns invalid on a reset, which an
    // ordinary index would not show.
    QPersistentModelIndex item(model.index(0, 0, model.index(0, 0)));
    QSignalSpy aboutToReset(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Loading a file into the pattern deletes its layers: the views must drop their indexes.
    const QString path = TestEnvironment::instance()->filePath(QStringLiteral("one.pattern"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<pattern><solutionlayer><solutionname>Only</solutionname></solutionlayer>"
               "<point><x>1</x><y>2</y><solution>Only</solution></point></pattern>");
    file.close();
    pattern->setProperty(QStringLiteral("path"), path);
    // The reset is announced during the load itself, before indexes to deleted layers could be
    // used; the event loop runs before its end is counted.
    QCOMPARE(aboutToReset.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(reset.count(), 1);
    QVERIFY(!item.isValid());
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, 0)), QVariant(QStringLiteral("Only")));
    QCOMPARE(model.rowCount(model.index(0, 0)), 1);

    // A layer added behind the model's back shows after the pattern's next change.
    auto *extra = new SolutionLayer;
    extra->setName(QStringLiteral("Extra"));
    pattern->addLayer(extra);
    // Changing the new layer is a change of the pattern, and that makes the model reset a second
    // time and find the layer.
    extra->setEnabled(false);
    QCOMPARE(reset.count(), 2);
    QCOMPARE(model.rowCount(), 2);

    delete pattern;
    QCoreApplication::processEvents();
    // Each reset that was begun has to be ended, also when the pattern is deleted under the model;
    // a view would otherwise stay locked in the reset.
    QCOMPARE(aboutToReset.count(), reset.count());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.pattern());
}

VELLACOR_TEST_MAIN(TestItemModels)
#include "tst_itemmodels.moc"
