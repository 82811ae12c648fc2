// The pattern info view and its solution-well delegate: what the form shows for a pattern and
// for none, the item count, the feature width and origin commands, the selection flags the
// tree sets, the solution menu, and the patterns it must survive.

#include "coordinatefield.h"
#include "patterninfoview.h"
#include "patternitem.h"
#include "patternmodel.h"
#include "projviewsfixture.h"
#include "solution.h"
#include "solutionlayer.h"
#include "solutionwelldelegate.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <memory>

// Drives the pattern view through its own widgets, tree model and delegate, then checks what
// reaches the pattern and the shared undo stack. Qt Test calls init and cleanup around each test
// slot, so every test starts with a new fixture and a new view. Most tests build the same
// three-layer pattern, hand it to the view, act on a control and compare labels, model rows,
// pattern values or stack entries. Edits are simulated by setting a widget's value and emitting
// its signal by hand, so no keyboard focus is needed. Several checks expect zero or one stack
// entries and so rely on a stack that is empty when the test begins.
class TestPatternInfoView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void showsPatternAndNone();
    void itemCountFollowsEnabling();
    void featureWidthCommand();
    void originCommandAndRefresh();
    void selectionSetsItemFlags();
    void solutionMenu();
    void solutionCellText();
    void editOpensMenuAtCell();
    void patternDeletedWhileShown();
    void headerStatePersists();

private:
    // Looks the label up by object name, so the names used in the tests must match those set in
    // the view. findChild gives null for an unknown name, and the callers dereference the result
    // at once.
    QLabel *label(const char *name) const { return m_view->findChild<QLabel *>(QLatin1String(name)); }
    Pattern *threeLayers();

    // Declared before the view so that, even without cleanup, members destroyed in reverse order
    // take the view down first.
    std::unique_ptr<ProjViewsFixture> m_fixture;
    std::unique_ptr<PatternInfoView> m_view;
};

void TestPatternInfoView::init()
{
    m_fixture = std::make_unique<ProjViewsFixture>(false);
    m_view = std::make_unique<PatternInfoView>();
}

void TestPatternInfoView::cleanup()
{
    // The view may still show a pattern that belongs to the fixture's project, so it goes before
    // the fixture.
    m_view.reset();
    m_fixture.reset();
}

// Layers A (2 items), B (1 item, layer disabled), C (3 items); 5 items are printable.
Pattern *TestPatternInfoView::threeLayers()
{
    using F = ProjViewsFixture;
    // The two points of A span the whole extent, 100 by 50; those of B and C lie inside it, so the
    // expected dimensions do not depend on which layers are enabled.
    Pattern *pattern = m_fixture->addPattern(
        QStringLiteral("three.pattern"), QStringLiteral("<featurewidth>120</featurewidth>") + F::layer("A") +
                                             F::layer("B") + F::layer("C") + F::point("A", 0, 0) +
                                             F::point("A", 100, 50) + F::point("B", 10, 10) +
                                             F::point("C", 1, 2) + F::point("C", 3, 4) + F::point("C", 5, 6));
    // Set on the layer directly, which leaves no undo entry: later tests still expect a count of 0
    // after this call.
    pattern->layer(QStringLiteral("B"))->setEnabled(false);
    return pattern;
}

