// A whole print set against the check list the print dialog planned for it, with the same
// options: a project of two solutions and every item kind, spraying, per-layer curing and a
// turned and tilted surface calibration, on the recording robot with the emulated electronics
// board and curing relay. What the robot, the board and the relay did is read back from the
// recordings and compared row by row.
#include "arcitem.h"
#include "checkliststep.h"
#include "config.h"
#include "electronicsemulator.h"
#include "fillitem.h"
#include "hardware.h"
#include "pattern.h"
#include "patternitem.h"
#include "pauseitem.h"
#include "polygonitem.h"
#include "printchecklist.h"
#include "printdialog.h"
#include "printer.h"
#include "printfixture.h"
#include "project.h"
#include "relayemulator.h"
#include "robot.h"
#include "scriptedprogress.h"
#include "solution.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

const Coordinate WellS1(200000, 40000, 2000);
const Coordinate WellS2(200000, 60000, 2000);

// One burst of the board: from the relay to the waveform ("g") back to the electronics ("i").
struct Burst
{
    int code = -1;               // the first amplitude code above 0
    QVector<double> frequencies; // Hz, type-1 clock: 32 counts per hertz
};

QVector<Burst> bursts(const ElectronicsEmulator *board)
{
    QVector<Burst> list;
    bool open = false;
    for (const QByteArray &w : board->writes()) {
        if (w == "g") {
            list.append(Burst());
            open = true;
        } else if (w == "i") {
            open = false;
        } else if (open && w.size() == 3 && w[0] == 'w') {
            const int code = (quint8(w[1]) << 8) | quint8(w[2]);
            if (code > 0 && list.last().code < 0)
                list.last().code = code;
        } else if (open && w.size() == 5 && w[0] == 'F') {
            const quint32 word = (quint32(quint8(w[1])) << 24) | (quint32(quint8(w[2])) << 16) |
                                 (quint32(quint8(w[3])) << 8) | quint8(w[4]);
            list.last().frequencies << word / 32.0;
        }
    }
    return list;
}

// One item operation of the print as the recordings show it.
struct Operation
{
    PatternItem *item = nullptr;
    bool cure = false;
    int firstMove = 0;     // index into the robot's moves
    Coordinate position;   // where the head stood when it began
    int relaySwitches = 0; // the relay's count when it began
};

} // namespace

class TestPrintCorrectness : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void printFollowsItsCheckList();
};

