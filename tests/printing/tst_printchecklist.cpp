// The check-list planner and its model.
#include "arcitem.h"
#include "axiscalibration.h"
#include "fillitem.h"
#include "hardware.h"
#include "pattern.h"
#include "patternitem.h"
#include "polygonitem.h"
#include "printchecklist.h"
#include "printer.h"
#include "printfixture.h"
#include "printoptions.h"
#include "project.h"
#include "robot.h"
#include "scriptedprogress.h"
#include "solution.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The platen in these tests runs from 0 to 300000 in X and Y, so this spot lies inside it. Tests
// that need a second well shift one axis (X to 210000 or Y to 60000), which keeps the GO rows of
// the two wells distinguishable.
const Coordinate Well(200000, 40000, 2000);

// Reduces a plan to its step names, so that one list comparison covers the whole order of steps
// and a missing, extra or swapped row shows up at once.
QStringList kinds(const QVector<CheckListStep> &rows)
{
    QStringList list;
    for (const CheckListStep &row : rows)
        list << CheckListStep::kindName(row.kind);
    return list;
}

// Renders a plan as the model prints it: one string per row, made of the kind, a tab and the row's
// text. An empty plan comes back as a list with one empty string, because split keeps empty parts.
QStringList lines(const QVector<CheckListStep> &rows)
{
    // The model is a single shared instance. This replaces whatever rows it held, and the new ones
    // stay in it after the calling test has ended.
    PrintCheckList::instance()->setSteps(rows);
    return PrintCheckList::instance()->toText().split('\n');
}

} // namespace

// Checks the plan that PrintOptions::plan() makes of a pattern, and the table model that shows it.
// Most tests build a fixture, a pattern and a PrintOptions, take the plan and compare either the
// step names or the rendered text. The model is shared by the tests, so each one that looks at it
// fills it first. The last test also runs a real print and holds the plan's refusal against the
// printer's own.
class TestPrintCheckList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { LogCapture::install(); }
    void oneLayerWithRinse();
    void rinseRowsFollowThePrint();
    void curingModes_data();
    void curingModes();
    void itemText();
    void goAfterLoadReturnsToPathEnd();
    void model();
    void withoutRobot();
    void withoutElectronicsNothingCures();
    void pathOutsideThePlatenIsRefused();
    void refusalIsThePrintsOwn_data();
    void refusalIsThePrintsOwn();
};

// Follows a whole plan with the options left at their defaults: load, two points, emptying, three
// rinse cycles and the last travel, 7 + 3 * 4 + 1 = 20 rows.
void TestPrintCheckList::oneLayerWithRinse()
{
    PrintFixture fx;
    // The two times differ so that the duration in a row tells which of them the planner took: 10
    // belongs on LOAD, 20 on EMPTY.
    Solution *s = fx.addSolution("S", Well, {{"rinse_cycles", 3}, {"reload_time", 10}, {"empty_time", 20}});
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", s->property("id").toInt());
    PrintFixture::addPoint(layer, Coordinate(0, 0));
    PrintFixture::addPoint(layer, Coordinate(100, 0));
    PrintOptions options;
    options.pattern = pattern.get();
    const QVector<CheckListStep> rows = options.plan();
    // Each well operation has its own GO in front, and the third GO brings the head back from the
    // well before the first point. The two points need no GO between them.
    QStringList expected{"GO", "LOAD", "GO", "PRINT", "PRINT", "GO", "EMPTY"};
    for (int i = 0; i < 3; ++i)
        expected << "GO"
                 << "LOAD"
                 << "GO"
                 << "EMPTY";
    // This closing travel depends on the default options: the next test turns returnToStart and
    // goToSafeHeight off, and its plan ends on EMPTY instead.
    expected << "GO";
    QCOMPARE(kinds(rows), expected);
    // The expected travel targets are derived from where the robot stands, not from fixed numbers,
    // so they hold for whatever start position the fixture gives.
    const Coordinate home = fx.robot()->readPosition();
    const double safe = fx.robot()->safePickupHeight();
    const QStringList text = lines(rows);
    QCOMPARE(text[0], QStringLiteral("GO\tSolution: S [%1]").arg(s->targetText()));
    QCOMPARE(text[1], QStringLiteral("LOAD\tduration=10"));
    // Nothing has been printed when the first load ends, so the head goes back over its starting
    // point, at the safe pickup height and not down at the printing height.
    QCOMPARE(text[2], QStringLiteral("GO\t%1").arg(Coordinate(home.x, home.y, safe).toString()));
    QCOMPARE(text[6], QStringLiteral("EMPTY\tduration=20"));
    QCOMPARE(text.last(), QStringLiteral("GO\t%1").arg(Coordinate(home.x, home.y, safe).toString()));
}