void TestPatternInfoView::showsPatternAndNone()
{
    Pattern *pattern = threeLayers();
    // The view is not told directly here: it has to follow the project's selection, whereas most
    // other tests call setPattern.
    m_fixture->project->selectPattern(pattern);
    QCOMPARE(m_view->pattern(), pattern);
    QVERIFY(m_view->isEnabled());
    QCOMPARE(label("patternName")->text(), QStringLiteral("three"));
    // Distance between the outermost points, 100 - 0; the feature width of 120 is not added to it.
    QCOMPARE(label("patternWidth")->text(), QStringLiteral("100"));
    QCOMPARE(label("patternHeight")->text(), QStringLiteral("50"));
    QCOMPARE(label("itemCount")->text(), QStringLiteral("5"));
    QCOMPARE(m_view->findChild<QSpinBox *>(QStringLiteral("featureWidth"))->value(), 120);
    QCOMPARE(m_view->findChild<CoordinateField *>(QStringLiteral("origin"))->value(), pattern->origin());
    // Disabled layers keep their row: B counts here although its item is missing from the item
    // count.
    QCOMPARE(m_view->model()->rowCount(), 3);

    m_fixture->project->selectPattern(nullptr);
    QVERIFY(!m_view->isEnabled());
    QVERIFY(label("patternName")->text().isEmpty());
    QVERIFY(label("patternWidth")->text().isEmpty());
    QVERIFY(label("patternHeight")->text().isEmpty());
    // Empty, not 0.
    QVERIFY(label("itemCount")->text().isEmpty());
    // With no pattern the field holds an unset coordinate, which is different from an origin at
    // zero.
    QVERIFY(!m_view->findChild<CoordinateField *>(QStringLiteral("origin"))->value().isSet());
    QCOMPARE(m_view->model()->rowCount(), 0);

    // A pattern without items has no dimensions.
    m_view->setPattern(m_fixture->addPattern(QStringLiteral("empty.pattern"), ProjViewsFixture::layer("A")));
    QVERIFY(label("patternWidth")->text().isEmpty());
    // A pattern that is shown but has no items reads 0, which tells it apart from the empty text
    // for no pattern.
    QCOMPARE(label("itemCount")->text(), QStringLiteral("0"));

    // A long layer name (as DXF layers are named) is shown whole, not cut to "EL...".
    const QString longName = QStringLiteral("ELECTRODE_LAYER_TOP_CONTACTS");
    m_view->setPattern(
        m_fixture->addPattern(QStringLiteral("long.pattern"), ProjViewsFixture::layer(longName)));
    const QFontMetrics metrics(m_view->tree()->font());
    // Top-level rows are indented too, so the column needs the text width plus one indentation
    // step.
    QVERIFY(m_view->tree()->columnWidth(0) >=
            metrics.horizontalAdvance(longName) + m_view->tree()->indentation());
}