void TestPrintCorrectness::printFollowsItsCheckList()
{
    PrintFixture fx;
    QCOMPARE(fx.hardware()->relayMode(), 2);
    const Coordinate home = fx.robot()->readPosition();
    const double safe = fx.robot()->safePickupHeight();

    // The surface is turned by atan(0.1) about its upper-left corner, which lies at home, and
    // tilted 1 um per mm along X.
    PrintFixture::setOption("surface/type", 1);
    SurfaceCalibration surface;
    surface.setProperty("ul", Coordinate(home.x, home.y, 0).toVariant());
    surface.setProperty("ur", Coordinate(home.x + 1000, home.y + 100, 0).toVariant());
    surface.setProperty("slope", Coordinate(0.001, 0, 0).toVariant());

    const QVariantMap quick{
        {"reload_time", 1.0}, {"empty_time", 2.0}, {"rinse_cycles", 1}, {"mix_time", 0.0}};
    Solution *s1 = fx.addSolution("S1", WellS1, quick);
    Solution *s2 = fx.addSolution("S2", WellS2, quick);
    std::unique_ptr<Pattern> pattern(PrintFixture::pattern(200));
    SolutionLayer *l1 = PrintFixture::addLayer(pattern.get(), "L1", s1->property("id").toInt());
    PrintFixture::addPoint(l1, Coordinate(0, 0), 100);
    PrintFixture::addLine(l1, Coordinate(1000, 0), Coordinate(2000, 0));
    auto *arc = new ArcItem;
    arc->setCenter(Coordinate(4000, 0, 0));
    arc->setRadius(500);
    arc->setStartAngle(0);
    arc->setEndAngle(90);
    l1->addItem(arc);
    SolutionLayer *l2 = PrintFixture::addLayer(pattern.get(), "L2", s2->property("id").toInt());
    auto *fill = new FillItem;
    fill->setPosition(Coordinate(6000, 0, 0));
    fill->setSize(Coordinate(1000, 600, 0));
    l2->addItem(fill);
    auto *square = new PolygonItem;
    square->setVertices({{8000, 0}, {9000, 0}, {9000, 1000}, {8000, 1000}});
    l2->addItem(square);
    auto *outline = new PolygonItem;
    outline->setVertices({{10000, 0}, {11000, 0}, {11000, 1000}});
    outline->setProperty("filled", false);
    outline->setProperty("closed", false);
    l2->addItem(outline);
    l2->addItem(new PauseItem);

    PrintFixture::setOption("print/dispenseMode", 2);
    PrintFixture::setOption("print/curingMode", 2);
    PrintFixture::setOption("print/curingDuration", 100);
    PrintFixture::setOption("print/useSurfaceCalibration", true);
    PrintFixture::setOption("print/layerThickness", 50);
    PrintFixture::setOption("print/retractionHeight", 200);

    // The plan, as the dialog previews it; accepting stores what the print reads.
    QVector<CheckListStep> rows;
    {
        PrintDialog dialog(pattern.get());
        dialog.updatePreview();
        rows = PrintCheckList::instance()->steps();
        dialog.accept();
    }
    QVERIFY(rows.size() > 20);

    // The print, with each item operation's start taken from the item's status flags.
    Printer printer(pattern.get());
    QVector<Operation> operations;
    QHash<PatternItem *, int> flagsBefore;
    for (SolutionLayer *layer : pattern->layers()) {
        for (PatternItem *item : layer->items()) {
            flagsBefore[item] = item->flags();
            connect(item, &PatternItem::changed, this, [&, item] {
                const int added = item->flags() & ~flagsBefore[item];
                flagsBefore[item] = item->flags();
                if (added & (ItemFlag::Printing | ItemFlag::Curing)) {
                    operations.append({item, bool(added & ItemFlag::Curing), int(fx.robot()->moves.size()),
                                       fx.robot()->readPosition(), fx.relay()->switchCount()});
                }
            });
        }
    }
    fx.board()->clearTraffic();
    ScriptedProgress progress;
    printer.print(&progress);
    QVERIFY(!printer.failed());
    QVERIFY(printer.resumeState().isEmpty());
    const auto &moves = fx.robot()->moves;

    // Item rows: one per operation, PRINT or CURE as the operation ran, and each starting
    // where the head began the operation (the plan truncates to whole micrometres).
    QVector<CheckListStep> itemRows;
    for (const CheckListStep &row : rows) {
        if (row.kind == CheckPrint || row.kind == CheckCure)
            itemRows << row;
    }
    QCOMPARE(itemRows.size(), operations.size());
    QCOMPARE(itemRows.size(), 14); // 3 + 4 items, each dispensed and then cured
    const QRegularExpression arrow(QStringLiteral(" -> (-?\\d+),(-?\\d+)$"));
    for (int i = 0; i < operations.size(); ++i) {
        const Operation &op = operations[i];
        const QString context = QStringLiteral("operation %1: %2").arg(i).arg(itemRows[i].text);
        QCOMPARE(itemRows[i].kind, op.cure ? int(CheckCure) : int(CheckPrint));
        QVERIFY2(itemRows[i].text.startsWith(op.item->objectName()), qPrintable(context));
        const int end = i + 1 < operations.size() ? operations[i + 1].firstMove : moves.size();
        // The head's position once it has travelled to the item, before its first stroke.
        Coordinate start = op.position;
        bool wet = false, lit = false;
        for (int m = op.firstMove; m < end; ++m) {
            wet |= moves[m].waveform;
            lit |= moves[m].lamp;
            if (!wet && !lit)
                start = moves[m].target;
            // Only a dispensing operation sprays, only a curing one lights the lamp.
            QVERIFY2(!moves[m].waveform || !op.cure, qPrintable(context));
            QVERIFY2(!moves[m].lamp || op.cure, qPrintable(context));
        }
        const int switches =
            (i + 1 < operations.size() ? operations[i + 1].relaySwitches : fx.relay()->switchCount()) -
            op.relaySwitches;
        const bool pause = qobject_cast<PauseItem *>(op.item) != nullptr;
        QCOMPARE(switches, op.cure && !pause ? 2 : 0);
        // A pause issues no primitive: the head does not go to its point.
        if (pause)
            continue;
        const QRegularExpressionMatch match = arrow.match(itemRows[i].text);
        QVERIFY2(match.hasMatch(), qPrintable(context));
        QVERIFY2(std::fabs(match.captured(1).toDouble() - start.x) < 1 &&
                     std::fabs(match.captured(2).toDouble() - start.y) < 1,
                 qPrintable(context + " vs " + start.toString()));
    }
    // Independently: the line starts 1000 um along the turned X axis from home.
    const double angle = std::atan2(100.0, 1000.0);
    QCOMPARE(itemRows[1].text, QStringLiteral("line -> %1,%2")
                                   .arg(std::trunc(home.x + 1000 * std::cos(angle)))
                                   .arg(std::trunc(home.y + 1000 * std::sin(angle))));
    QVERIFY(!fx.relay()->isOn());

    // Solution rows: the wells the head went down into, in order.
    QStringList plannedWells, visitedWells;
    for (const CheckListStep &row : rows) {
        if (row.kind == CheckGo && row.solution)
            plannedWells << row.solution->property("name").toString();
    }
    for (const auto &m : moves) {
        if (m.target == WellS1)
            visitedWells << "S1";
        else if (m.target == WellS2)
            visitedWells << "S2";
    }
    QCOMPARE(plannedWells, QStringList({"S1", "S1", "S1", "S1", "S2", "S2", "S2", "S2"}));
    QCOMPARE(visitedWells, plannedWells);

    // Sprays: every EMPTY row and the point's droplet spray sweep the spraying drive of a
    // fresh install (10 V, 460 kHz in 20 kHz steps); every stroke runs the same drive.
    int emptyRows = 0;
    for (const CheckListStep &row : rows)
        emptyRows += row.kind == CheckEmpty ? 1 : 0;
    QCOMPARE(emptyRows, 4);
    const QVector<Burst> board = bursts(fx.board());
    int sweeps = 0;
    for (const Burst &b : board) {
        QCOMPARE(b.code, 2048);
        QVERIFY(!b.frequencies.isEmpty());
        QCOMPARE(b.frequencies.first(), 460000.0);
        for (double f : b.frequencies)
            QVERIFY2(std::fabs(f - 460000) <= 40000, qPrintable(QString::number(f)));
        sweeps += b.frequencies.size() > 1 ? 1 : 0;
    }
    QCOMPARE(sweeps, emptyRows + 1);
    // The line, the arc, the fill, the spiral and the outline: one stroke burst each.
    QCOMPARE(board.size() - sweeps, 5);
    QVERIFY(!fx.board()->relayWaveform());

    // The finishing row: home at the safe height, where the head ends.
    QCOMPARE(rows.last().kind, int(CheckGo));
    QCOMPARE(rows.last().coordinate, Coordinate(home.x, home.y, safe));
    QCOMPARE(fx.robot()->readPosition(), rows.last().coordinate);
}

VELLACOR_TEST_MAIN(TestPrintCorrectness)
#include "itst_printcorrectness.moc"