// The rinse soaks for the loaded solution's reload time, and happens without a waste well too.
void TestPrintCheckList::rinseRowsFollowThePrint()
{
    PrintFixture fx;
    // R's own reload time of 99 is there to be ignored: if the planner took the soak time from the
    // rinse solution, the LOAD rows below would read 99 and not 7.
    Solution *rinse = fx.addSolution("R", Coordinate(210000, 40000, 2000), {{"reload_time", 99}});
    Solution *s = fx.addSolution("S", Well, {{"rinse_cycles", 2}, {"reload_time", 7}, {"empty_time", 3}});
    // The property takes the id of another solution, so R has to be in the project before S can
    // refer to it.
    s->setProperty("rinse_well", rinse->property("id"));
    QCOMPARE(s->rinseWell(), rinse->property("id").toInt());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L", s->property("id").toInt()),
                           Coordinate(0, 0));
    PrintOptions options;
    options.pattern = pattern.get();
    // With this and the safe height off there is no closing GO, so the rows compared below run
    // right up to the end of the plan.
    options.returnToStart = false;
    options.goToSafeHeight = false;
    const QStringList text = lines(options.plan());
    // Skips GO, LOAD, GO and PRINT, the four rows of the load and the single point. What remains
    // is the first emptying and two cycles of soaking in R and emptying at S, 2 + 2 * 4 = 10 rows.
    // No waste well was set, and the emptying goes to S's own target.
    QCOMPARE(text.mid(4),
             QStringList({QStringLiteral("GO\tSolution: S [%1]").arg(s->targetText()), "EMPTY\tduration=3",
                          QStringLiteral("GO\tSolution: R [%1]").arg(rinse->targetText()), "LOAD\tduration=7",
                          QStringLiteral("GO\tSolution: S [%1]").arg(s->targetText()), "EMPTY\tduration=3",
                          QStringLiteral("GO\tSolution: R [%1]").arg(rinse->targetText()), "LOAD\tduration=7",
                          QStringLiteral("GO\tSolution: S [%1]").arg(s->targetText()), "EMPTY\tduration=3"}));

    // Without a waste well nothing is emptied, but the soaks still happen.
    s->setProperty("waste_well", 9999);
    // Makes sure that 9999 really is an id without a solution. If the project ever held one, the
    // check below would be testing something else.
    QVERIFY(!fx.project()->solutionById(s->wasteWell()));
    // Both the first emptying and the one in each cycle drop out together with their GO, which
    // leaves one GO and LOAD pair for each of the two cycles.
    QCOMPARE(kinds(options.plan()).mid(4), QStringList({"GO", "LOAD", "GO", "LOAD"}));
}

// The expected orders belong to two points in a first layer and one in a second. "Per layer"
// therefore cures twice after the second PRINT and once after the third, while "per pattern" holds
// all three cures back to the end.
void TestPrintCheckList::curingModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("none") << 0 << QStringList({"PRINT", "PRINT", "PRINT"});
    QTest::newRow("per item") << 1 << QStringList({"PRINT", "CURE", "PRINT", "CURE", "PRINT", "CURE"});
    QTest::newRow("per layer") << 2 << QStringList({"PRINT", "PRINT", "CURE", "CURE", "PRINT", "CURE"});
    QTest::newRow("per pattern") << 3 << QStringList({"PRINT", "PRINT", "PRINT", "CURE", "CURE", "CURE"});
}

