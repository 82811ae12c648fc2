// The check-list view over the one check-list model: the headers of an empty list, column 0
// hidden again after every new plan, the wider size hint, and the delegate's check box.

#include "checklistitemdelegate.h"
#include "checklistview.h"
#include "printchecklist.h"
#include "testenvironment.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>

// All tests share the one PrintCheckList instance, which outlives each of them. A view shows
// whatever steps were last set there, so init() empties the list before every test.
class TestCheckListView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void emptyList();
    void newPlanResetsColumns();
    void sizeHintIsWider();
    void delegatePaintsTheDoneMark();

private:
    // Builds a plan whose first row is a go step and whose other rows are print steps. The default
    // doneRow of -1 matches no row; plan(2, 1) gives an open row 0 and a done row 1.
    static QVector<CheckListStep> plan(int rows, int doneRow = -1)
    {
        QVector<CheckListStep> steps;
        for (int i = 0; i < rows; ++i) {
            CheckListStep step;
            step.kind = i == 0 ? CheckGo : CheckPrint;
            step.text = QStringLiteral("a rather long description of item %1 of the pattern").arg(i);
            step.state = i == doneRow ? CheckListStep::Done : 0;
            steps << step;
        }
        return steps;
    }
};

void TestCheckListView::init()
{
    PrintCheckList::instance()->setSteps({});
}

void TestCheckListView::emptyList()
{
    CheckListView view;
    // The view attaches itself to the shared model; the test never sets one.
    QCOMPARE(view.model(), static_cast<QAbstractItemModel *>(PrintCheckList::instance()));
    QCOMPARE(view.model()->rowCount(), 0);
    QCOMPARE(view.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Action"));
    QCOMPARE(view.model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Information"));
    QVERIFY(view.header()->isSectionHidden(0));
    QVERIFY(!view.header()->isSectionHidden(1));
    QVERIFY(qobject_cast<CheckListItemDelegate *>(view.itemDelegate()));
}

void TestCheckListView::newPlanResetsColumns()
{
    CheckListView view;
    view.show();
    // Shown by hand first, so the check after setSteps() passes only if the new plan really hides
    // the column again.
    view.header()->setSectionHidden(0, false);
    PrintCheckList::instance()->setSteps(plan(3));
    QVERIFY(view.header()->isSectionHidden(0));
    QCOMPARE(view.header()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(view.header()->sectionResizeMode(1), QHeaderView::ResizeToContents);
    // The information column stretches over whatever width the action column, sized to its
    // contents, leaves free.
    QCOMPARE(view.header()->sectionResizeMode(2), QHeaderView::Stretch);
    QCOMPARE(view.model()->rowCount(), 3);
    // Going back to an empty plan must not bring column 0 back.
    PrintCheckList::instance()->setSteps({});
    QVERIFY(view.header()->isSectionHidden(0));
}

void TestCheckListView::sizeHintIsWider()
{
    // At its own size hint the list shows a typical line step's information unclipped, which a
    // plain tree view's hint does not leave room for.
    CheckListStep step;
    step.kind = CheckPrint;
    step.text = QStringLiteral("Line (1200,300) to (1550,300)");
    PrintCheckList::instance()->setSteps({step});
    CheckListView view;
    // The view gets exactly its own hint as size, and only then is it shown. Column widths are
    // read after the window is exposed, when the layout has settled.
    view.resize(view.sizeHint());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QModelIndex info = view.model()->index(0, 2);
    const QString shown = info.data().toString();
    QVERIFY(!shown.isEmpty());
    const int needed = view.fontMetrics().horizontalAdvance(shown) + 12; // text margins
    // The width of the cell's visible rectangle is what the stretched column really received, so a
    // clipped text shows up as a cell narrower than the text plus margins.
    QVERIFY2(view.visualRect(info).width() >= needed,
             qPrintable(QStringLiteral("%1 px for %2 px of text").arg(view.visualRect(info).width()).arg(needed)));
}

void TestCheckListView::delegatePaintsTheDoneMark()
{
    PrintCheckList::instance()->setSteps(plan(2, 1));
    CheckListView view;
    auto *delegate = qobject_cast<CheckListItemDelegate *>(view.itemDelegate());
    QAbstractItemModel *model = view.model();
    // The done mark is stored as the check state of column 0, which the view hides but the model
    // still serves.
    QCOMPARE(model->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    // Paints one cell straight through the delegate onto a white image, which works although the
    // column is hidden. Rectangle and options are the same for both rows, so a difference in
    // pixels can only come from the row's data.
    auto render = [&](int row) {
        QImage image(24, 24, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.widget = &view;
        delegate->paint(&painter, option, model->index(row, 0));
        return image;
    };
    const QImage open = render(0);
    const QImage done = render(1);
    QVERIFY(open != done);
    // The untouched background, for comparison with the open row.
    QImage blank(24, 24, QImage::Format_ARGB32);
    blank.fill(Qt::white);
    QVERIFY(open != blank); // a box is drawn even when the row is not done
}

VELLACOR_TEST_MAIN(TestCheckListView)
#include "tst_checklistview.moc"
