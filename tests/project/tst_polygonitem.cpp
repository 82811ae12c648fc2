// Polygon item: vertices from the pattern file, the closing rule, drawing, copies and printing
// (outline, or the convex parts one after another).
#include "polygonitem.h"
#include "recordingprinter.h"
#include "testenvironment.h"

#include <QDomDocument>
#include <QPainterPath>
#include <QTransform>

#include <memory>

namespace {
// Reads straight into a PolygonItem and bypasses the registry. The parser's result is not looked
// at, so callers have to pass well-formed text.
std::unique_ptr<PolygonItem> polygonFromXml(const QString &xml)
{
    QDomDocument document;
    document.setContent(xml);
    auto item = std::make_unique<PolygonItem>();
    item->fromXml(document.documentElement());
    return item;
}

// The side of 1000 and the first corner at (0,0) fix the coordinates and the number of calls
// expected of the spiral further down.
QList<Coordinate> square()
{
    return {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
}

} // namespace

// Two properties steer most of what is tested here: "closed" adds the way back to the first
// vertex, "filled" replaces the outline with convex parts. Both count as true when the property
// map has no entry for them, so tests of outlines have to switch "filled" off first.
class TestPolygonItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init() { LogCapture::clear(); }

    void verticesFromXml_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QList<Coordinate>>("vertices");
        // Tells whether reading leaves an explicit "closed" entry in the property map. That
        // happens only when the last vertex repeats the first and is dropped; in the other rows
        // the polygon is closed by default, without an entry.
        QTest::addColumn<bool>("closedEntry");
        // Four vertices are read and three kept, because the last one equals the first in x, y and
        // z.
        QTest::newRow("closing vertex dropped")
            << "<polygon><vertex>(0,0)</vertex><vertex>(100,0)</vertex><vertex>(100,100)</vertex>"
               "<vertex>(0,0)</vertex></polygon>"
            << QList<Coordinate>{{0, 0}, {100, 0}, {100, 100}} << true;
        // The ends share x and y but have z 1 and 2, so they are different places and neither is
        // dropped.
        QTest::newRow("z differs: both kept")
            << "<polygon><vertex>(0,0,1)</vertex><vertex>(100,0)</vertex><vertex>(0,0,2)</vertex></polygon>"
            << QList<Coordinate>{{0, 0, 1}, {100, 0}, {0, 0, 2}} << false;
        // Child elements may come in either order, a missing z reads as 0, and the unknown w does
        // not cost the vertex.
        QTest::newRow("child elements") << "<polygon><vertex><x>1</x><y>2</y><z>3</z><w>9</w></"
                                           "vertex><vertex><y>5</y><x>4</x></vertex></polygon>"
                                        << QList<Coordinate>{{1, 2, 3}, {4, 5, 0}} << false;
        // The first vertex lacks its parentheses and the second its y. Each is dropped by itself,
        // and the polygon stays valid with the one that remains.
        QTest::newRow("unparsable and incomplete dropped")
            << "<polygon><vertex>100,200</vertex><vertex><x>1</x></vertex><vertex>(7,8,9)</vertex></polygon>"
            << QList<Coordinate>{{7, 8, 9}} << false;
        QTest::newRow("none") << "<polygon><velocity>3</velocity></polygon>" << QList<Coordinate>{} << false;
    }
    void verticesFromXml()
    {
        QFETCH(QString, xml);
        QFETCH(QList<Coordinate>, vertices);
        QFETCH(bool, closedEntry);
        const auto item = polygonFromXml(xml);
        QCOMPARE(item->vertices(), vertices);
        QCOMPARE(item->properties().contains(QStringLiteral("closed")), closedEntry);
        QVERIFY(item->isClosed());
        QVERIFY(item->isFilled());
        // One vertex is enough to be valid, as the row that keeps only (7,8,9) shows; no vertex at
        // all is not.
        QCOMPARE(item->isValid(), !vertices.isEmpty());
        // With an empty list there is no first vertex, so the start point has to be an unset
        // coordinate and not an access past the end.
        QCOMPARE(item->startPoint(), vertices.isEmpty() ? Coordinate() : vertices.first());
        QVERIFY(!item->endPoint().isSet());
    }

    void tagsAndInvalidValues()
    {
        const auto item = polygonFromXml(QStringLiteral(
            "<polygon><vertex>(1,1)</vertex><velocity>3</velocity><acceleration>4</acceleration>"
            "<featureheight>5</featureheight><surfacesensing/><closed>false</closed></polygon>"));
        QCOMPARE(item->velocity(), 3.0);
        QCOMPARE(item->acceleration(), 4.0);
        QCOMPARE(item->featureHeight(), 5.0);
        // The empty element is enough to switch surface sensing on; it needs no text.
        QVERIFY(item->surfaceSensing());
        // Pattern files have no closing tags: polygons from them are closed and filled.
        QVERIFY(item->isClosed());
        QVERIFY(LogCapture::containsMatch(
            QRegularExpression(QStringLiteral("^Unknown attribute: .*\"closed\""))));
        // A single vertex gives a box of zero size at (1,1), which is not the same as the unset
        // box of a polygon without vertices, tested further down.
        QCOMPARE(item->boundingBox(), BoundingBox(Coordinate(1, 1, 0), Coordinate(1, 1, 0)));
        QVERIFY(item->isValid());

        QVERIFY(!polygonFromXml(QStringLiteral("<polygon><vertex>(nan,1)</vertex></polygon>"))->isValid());
        QVERIFY(!polygonFromXml(QStringLiteral("<polygon><vertex><x>1</x><y>inf</y></vertex></polygon>"))
                     ->isValid());
        // The vertex is finite here, so the velocity alone makes the polygon invalid. The two
        // cases above put the bad number into the vertex, once as a pair and once as child
        // elements.
        QVERIFY(!polygonFromXml(
                     QStringLiteral("<polygon><vertex>(1,1)</vertex><velocity>-inf</velocity></polygon>"))
                     ->isValid());
        PolygonItem empty;
        QCOMPARE(empty.boundingBox(), BoundingBox());
        QVERIFY(empty.painterPath().isEmpty());
    }

    void drawing_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("filled");
        // One move and two lines make 3 path elements; the closed outline adds the line back to
        // the first vertex and has 4. The filled area again counts 3.
        QTest::addColumn<int>("elements");
        QTest::newRow("open polyline") << false << false << 3;
        QTest::newRow("closed outline") << true << false << 4;
        QTest::newRow("filled area") << true << true << 3;
    }
    void drawing()
    {
        QFETCH(bool, closed);
        QFETCH(bool, filled);
        QFETCH(int, elements);
        PolygonItem item;
        item.setProperty(QStringLiteral("closed"), closed);
        item.setProperty(QStringLiteral("filled"), filled);
        item.setVertices({{0, 0}, {100, 0}, {100, 100}});
        QCOMPARE(item.isFilled(), filled);
        QCOMPARE(item.painterPath().elementCount(), elements);
    }

    void copiesKeepClosedAndFilled()
    {
        PolygonItem item;
        // Both properties are set against their defaults, and the item is disabled, so a copy that
        // failed to take one of them over would show it.
        item.setProperty(QStringLiteral("closed"), false);
        item.setProperty(QStringLiteral("filled"), false);
        // All vertices have z 7, which tells the copies apart: scaling by 2 gives 14, the flat
        // transform gives 0.
        item.setVertices({{0, 0, 7}, {100, 0, 7}, {100, 100, 7}});
        item.setFlag(ItemFlag::Enabled, false);
        const std::unique_ptr<PatternItem> copies[] = {
            std::unique_ptr<PatternItem>(item.clone()), std::unique_ptr<PatternItem>(item.reversed()),
            std::unique_ptr<PatternItem>(item.scaled(2)),
            std::unique_ptr<PatternItem>(item.transformed(QTransform::fromTranslate(1, 2)))};
        for (const auto &copy : copies) {
            auto *polygon = static_cast<PolygonItem *>(copy.get());
            QVERIFY(!polygon->isClosed());
            QVERIFY(!polygon->isFilled());
            QVERIFY(!polygon->isEnabled());
            QCOMPARE(polygon->vertices().size(), 3);
        }
        // The indexes follow the array above: 1 is the reversed copy, 2 the scaled one, 3 the
        // moved one. Reversing a polygon keeps its vertex order, unlike a line, whose ends are
        // swapped.
        QCOMPARE(static_cast<PolygonItem *>(copies[1].get())->vertices(), item.vertices());
        QCOMPARE(static_cast<PolygonItem *>(copies[2].get())->vertices().last(), Coordinate(200, 200, 14));
        QCOMPARE(static_cast<PolygonItem *>(copies[3].get())->vertices().last(), Coordinate(101, 102, 0));
    }

    void printsOutlines()
    {
        PolygonItem item;
        item.setProperty(QStringLiteral("filled"), false);
        item.setProperty(QStringLiteral("closed"), false);
        item.setVertices({{0, 0}, {100, 0}, {100, 100}});
        RecordingPrinter open;
        item.print(&open);
        QCOMPARE(open.calls, QStringList({"move 0,0", "line 100,0", "line 100,100"}));
        item.setProperty(QStringLiteral("closed"), true);
        RecordingPrinter closed;
        item.print(&closed);
        // Closing adds one line back to the first vertex; the open polyline above ends at its last
        // vertex.
        QCOMPARE(closed.calls, QStringList({"move 0,0", "line 100,0", "line 100,100", "line 0,0"}));
        RecordingPrinter stopping;
        // The first line is refused: it is recorded, then printing stops, and neither the
        // remaining edges nor the closing line are sent.
        stopping.failLine = 1;
        item.print(&stopping);
        QCOMPARE(stopping.calls, QStringList({"move 0,0", "line 100,0"}));
    }

    // A filled polygon prints through its own print operation: one inward spiral per convex
    // part, on any printer.
    void filledPolygonPrintsItsConvexParts()
    {
        PolygonItem item;
        item.setVertices(square());
        RecordingPrinter printer;
        // At this width the turns of the spiral lie 100 apart.
        printer.width = 200;
        item.print(&printer);
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^polygons:  1$"))));
        // The fourth edge stops at (0,100), one step short of the starting corner, and leads into
        // the next turn, which begins with the line to (900,100).
        QCOMPARE(printer.calls.mid(0, 6), QStringList({"move 0,0", "line 1000,0", "line 1000,1000",
                                                       "line 0,1000", "line 0,100", "line 900,100"}));
        // One move, then five turns of four lines each, then a last line into the middle: 1 + 20 +
        // 1 = 22. The turns shrink by 100 on each side, from the full square down to 400 to 600,
        // and the remaining line ends at (500,500).
        QCOMPARE(printer.calls.size(), 22);
        QCOMPARE(printer.calls.last(), QStringLiteral("line 500,500"));
        QVERIFY(LogCapture::warnings().isEmpty());
    }

    void filledLShapePrintsLowestPartFirst()
    {
        PolygonItem item;
        // Partitioned as (200,200) (0,200) (0,100) (100,100), then (200,0) (200,200) (100,100)
        // (100,0): the second part reaches lower and is printed first.
        item.setVertices({{0, 200}, {0, 100}, {100, 100}, {100, 0}, {200, 0}, {200, 200}});
        RecordingPrinter printer;
        item.print(&printer);
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^polygons:  2$"))));
        const QStringList moves = printer.calls.filter(QRegularExpression(QStringLiteral("^move ")));
        // Each convex part begins with exactly one move, so the moves alone show how many parts
        // were printed and in which order.
        QCOMPARE(moves, QStringList({"move 200,0", "move 200,200"}));

        RecordingPrinter stopping;
        // The refused move of the first part ends the whole print; the second part is not tried.
        stopping.failMove = 1;
        item.print(&stopping);
        QCOMPARE(stopping.calls, QStringList({"move 200,0"}));
    }

    void unpartitionableFillPrintsNothing()
    {
        PolygonItem item;
        // Two vertices enclose no area, so partitioning yields no part. The print then sends
        // nothing, not even a move to the first vertex, and logs a count of 0.
        item.setVertices({{0, 0}, {100, 0}});
        RecordingPrinter printer;
        item.print(&printer);
        QVERIFY(printer.calls.isEmpty());
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^polygons:  0$"))));
    }
};

VELLACOR_TEST_MAIN(TestPolygonItem)
#include "tst_polygonitem.moc"