// Runs each curing mode over the same three points. The layers have no solution (id 0), so no
// wells take part and the mode alone decides the order.
void TestPrintCheckList::curingModes()
{
    QFETCH(int, mode);
    QFETCH(QStringList, items);
    PrintFixture fx;
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *a = PrintFixture::addLayer(pattern.get(), "A", 0);
    PrintFixture::addPoint(a, Coordinate(0, 0));
    PrintFixture::addPoint(a, Coordinate(10, 0));
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "B", 0), Coordinate(20, 0));
    PrintOptions options;
    options.pattern = pattern.get();
    options.curingMode = mode;
    QStringList rows = kinds(options.plan());
    // Travel rows are dropped because this test is about how PRINT and CURE interleave; where the
    // head travels is checked in other tests.
    rows.removeAll("GO");
    QCOMPARE(rows, items);
}

// Checks that a PRINT row names the item and the robot position it will be printed at, first with
// a plain shift and then with the axis cant applied.
void TestPrintCheckList::itemText()
{
    PrintFixture fx;
    // The pattern's origin falls on the head's position, so the point (100, 200) is expected at
    // 5000 + 100 and 6000 + 200. A start away from zero makes a forgotten shift visible.
    fx.robot()->place(Coordinate(5000, 6000, 300));
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    const PatternItem *point = PrintFixture::addPoint(layer, Coordinate(100, 200));
    // An item without a description is shown by its type alone; the colon appears together with a
    // description.
    const QString name = point->description().isEmpty() ? "point" : "point: " + point->description();
    PrintOptions options;
    options.pattern = pattern.get();
    // Without a solution there are no load rows, so row 0 is already the point's PRINT row.
    QVector<CheckListStep> rows = options.plan();
    QCOMPARE(
        rows.at(0).text,
        QStringLiteral("%1 -> %2").arg(name).arg(Coordinate::axisText(Coordinate(5100, 6200, 0), AxisXY)));

    options.useAxisCalibration = true;
    // The X slope gives the change in Y for each step in X, and the Y slope the change in X for
    // each step in Y. For the point (100, 200) that is 200 * 0.02 = 4 more in X and 100 * 0.01 = 1
    // more in Y.
    options.cantSlopes = Coordinate(0.01, 0.02, 0);
    rows = options.plan();
    QCOMPARE(rows.at(0).text, QStringLiteral("%1 -> %2")
                                  .arg(name)
                                  .arg(Coordinate::axisText(Coordinate(5100 + 4, 6200 + 1, 0), AxisXY)));
}

// Checks where the head goes after a change of solution in the middle of a print. Layer A ends at
// X 3000, while B starts at (0, 0), so a GO to the next item or to the start would give home.x and
// not home.x + 3000.
void TestPrintCheckList::goAfterLoadReturnsToPathEnd()
{
    PrintFixture fx;
    Solution *s1 = fx.addSolution("S1", Well);
    Solution *s2 = fx.addSolution("S2", Coordinate(200000, 60000, 2000));
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addLine(PrintFixture::addLayer(pattern.get(), "A", s1->property("id").toInt()),
                          Coordinate(0, 0), Coordinate(3000, 0));
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "B", s2->property("id").toInt()),
                           Coordinate(0, 0));
    PrintOptions options;
    options.pattern = pattern.get();
    // Leaves the emptying at the end out of the plan, so that the last LOAD found below is the one
    // made for layer B.
    options.emptyOnFinish = false;
    const QVector<CheckListStep> rows = options.plan();
    const Coordinate home = fx.robot()->readPosition();
    const double safe = fx.robot()->safePickupHeight();
    // The GO after S2's load returns to where the line ended, at the safe height.
    int lastLoad = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].kind == CheckLoad)
            lastLoad = i;
    }
    // Covers the case of no LOAD at all, where the index is still -1 and the lookup below would
    // read row 0. It also requires some row before the last load.
    QVERIFY(lastLoad > 0);
    QCOMPARE(rows.at(lastLoad + 1).coordinate, Coordinate(home.x + 3000, home.y, safe));
}