void TestPatternInfoView::itemCountFollowsEnabling()
{
    Pattern *pattern = threeLayers();
    m_view->setPattern(pattern);
    PatternModel *model = m_view->model();
    const QModelIndex layerC = model->index(2, 0);
    // Unchecking one of C's three items through the model, as a click on its check box would: 5 -
    // 1 = 4.
    QVERIFY(model->setData(model->index(0, 0, layerC), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(label("itemCount")->text(), QStringLiteral("4"));
    // Enabling layer B brings in its single item: 4 + 1 = 5.
    QVERIFY(model->setData(model->index(1, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(label("itemCount")->text(), QStringLiteral("5"));
    // The first undo disables B again (5 to 4), the second enables C's item (4 to 5). The count is
    // thus the same as before the undos, which is why B's state is checked as well.
    ProjViewsFixture::stack()->undo();
    ProjViewsFixture::stack()->undo();
    QCOMPARE(label("itemCount")->text(), QStringLiteral("5"));
    QVERIFY(!pattern->layer(QStringLiteral("B"))->isEnabled());
}

void TestPatternInfoView::featureWidthCommand()
{
    Pattern *pattern = threeLayers();
    m_view->setPattern(pattern);
    auto *box = m_view->findChild<QSpinBox *>(QStringLiteral("featureWidth"));
    QCOMPARE(box->maximum(), 1000);
    // Stands for leaving the box with nothing changed: an unchanged value of 120 must not push a
    // command.
    emit box->editingFinished();
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);

    box->setValue(5000);
    // The spin box clamps to its maximum, so 5000 becomes 1000.
    QCOMPARE(box->value(), 1000);
    box->setValue(80);
    // The edit is committed here, and the whole change from 120 to 80 makes a single undo entry.
    emit box->editingFinished();
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    QCOMPARE(pattern->featureWidth(), 80.0);
    ProjViewsFixture::stack()->undo();
    QCOMPARE(pattern->featureWidth(), 120.0);
    // Leaving the box after the undo (it still shows 80) must not redo the change.
    emit box->editingFinished();
    QCOMPARE(pattern->featureWidth(), 120.0);
    // The index is checked because the count cannot tell: an undone command stays on the stack for
    // redo, and a new push would replace it, so the count is 1 either way. Index 0 means nothing
    // is applied.
    QCOMPARE(ProjViewsFixture::stack()->index(), 0);

    // The box shows whole micrometres up to 1000: passing through it keeps the exact width.
    for (double width : {12.5, 2500.0}) {
        pattern->setProperty(QStringLiteral("featureWidth"), width);
        // Going through null makes the view load the pattern afresh, so the box takes up the new
        // width. It cannot hold 12.5, being a whole-number box, nor 2500, being limited to 1000;
        // writing its value back would lose the real width.
        m_view->setPattern(nullptr);
        m_view->setPattern(pattern);
        emit box->editingFinished();
        QCOMPARE(pattern->featureWidth(), width);
    }
}

void TestPatternInfoView::originCommandAndRefresh()
{
    Pattern *pattern = threeLayers();
    m_view->setPattern(pattern);
    auto *field = m_view->findChild<CoordinateField *>(QStringLiteral("origin"));
    QCOMPARE(field->axisMask(), int(AxisXY));
    const Coordinate before = pattern->origin();

    field->setText(QStringLiteral("25 30"));
    // Setting the text alone is not relied on to commit; the signal is what ends the edit. The two
    // numbers typed give x and y, and z becomes 0.
    emit field->editingFinished();
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    QCOMPARE(pattern->origin(), Coordinate(25, 30, 0));

    // The field follows undo and redo, and changes made elsewhere.
    ProjViewsFixture::stack()->undo();
    QCOMPARE(field->value(), before);
    ProjViewsFixture::stack()->redo();
    QCOMPARE(field->value().x, 25.0);
    // Changes the pattern without going through the field, so the field can show 7, 8 only by
    // listening to the pattern.
    pattern->setProperty(QStringLiteral("origin"), Coordinate(7, 8, 0).toVariant());
    QCOMPARE(field->value(), Coordinate(7, 8, 0));
}

void TestPatternInfoView::selectionSetsItemFlags()
{
    Pattern *pattern = threeLayers();
    m_view->setPattern(pattern);
    QTreeView *tree = m_view->tree();
    PatternModel *model = m_view->model();
    QItemSelectionModel *selection = tree->selectionModel();
    const QModelIndex layerA = model->index(0, 0);
    PatternItem *first = pattern->layers().at(0)->items().at(0);
    PatternItem *second = pattern->layers().at(0)->items().at(1);

    // Selecting a layer row does not select the items below it.
    selection->select(layerA, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QVERIFY(pattern->selectedItems().isEmpty());

    // The range covers both columns of two rows, four indexes in all, yet each item must be listed
    // once and in layer order.
    selection->select(QItemSelection(model->index(0, 0, layerA), model->index(1, 1, layerA)),
                      QItemSelectionModel::ClearAndSelect);
    QCOMPARE(pattern->selectedItems(), (QList<PatternItem *>{first, second}));
    selection->select(model->index(1, 0, layerA),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Narrowing the selection has to clear the flag on the item left out, not just set it on the
    // one that stays.
    QVERIFY(!(first->flags() & ItemFlag::Selected));
    QVERIFY(second->flags() & ItemFlag::Selected);
    // Selecting is not an undoable edit, so none of the steps above may leave an entry.
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);
}

void TestPatternInfoView::solutionMenu()
{
    Pattern *pattern = threeLayers();
    Solution *water = m_fixture->project->createSolution();
    water->setName(QStringLiteral("Water"));
    m_fixture->project->addSolution(water);
    Solution *ink = m_fixture->project->createSolution();
    ink->setName(QStringLiteral("Ink"));
    m_fixture->project->addSolution(ink);
    m_view->setPattern(pattern);
    PatternModel *model = m_view->model();
    const QModelIndex cell = model->index(0, 1);
    auto *delegate = qobject_cast<SolutionWellDelegate *>(m_view->tree()->itemDelegateForColumn(1));
    QVERIFY(delegate);

    // Item rows get no editor.
    QStyleOptionViewItem option;
    // The index is the first item under layer A, in the same solution column as the layer's cell.
    QVERIFY(
        !delegate->createEditor(m_view->tree()->viewport(), option, model->index(0, 1, model->index(0, 0))));

    // Calling the delegate directly means no view manages this editor, so the test owns it and
    // deletes it.
    std::unique_ptr<QWidget> editor(delegate->createEditor(m_view->tree()->viewport(), option, cell));
    auto *menu = qobject_cast<QMenu *>(editor.get());
    QVERIFY(menu);
    const QList<QAction *> entries = menu->actions();
    // One entry for the dispenser, then one for each project solution in the order added: Water at
    // 1, Ink at 2.
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(0)->text(), QStringLiteral("Solution in dispenser"));
    QCOMPARE(entries.at(2)->text(), QStringLiteral("Ink"));
    delegate->setEditorData(menu, cell);
    QVERIFY(entries.at(0)->isChecked());
    QVERIFY(!entries.at(1)->isChecked());

    // The choice is written to the layer as soon as the entry is triggered; no setModelData call
    // is needed.
    entries.at(2)->trigger();
    SolutionLayer *layer = pattern->layers().at(0);
    QCOMPARE(layer->solutionId(), ink->id());
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    // The undo entry names the layer and the solution, not the solution's id.
    QCOMPARE(ProjViewsFixture::stack()->undoText(),
             QStringLiteral("Set Solution of %1: Ink").arg(layer->name()));
    // Loads the cell into the same menu again: the check must move from the dispenser entry to
    // Ink.
    delegate->setEditorData(menu, cell);
    QVERIFY(!entries.at(0)->isChecked());
    QVERIFY(entries.at(2)->isChecked());

    entries.at(0)->trigger();
    // Accepts either way of storing no solution: the property removed, or an id of 0.
    QVERIFY(!layer->property(QStringLiteral("solution")).isValid() || layer->solutionId() == 0);
    QCOMPARE(ProjViewsFixture::stack()->undoText(),
             QStringLiteral("Set Solution of %1: Solution in dispenser").arg(layer->name()));
    // Takes back the last choice alone, so the layer returns to Ink and not to its state at the
    // start.
    ProjViewsFixture::stack()->undo();
    QCOMPARE(layer->solutionId(), ink->id());
}

void TestPatternInfoView::solutionCellText()
{
    Solution *water = m_fixture->project->createSolution();
    water->setName(QStringLiteral("Water"));
    m_fixture->project->addSolution(water);
    QCOMPARE(SolutionWellDelegate::solutionText(water->id()), QStringLiteral("Water"));
    QCOMPARE(SolutionWellDelegate::solutionText(QVariant()), QStringLiteral("Solution in dispenser"));
    // An empty value, an id no solution has and a text that is no number all fall back to the
    // dispenser text.
    QCOMPARE(SolutionWellDelegate::solutionText(999), QStringLiteral("Solution in dispenser"));
    QCOMPARE(SolutionWellDelegate::solutionText(QStringLiteral("junk")),
             QStringLiteral("Solution in dispenser"));

    // A layer naming no project solution checks no entry.
    Pattern *pattern = threeLayers();
    pattern->layers().at(0)->setProperty(QStringLiteral("solution"), 999);
    m_view->setPattern(pattern);
    auto *delegate = qobject_cast<SolutionWellDelegate *>(m_view->tree()->itemDelegateForColumn(1));
    const QModelIndex cell = m_view->model()->index(0, 1);
    std::unique_ptr<QWidget> editor(
        delegate->createEditor(m_view->tree()->viewport(), QStyleOptionViewItem(), cell));
    // The cell's text for 999 is the dispenser text, but the menu must not check that entry, since
    // the layer does name an id.
    delegate->setEditorData(editor.get(), cell);
    for (QAction *entry : editor->actions())
        QVERIFY(!entry->isChecked());
    m_view->tree()->resize(300, 200);
    // Paints the cell with the unknown id; there is no result to compare, it just has to get
    // through.
    m_view->tree()->grab();
}

void TestPatternInfoView::editOpensMenuAtCell()
{
    Pattern *pattern = threeLayers();
    Solution *ink = m_fixture->project->createSolution();
    ink->setName(QStringLiteral("Ink"));
    m_fixture->project->addSolution(ink);
    m_view->setPattern(pattern);
    m_view->resize(400, 400);
    // The view must be on screen for the popup to open and for the cell's rectangle to have a real
    // place.
    m_view->show();
    QTreeView *tree = m_view->tree();
    // Row 1 is layer B, which is disabled: its solution can be edited all the same.
    const QModelIndex cell = m_view->model()->index(1, 1);
    tree->setCurrentIndex(cell);
    tree->edit(cell);
    // edit returns while the menu is still open, so the test can find it as the active popup.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    // visualRect is in viewport coordinates and must be mapped to the screen, where the menu's
    // position is measured.
    QCOMPARE(menu->pos(), tree->viewport()->mapToGlobal(tree->visualRect(cell).topLeft()));
    menu->actions().at(1)->trigger();
    // Triggering an action from code does not close its menu, so the test closes it as a real
    // click would, then lets pending events run.
    menu->close();
    QCoreApplication::processEvents();
    QCOMPARE(pattern->layers().at(1)->solutionId(), ink->id());
    // The edit is over: the menu is gone and the cell can be edited again.
    QVERIFY(!QApplication::activePopupWidget());
    tree->edit(cell);
    QVERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    QApplication::activePopupWidget()->close();
}

void TestPatternInfoView::patternDeletedWhileShown()
{
    Pattern *pattern = threeLayers();
    m_view->setPattern(pattern);
    // Selects an item of layer A first, so that the selection refers to the pattern at the moment
    // it is removed.
    m_view->tree()->selectionModel()->select(m_view->model()->index(0, 0, m_view->model()->index(0, 0)),
                                             QItemSelectionModel::Select);
    m_fixture->project->removePattern(pattern);
    QCoreApplication::processEvents();
    // The view drops the pattern by itself; nobody calls setPattern(nullptr) here.
    QVERIFY(!m_view->pattern());
    QVERIFY(!m_view->isEnabled());
    QVERIFY(label("itemCount")->text().isEmpty());
    QCOMPARE(m_view->model()->rowCount(), 0);
    m_view->grab();
}

void TestPatternInfoView::headerStatePersists()
{
    m_view->tree()->header()->resizeSection(0, 123);
    // Destroying the view is the last chance to save the header, so the stored state is read after
    // this.
    m_view.reset();
    QVERIFY(
        !Config::instance()->value(QStringLiteral("patternInfoView/header/state")).toByteArray().isEmpty());
    m_view = std::make_unique<PatternInfoView>();
    // No pattern has been set on the new view, so the width must already be restored when it is
    // constructed.
    QCOMPARE(m_view->tree()->header()->sectionSize(0), 123);
}

// The class with Q_OBJECT lives in this source file and not in a header, so its moc output has to
// be included below.
VELLACOR_TEST_MAIN(TestPatternInfoView)
#include "tst_patterninfoview.moc"
