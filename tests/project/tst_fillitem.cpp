// Fill items: the serpentine path, the corner tags, copies and the point limit.
#include "fillitem.h"
#include "recordingprinter.h"
#include "testenvironment.h"

#include <QDomDocument>
#include <QPainterPath>
#include <QTransform>

#include <memory>

using Path = QList<QPointF>;
// The alias goes through Qt's meta-type system so that addColumn and QFETCH can carry the expected
// points as table data.
Q_DECLARE_METATYPE(Path)

namespace {
// The root tag picks the kind of item, and the same element then fills it in. The text must be
// well formed with a root tag that create() knows, because the result is used at once. The caller
// owns the item.
std::unique_ptr<PatternItem> fillFromXml(const QString &xml)
{
    QDomDocument document;
    document.setContent(xml);
    std::unique_ptr<PatternItem> item(PatternItem::create(document.documentElement().tagName()));
    item->fromXml(document.documentElement());
    return item;
}

// Drops z, so results can be compared with the flat paths in the table.
Path xy(const QList<Coordinate> &points)
{
    Path path;
    for (const Coordinate &c : points)
        path.append(QPointF(c.x, c.y));
    return path;
}

// The first corner is the origin, so x2 and y2 are also the signed width and height. One arg(tag)
// fills both %1 marks. Numbers are written with six significant digits, so 100000 survives but a
// longer value would be rounded. There is no z2, and such items must still be valid.
QString corners(const char *tag, double x2, double y2)
{
    return QStringLiteral("<%1><x>0</x><y>0</y><z>0</z><x2>%2</x2><y2>%3</y2></%1>").arg(tag).arg(x2).arg(y2);
}
} // namespace

class TestFillItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    // Runs before each test function and each data row, so the log counts below see only messages
    // from their own case.
    void init() { LogCapture::clear(); }

    void serpentine_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<double>("width");
        QTest::addColumn<Path>("path");
        // An odd number of half-width steps would end beside the far corner: one step more,
        // evenly spaced, and the far edge is run once.
        QTest::newRow("odd steps, evenly spaced")
            << corners("horizfill", 100, 30) << 20.0
            << Path{{0, 0},    {100, 0},    {100, 7.5}, {0, 7.5}, {0, 15},
                    {100, 15}, {100, 22.5}, {0, 22.5},  {0, 30},  {100, 30}};
        // Half the width is 10, so 40 takes four steps and five passes. An odd number of passes
        // ends on the side opposite the start, at the far corner.
        QTest::newRow("even steps") << corners("horizfill", 100, 40) << 20.0
                                    << Path{{0, 0},    {100, 0},  {100, 10}, {0, 10}, {0, 20},
                                            {100, 20}, {100, 30}, {0, 30},   {0, 40}, {100, 40}};
        QTest::newRow("vertical") << corners("vertfill", 30, 100) << 20.0
                                  << Path{{0, 0},     {0, 100},    {7.5, 100}, {7.5, 0}, {15, 0},
                                          {15, 100},  {22.5, 100}, {22.5, 0},  {30, 0},  {30, 100}};
        // 35 / 10 gives three full steps and a rest of 5. That is four steps, already even, so the
        // spacing stays at 10 and only the last step is short.
        QTest::newRow("last step cut")
            << corners("horizfill", 100, 35) << 20.0
            << Path{{0, 0}, {100, 0}, {100, 10}, {0, 10}, {0, 20}, {100, 20}, {100, 30}, {0, 30}, {0, 35}, {100, 35}};
        // A single step of 10 would be odd, so it becomes two steps of 5.
        QTest::newRow("one step") << corners("horizfill", 100, 10) << 20.0
                                  << Path{{0, 0}, {100, 0}, {100, 5}, {0, 5}, {0, 10}, {100, 10}};
        QTest::newRow("negative height")
            << corners("horizfill", 100, -20) << 20.0
            << Path{{0, 0}, {100, 0}, {100, -10}, {0, -10}, {0, -20}, {100, -20}};
        // Without a positive width there is no step size, and the path falls back to a straight
        // line between the two corners.
        QTest::newRow("zero width") << corners("horizfill", 100, 30) << 0.0 << Path{{0, 0}, {100, 30}};
        QTest::newRow("negative width") << corners("vertfill", 30, 100) << -5.0 << Path{{0, 0}, {30, 100}};
        // No height means no steps: one pass, two points.
        QTest::newRow("flat") << corners("horizfill", 100, 0) << 20.0 << Path{{0, 0}, {100, 0}};
    }
    void serpentine()
    {
        QFETCH(QString, xml);
        QFETCH(double, width);
        QFETCH(Path, path);
        const auto item = fillFromXml(xml);
        QVERIFY(item->isValid());
        const QList<Coordinate> points = item->points(width);
        QCOMPARE(xy(points), path);
        QCOMPARE(item->pointCount(width), qint64(points.size()));
        QCOMPARE(points.last(), item->endPoint());
        // No stretch of the path is run back over: each edge gets its material once.
        for (int i = 2; i < path.size(); ++i)
            QVERIFY2(path[i] != path[i - 2], qPrintable(QStringLiteral("back over the pass ending at %1").arg(i)));
    }

    void cornerTags()
    {
        const auto item = fillFromXml(QStringLiteral("<vertfill><x>5</x><y>6</y><z>7</z><x2>15</x2><y2>1</y2>"
                                                     "<z2>9</z2><velocity>3</velocity><surfacesensing/>"
                                                     "<x>1</x><bogus/></vertfill>"));
        auto *fill = static_cast<FillItem *>(item.get());
        QCOMPARE(fill->name(), QStringLiteral("vertfill"));
        QCOMPARE(fill->direction(), int(FillItem::Vertical));
        // The last "x" wins, and the size follows it.
        QCOMPARE(fill->position(), Coordinate(1, 6, 7));
        // Far corner minus position: 15 - 1, 1 - 6 and 9 - 7. The sign of y is kept.
        QCOMPARE(fill->size(), Coordinate(14, -5, 2));
        QCOMPARE(fill->velocity(), 3.0);
        QVERIFY(fill->surfaceSensing());
        QVERIFY(fill->isFilled());
        QCOMPARE(LogCapture::count(QStringLiteral("Unknown attribute:  \"bogus\"  (value= \"\" )\n")), 1);
        // The box sorts the corners, so y runs from 1 to 6. Its z stays at 7 on both sides, as
        // does the end point's, although z2 is 9.
        QCOMPARE(fill->boundingBox(), BoundingBox(Coordinate(1, 1, 7), Coordinate(15, 6, 7)));
        QCOMPARE(fill->endPoint(), Coordinate(15, 1, 7));
        QCOMPARE(fill->painterPath().boundingRect(), QRectF(1, 1, 14, 5));
    }

    void invalidFills_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::newRow("missing y2") << "<horizfill><x>0</x><y>0</y><x2>10</x2></horizfill>";
        QTest::newRow("nan corner") << "<horizfill><x>0</x><y>nan</y><x2>10</x2><y2>10</y2></horizfill>";
        QTest::newRow("infinite corner") << "<vertfill><x>0</x><y>0</y><x2>inf</x2><y2>10</y2></vertfill>";
    }
    void invalidFills()
    {
        QFETCH(QString, xml);
        QVERIFY(!fillFromXml(xml)->isValid());
    }

    void tinyFeatureWidthIsBounded()
    {
        // 10 cm at a width of 0.01 um would be 2*10^7 passes.
        const auto item = fillFromXml(corners("horizfill", 1000, 100000));
        // The count is available even when the list is refused, so callers can test it against the
        // limit first.
        QVERIFY(item->pointCount(0.01) > PatternItem::MaxPoints);
        QVERIFY(item->points(0.01).isEmpty());
        QCOMPARE(LogCapture::warnings().size(), 1);
        // Steps of 50 over 100000 give 2000 steps, 2001 passes and 4002 points.
        QVERIFY(item->pointCount(100) <= PatternItem::MaxPoints);
    }

    void copies()
    {
        const auto item = fillFromXml(corners("horizfill", 100, 30));
        item->setFlag(ItemFlag::Enabled, false);
        std::unique_ptr<PatternItem> reversed(item->reversed());
        QCOMPARE(reversed->name(), QStringLiteral("horizfill"));
        // Reversing swaps the two corners, which leaves the box unchanged. The disabled flag must
        // carry over too.
        QCOMPARE(reversed->startPoint(), Coordinate(100, 30, 0));
        QCOMPARE(reversed->endPoint(), Coordinate(0, 0, 0));
        QCOMPARE(reversed->boundingBox(), item->boundingBox());
        QVERIFY(!reversed->isEnabled());

        std::unique_ptr<PatternItem> scaled(item->scaled(2));
        QCOMPARE(scaled->boundingBox(), BoundingBox(Coordinate(0, 0, 0), Coordinate(200, 60, 0)));

        // Qt applies the scale before the translation here: (100, 30) becomes (100, -30), then
        // (110, -10). The origin lands on (10, 20), which leaves a size of (100, -30).
        std::unique_ptr<PatternItem> moved(item->transformed(QTransform::fromTranslate(10, 20).scale(1, -1)));
        auto *fill = static_cast<FillItem *>(moved.get());
        QCOMPARE(fill->position(), Coordinate(10, 20, 0));
        QCOMPARE(fill->size(), Coordinate(100, -30, 0));
        std::unique_ptr<PatternItem> vertical(PatternItem::create(QStringLiteral("vertfill")));
        std::unique_ptr<PatternItem> verticalCopy(vertical->clone());
        QCOMPARE(verticalCopy->name(), QStringLiteral("vertfill"));
    }

    void printsItsSerpentine()
    {
        const auto item = fillFromXml(corners("horizfill", 100, 30));
        RecordingPrinter printer;
        printer.width = 20;
        item->print(&printer);
        // The same ten points as the first serpentine row: one move to the start, then nine lines.
        QCOMPARE(printer.calls.size(), 10);
        QCOMPARE(printer.calls.first(), QStringLiteral("move 0,0"));
        QCOMPARE(printer.calls.last(), QStringLiteral("line 100,30"));
    }
};

VELLACOR_TEST_MAIN(TestFillItem)
#include "tst_fillitem.moc"