// Works on the model directly with hand-made steps: its text, check marks, flags, headers and flat
// structure, without any planner or robot.
void TestPrintCheckList::model()
{
    PrintCheckList *model = PrintCheckList::instance();
    // Earlier tests leave their rows in the shared model, so it is emptied first. This also shows
    // that a model without rows gives an empty text.
    model->setSteps({});
    QCOMPARE(model->toText(), QString());
    CheckListStep step;
    step.kind = CheckGo;
    step.coordinate = Coordinate(1, 2, 3);
    // Inserted as b, then a, but expected as "a=1,b=2": the text lists the parameters by key, not
    // in the order they were added.
    step.parameters.insert("b", 2);
    step.parameters.insert("a", 1);
    CheckListStep done;
    done.kind = CheckPrint;
    done.state = CheckListStep::Done;
    done.text = "point";
    model->setSteps({step, done});
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->columnCount(), 3);
    // A step without a text of its own shows its coordinate, followed by the parameters after a
    // dash. The PRINT step below has a text, and that is what its row shows.
    QCOMPARE(model->cellText(0, 2), QStringLiteral("(1,2,3) - a=1,b=2"));
    // The first column has no text because the state is shown there as a check mark, read through
    // Qt::CheckStateRole.
    QCOMPARE(model->cellText(0, 0), QString());
    QCOMPARE(model->toText(), QStringLiteral("GO\t(1,2,3) - a=1,b=2\nPRINT\tpoint"));
    QCOMPARE(model->data(model->index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // A finished step is greyed out by losing its enabled flag, while a pending one stays enabled.
    // The pending row still cannot be selected.
    QVERIFY(!(model->flags(model->index(1, 1)) & Qt::ItemIsEnabled));
    QVERIFY(model->flags(model->index(0, 1)) & Qt::ItemIsEnabled);
    QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsSelectable));
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Action"));
    // The column titles are given for the vertical orientation as well, so section 2 reads
    // "Information" here although it is asked for as a row header.
    QCOMPARE(model->headerData(2, Qt::Vertical).toString(), QStringLiteral("Information"));
    QVERIFY(!model->headerData(0, Qt::Horizontal).isValid());
    QVERIFY(!model->parent(model->index(0, 0)).isValid());
    // The list is flat: an index in it has no parent and no children, which a view relies on to
    // avoid drawing branches.
    QCOMPARE(model->rowCount(model->index(0, 0)), 0);
}

// Planning has to work without a robot too. There is then no position to place the pattern on, so
// the travel rows and the " -> " part of the item text are left out.
void TestPrintCheckList::withoutRobot()
{
    TestEnvironment::instance()->resetConfig();
    Project project;
    Hardware hardware;
    hardware.initialize(0);
    // The reset configuration must yield hardware without a robot, otherwise the rest of the test
    // would check the ordinary case.
    QVERIFY(!hardware.robot());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    const PatternItem *point =
        PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L", 0), Coordinate(1, 2));
    PrintOptions options;
    options.pattern = pattern.get();
    const QVector<CheckListStep> rows = options.plan();
    QCOMPARE(kinds(rows), QStringList({"PRINT"}));
    QVERIFY(!rows.at(0).text.contains(" -> "));
    QVERIFY(rows.at(0).text.startsWith(point->objectName()));
}

void TestPrintCheckList::withoutElectronicsNothingCures()
{
    // With no hardware nothing cures, and a Dispense print is refused (it would dispense
    // nothing): the plan opens with the refusal.
    TestEnvironment::instance()->resetConfig();
    // Requires that the fixtures of earlier tests are gone, since Hardware::instance() would
    // otherwise still return one of theirs.
    QVERIFY(!Hardware::instance());
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    PrintFixture::addPoint(PrintFixture::addLayer(pattern.get(), "L", 0), Coordinate(1, 2));
    PrintOptions options;
    options.pattern = pattern.get();
    options.dispenseMode = 1;
    // Asks for a cure after each item, so the missing CURE row below comes from the lack of
    // hardware and not from the mode.
    options.curingMode = 1;
    const QVector<CheckListStep> rows = options.plan();
    // The refusal is a row of its own with kind NONE and state Error, and the PRINT row still
    // follows it: the plan is shown in full even when the print would not start.
    QCOMPARE(kinds(rows), QStringList({"NONE", "PRINT"}));
    QCOMPARE(rows.first().state, CheckListStep::Error);
    QVERIFY(rows.first().text.startsWith(
        "Print refused: Dispense Mode \"Dispense\" needs the electronics board"));
    // Curing stays requested here. With the dispense mode back at 0 the refusal goes away, but
    // still no CURE row appears.
    options.dispenseMode = 0;
    QCOMPARE(kinds(options.plan()), QStringList({"PRINT"}));
}

// The plan opens with the refusal the print would give (in X and Y), shown in red; a path on
// the platen has no such row.
void TestPrintCheckList::pathOutsideThePlatenIsRefused()
{
    PrintFixture fx;
    // Shifts the line's X from -4500..2000 to -3500..3000 and its Y from -2250..0 to -1250..1000,
    // so it leaves the platen at the low end of both axes.
    fx.robot()->place(Coordinate(1000, 1000, 5000));
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern());
    SolutionLayer *layer = PrintFixture::addLayer(pattern.get(), "L", 0);
    PrintFixture::addLine(layer, Coordinate(-4500, -2250), Coordinate(2000, 0));
    PrintOptions options;
    options.pattern = pattern.get();
    // Unlike plan(), which returns its rows, this puts them into the shared model, where the cell
    // texts and colours can be read.
    options.buildCheckList();
    PrintCheckList *list = PrintCheckList::instance();
    QVERIFY(!list->steps().isEmpty());
    QCOMPARE(list->cellText(0, 1), QStringLiteral("NONE"));
    QCOMPARE(
        list->cellText(0, 2),
        QStringLiteral("Print refused: the path leaves the platen box: X from -3500 to 3000 µm (platen 0 to "
                       "300000 µm); Y from -1250 to 1000 µm (platen 0 to 300000 µm)."));
    QCOMPARE(list->data(list->index(0, 2), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QCOMPARE(list->cellText(1, 1), QStringLiteral("PRINT"));

    // From here the same line covers X 5500 to 12000 and Y 7750 to 10000, all on the platen.
    // Building the list again must also clear away the earlier refusal row.
    fx.robot()->place(Coordinate(10000, 10000, 5000));
    options.buildCheckList();
    for (const CheckListStep &row : list->steps())
        QVERIFY(row.kind != CheckNone);
    // An invalid value leaves the colour to the view, so red is not set on ordinary rows.
    QVERIFY(!list->data(list->index(0, 2), Qt::ForegroundRole).isValid());
}

void TestPrintCheckList::refusalIsThePrintsOwn_data()
{
    // Virtual's platen is (0,0,0)..(300000,300000,40000). Pattern origin (0, 0).
    QTest::addColumn<QString>("pattern");
    // Both the place the robot is put at and the spot the pattern's origin lands on, so the
    // extents are this position plus the shape's own size.
    QTest::addColumn<Coordinate>("home");
    QTest::addColumn<QString>("calibration");
    QTest::addColumn<QString>("extent"); // part of the refusal, worked out by hand; empty: none
    QTest::newRow("filled L, its upper arm out in Y") << "L" << Coordinate(10000, 298000, 5000) << ""
                                                      << "Y from 298000 to 301000 µm";
    QTest::newRow("filled comb, its teeth out in Y") << "comb" << Coordinate(10000, 298500, 5000) << ""
                                                     << "Y from 298500 to 300500 µm";
    // A quarter turn about the head: pattern Y becomes robot -X, so a hexagon 9134 to 10866
    // up the pattern lands 866 to the left of the platen's zero.
    QTest::newRow("filled hexagon turned by the surface calibration")
        << "hexagon" << Coordinate(10000, 20000, 5000) << "surface"
        << "X from -866.0254";
    // Cant y -0.5: 25000 up the pattern moves 12500 to the left. The L's box reaches past the
    // platen only at its upper-left corner, not at the two corners of its diagonal.
    QTest::newRow("filled L sheared by the axis cant") << "tall L" << Coordinate(10000, 20000, 5000) << "cant"
                                                       << "X from -2500 to 13000 µm";
    // The arc's true extreme lies past the edge, its printed chords do not: the print
    // accepts it, and so must the plan.
    QTest::newRow("arc whose chords stay inside") << "arc" << Coordinate(0, 20000, 5000) << ""
                                                  << "";
    // The fill is 10000 wide and starts at X 290000, so it ends at exactly 300000. The edge itself
    // counts as inside.
    QTest::newRow("fill touching the far edge") << "edge fill" << Coordinate(290000, 20000, 5000) << ""
                                                << "";
    QTest::newRow("every kind inside") << "mix" << Coordinate(10000, 20000, 5000) << ""
                                       << "";
}

// The plan refuses exactly what the print refuses, in the same words: the print's own check
// (every spiral built and walked) is the reference, also where the plan takes its quick way
// (bounding boxes, the rings the spirals start on).
void TestPrintCheckList::refusalIsThePrintsOwn()
{
    QFETCH(QString, pattern);
    QFETCH(Coordinate, home);
    QFETCH(QString, calibration);
    QFETCH(QString, extent);
    PrintFixture fx;
    fx.robot()->place(home);
    // Stored before the SurfaceCalibration below is constructed, because the calibration takes its
    // type from the options at that point.
    PrintFixture::setOption("surface/type", calibration == "surface" ? 1 : 0);
    // Both calibrations live at function level, not inside the branches, so that they still exist
    // when the plan and the print run further down.
    SurfaceCalibration surface;
    AxisCalibration axis;
    PrintOptions options;
    if (calibration == "surface") {
        surface.setProperty("ul", Coordinate(home.x, home.y).toVariant());
        // The upper right corner is put 1000 along Y from the upper left one instead of along X,
        // which describes a quarter turn about the head.
        surface.setProperty("ur", Coordinate(home.x, home.y + 1000).toVariant());
        // The printer reads the stored option and the plan reads the field in PrintOptions. Both
        // have to be set, or the two would check different paths.
        PrintFixture::setOption("print/useSurfaceCalibration", true);
        options.useSurfaceCalibration = true;
    } else if (calibration == "cant") {
        axis.setProperty("x0", Coordinate(0, 0, 0).toVariant());
        axis.setProperty("x1", Coordinate(1000, 0, 0).toVariant());
        axis.setProperty("y0", Coordinate(0, 0, 0).toVariant());
        // Moving 1000 along Y drifts by -500 in X, hence the cant of -0.5. The X pair shows no
        // drift in Y, so that slope stays 0.
        axis.setProperty("y1", Coordinate(-500, 1000, 0).toVariant());
        QCOMPARE(axis.cant(), Coordinate(0, -0.5));
        PrintFixture::setOption("print/useAxisCalibration", true);
        options.useAxisCalibration = true;
        options.cantSlopes = axis.cant();
    }

    std::unique_ptr<Pattern> p(PrintFixture::pattern(200));
    SolutionLayer *layer = PrintFixture::addLayer(p.get(), "L", 0);
    const auto polygon = [&](const QList<Coordinate> &vertices) {
        auto *item = new PolygonItem;
        item->setVertices(vertices);
        layer->addItem(item);
    };
    if (pattern == "L") {
        polygon({{0, 0}, {3000, 0}, {3000, 1000}, {1000, 1000}, {1000, 3000}, {0, 3000}});
    } else if (pattern == "tall L") {
        // After the shear the corner (0, 25000) lands at 10000 - 12500 = -2500, while (3000,
        // 25000) lands at 500 and (0, 0) at 10000. Looking at those last two corners alone would
        // accept the shape.
        polygon({{0, 0}, {3000, 0}, {3000, 24000}, {500, 24000}, {500, 25000}, {0, 25000}});
    } else if (pattern == "comb") {
        QList<Coordinate> comb{{0, 0}, {5000, 0}};
        // Goes back along the comb from right to left, adding two points on top of a tooth and one
        // in the gap beside it. The teeth thus reach Y 2000 while the gaps go down to 500.
        for (int t = 4; t >= 0; --t)
            comb << Coordinate(t * 1000 + 500, 2000) << Coordinate(t * 1000, 2000)
                 << Coordinate(t * 1000, 500);
        // Drops the last gap point, (0, 500), which belongs to no gap: it lies on the edge that
        // closes the polygon from (0, 2000) to (0, 0).
        comb.removeLast();
        polygon(comb);
    } else if (pattern == "hexagon") {
        QList<Coordinate> hexagon;
        for (int i = 0; i < 6; ++i)
            hexagon << Coordinate(1000 * std::cos(i * M_PI / 3), 10000 + 1000 * std::sin(i * M_PI / 3));
        polygon(hexagon);
    } else if (pattern == "arc") {
        auto *arc = new ArcItem;
        arc->setCenter(Coordinate(290000, 0, 0));
        arc->setRadius(10000.2);
        // The sweep from -29 to 31 degrees passes through 0, the arc's rightmost point, with 0
        // neither at an end nor in the middle.
        arc->setStartAngle(-29);
        arc->setEndAngle(31);
        layer->addItem(arc);
        // The true extreme at 0 degrees: past the edge by 0.2 um.
        QCOMPARE(arc->boundingBox().max.x, 300000.2);
    } else if (pattern == "edge fill") {
        auto *fill = new FillItem;
        fill->setPosition(Coordinate(0, 0, 0));
        fill->setSize(Coordinate(10000, 3000, 0));
        layer->addItem(fill);
    } else {
        PrintFixture::addPoint(layer, Coordinate(0, 0));
        PrintFixture::addLine(layer, Coordinate(1000, 0), Coordinate(3000, 2000));
        auto *fill = new FillItem;
        fill->setPosition(Coordinate(4000, 0, 0));
        fill->setSize(Coordinate(2000, 1000, 0));
        layer->addItem(fill);
        polygon({{7000, 0}, {9000, 0}, {9000, 500}, {7500, 500}, {7500, 2000}, {7000, 2000}});
        auto *arc = new ArcItem;
        arc->setCenter(Coordinate(12000, 0, 0));
        arc->setRadius(1000);
        arc->setStartAngle(0);
        arc->setEndAngle(180);
        layer->addItem(arc);
    }

    options.pattern = p.get();
    QString planned;
    // The plan is taken before the print, since the print moves the robot and the plan is placed
    // from the robot's position. Without an Error row the text stays empty, like the refusal of a
    // print that was accepted.
    for (const CheckListStep &row : options.plan()) {
        if (row.kind == CheckNone && row.state == CheckListStep::Error)
            planned = row.text;
    }
    Printer printer(p.get());
    ScriptedProgress progress;
    printer.print(&progress);
    // Compares the whole text, so a differing number or unit fails as well. Two empty strings also
    // match, which is why the hand-worked extent is checked next.
    QCOMPARE(planned, printer.refusal());
    if (extent.isEmpty()) {
        QVERIFY2(planned.isEmpty(), qPrintable(planned));
        QVERIFY(!printer.failed());
    } else {
        QVERIFY2(planned.contains(extent), qPrintable(planned));
    }
}

VELLACOR_TEST_MAIN(TestPrintCheckList)
#include "tst_printchecklist.moc"
