// Arc item: tessellation, validity, copies and the pattern-file tags.
#include "arcitem.h"
#include "recordingprinter.h"
#include "testenvironment.h"

#include <QDomDocument>
#include <QPainterPath>
#include <QTransform>

#include <cmath>
#include <memory>

namespace {
// Compares axis by axis, not by distance. A NaN in any axis gives false, since no comparison with
// it holds.
bool near(const Coordinate &a, const Coordinate &b, double tolerance = 1e-6)
{
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

// The default centre is off the origin with three different values, so a forgotten offset or
// swapped axes show up. The tests below write 10, 20 and 3 out in their own sums and have to
// follow a change here.
ArcItem arc(double start, double end, double radius, bool ccw, Coordinate centre = Coordinate(10, 20, 3))
{
    return ArcItem(centre, start, end, radius, ccw, 0, 0, false, 0);
}

std::unique_ptr<ArcItem> arcFromXml(const QString &xml)
{
    QDomDocument document;
    document.setContent(xml);
    auto item = std::make_unique<ArcItem>();
    item->fromXml(document.documentElement());
    return item;
}
} // namespace

class TestArcItem : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    void init() { LogCapture::clear(); }

    // The counts follow from the chord limit checked in tessellation(). At radius 1000 a quarter
    // in 27 chords of 3.33 degrees strays 0.423 um, while 26 chords would stray 0.456, so 27
    // chords and 28 points are needed. Three quarters take 80 chords of 3.375 degrees, which stray
    // 0.434, hence 81 points. A count of 0 means that the row does not fix one.
    void tessellation_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("ccw");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("count");
        QTest::addColumn<Coordinate>("first");
        QTest::addColumn<Coordinate>("last");
        QTest::addColumn<Coordinate>("through"); // a point the path must pass near
        const Coordinate c(10, 20, 3);
        QTest::newRow("quarter, increasing")
            << 0.0 << 90.0 << false << 1000.0 << 28 << c + Coordinate(1000, 0, 0)
            << c + Coordinate(0, 1000, 0) << c + Coordinate(707.1068, 707.1068, 0);
        // The same two angles as the quarter, but with the flag set the path runs downwards from 0
        // through -90 and -180 to -270, which is where 90 lies. The point at the bottom of the
        // circle tells the two ways apart.
        QTest::newRow("three quarters, decreasing")
            << 0.0 << 90.0 << true << 1000.0 << 81 << c + Coordinate(1000, 0, 0) << c + Coordinate(0, 1000, 0)
            << c + Coordinate(0, -1000, 0);
        // First and last point coincide here, so only the point on the far side shows that the
        // circle was drawn at all.
        QTest::newRow("full circle") << 0.0 << 360.0 << false << 1000.0 << 0 << c + Coordinate(1000, 0, 0)
                                     << c + Coordinate(1000, 0, 0) << c + Coordinate(-1000, 0, 0);
        QTest::newRow("equal angles are a circle")
            << 45.0 << 45.0 << false << 1000.0 << 0 << c + Coordinate(707.1068, 707.1068, 0)
            << c + Coordinate(707.1068, 707.1068, 0) << c + Coordinate(-707.1068, -707.1068, 0);
        // So small that a single chord does for the quarter. There is no point between the ends,
        // so the one to pass near is the end itself.
        QTest::newRow("tiny radius") << 0.0 << 90.0 << false << 0.1 << 2 << c + Coordinate(0.1, 0, 0)
                                     << c + Coordinate(0, 0.1, 0) << c + Coordinate(0, 0.1, 0);
    }
    void tessellation()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(bool, ccw);
        QFETCH(double, radius);
        QFETCH(int, count);
        QFETCH(Coordinate, first);
        QFETCH(Coordinate, last);
        QFETCH(Coordinate, through);
        const ArcItem item = arc(start, end, radius, ccw);
        const QList<Coordinate> points = item.points(0);
        if (count)
            QCOMPARE(points.size(), count);
        // The count is worked out apart from the list, and callers rely on it to judge an arc's
        // size, so the two must agree.
        QCOMPARE(item.pointCount(0), qint64(points.size()));
        QVERIFY(near(points.first(), first, 1e-3));
        QVERIFY(near(points.last(), last, 1e-3));
        // Chained items meet exactly: the path's ends are the item's start and end points.
        QCOMPARE(points.first(), item.startPoint());
        QCOMPARE(points.last(), item.endPoint());
        // The painter path is the open polygon through the same points.
        const QPainterPath path = item.painterPath();
        QCOMPARE(path.elementCount(), points.size());
        for (int i = 0; i < points.size(); ++i)
            QCOMPARE(QPointF(path.elementAt(i)), QPointF(points[i].x, points[i].y));
        // Keeps the distance from the wanted point to the nearest point of the path.
        double best = 1e300;
        for (const Coordinate &p : points) {
            QCOMPARE(p.z, 3.0);
            // Every point lies on the circle.
            QVERIFY(std::fabs(std::hypot(p.x - 10, p.y - 20) - radius) < 1e-6);
            best = std::min(best, std::hypot(p.x - through.x, p.y - through.y));
        }
        // A tenth of the radius is wide enough for the gaps between points: at radius 1000 they
        // are about 59 um apart, so the nearest is within some 30 um. It is still narrow enough to
        // catch the wrong direction, which in the three quarters row would come no closer than
        // 1414 um.
        QVERIFY2(best < radius * 0.1 + 1e-3, qPrintable(QString::number(best)));
        // No chord strays more than 0.4363 um inside the circle.
        for (int i = 1; i < points.size() && radius > 1; ++i) {
            // The middle of a chord is where it lies deepest inside the circle, so checking that
            // one point covers the whole chord.
            const double mx = (points[i - 1].x + points[i].x) / 2 - 10,
                         my = (points[i - 1].y + points[i].y) / 2 - 20;
            QVERIFY(radius - std::hypot(mx, my) <= 0.43634);
        }
    }

    // There are two kinds of invalid item. One that is incomplete or has no extent is invalid
    // without a reason; one holding a number that cannot be used also has to say why.
    void validity_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("reasonGiven");
        QTest::newRow("complete")
            << "<arc><center>(0,0)</center><radius>5</radius><endangle>90</endangle></arc>" << true << false;
        QTest::newRow("no centre") << "<arc><radius>5</radius><endangle>90</endangle></arc>" << false
                                   << false;
        // Given to points(), equal angles make a full circle, as in the tessellation table. As an
        // item read from a file they are still not valid.
        QTest::newRow("equal angles") << "<arc><x>0</x><y>0</y><radius>5</radius><startangle>45</startangle>"
                                         "<endangle>45</endangle></arc>"
                                      << false << false;
        // The radius tag is left out altogether, which counts as incomplete and so gives no
        // reason, unlike the negative radius in the next row.
        QTest::newRow("radius 0") << "<arc><x>0</x><y>0</y><endangle>90</endangle></arc>" << false << false;
        QTest::newRow("negative radius")
            << "<arc><x>0</x><y>0</y><radius>-5</radius><endangle>90</endangle></arc>" << false << true;
        // Qt reads the texts "nan" and "inf" as numbers, so these rows get past the parsing and
        // have to be caught by the check of the values.
        QTest::newRow("nan angle") << "<arc><x>0</x><y>0</y><radius>5</radius><endangle>nan</endangle></arc>"
                                   << false << true;
        QTest::newRow("infinite radius")
            << "<arc><x>0</x><y>0</y><radius>inf</radius><endangle>9</endangle></arc>" << false << true;
        QTest::newRow("nan centre")
            << "<arc><x>nan</x><y>0</y><radius>5</radius><endangle>9</endangle></arc>" << false << true;
        // Angles are not wrapped: a sweep of many turns would yield hundreds of millions of points.
        QTest::newRow("endless sweep")
            << "<arc><x>0</x><y>0</y><radius>1000</radius><endangle>1e9</endangle></arc>" << false << true;
        // More than one turn is allowed, as the size of the result decides and not the angle: 720
        // degrees at this radius need only some 213 chords.
        QTest::newRow("two turns")
            << "<arc><x>0</x><y>0</y><radius>1000</radius><endangle>720</endangle></arc>" << true << false;
    }
    void validity()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        QFETCH(bool, reasonGiven);
        const auto item = arcFromXml(xml);
        QCOMPARE(item->isValid(), valid);
        QCOMPARE(!item->invalidReason().isEmpty(), reasonGiven);
    }

    void pointsOfAnOversizedArcAreRefused()
    {
        const ArcItem item = arc(0, 1e9, 1000, false);
        // The count has to be known without building the list, or asking for it would already use
        // up the memory the limit protects.
        QVERIFY(item.pointCount() > PatternItem::MaxPoints);
        // The answer is no points at all and not the first MaxPoints of them, since a cut-off arc
        // would be printed as a different shape.
        QVERIFY(item.points().isEmpty());
        // Checked before print() and painterPath() run, so the one warning belongs to the points()
        // call above.
        QCOMPARE(LogCapture::warnings().size(), 1);
        RecordingPrinter printer;
        item.print(&printer);
        // Not even the travel to the start is made for an arc that cannot be drawn.
        QVERIFY(printer.calls.isEmpty());
        QVERIFY(item.painterPath().isEmpty());
    }

    void tagsAndDirection()
    {
        const auto item = arcFromXml(QStringLiteral(
            "<arc><center>(1,2,3)</center><x>5</x><startangle>10</startangle><endangle>20</endangle>"
            "<radius>7</radius><counterclockwise/><velocity>4</velocity><acceleration>6</acceleration>"
            "<featureheight>8</featureheight><surfacesensing/></arc>"));
        // The x tag comes after the centre and replaces that one coordinate: (1,2,3) becomes
        // (5,2,3), with y and z kept.
        QCOMPARE(item->center(), Coordinate(5, 2, 3));
        QVERIFY(item->isCounterclockwise());
        QCOMPARE(item->velocity(), 4.0);
        QCOMPARE(item->acceleration(), 6.0);
        QCOMPARE(item->featureHeight(), 8.0);
        QVERIFY(item->surfaceSensing());
        // The clockwise tag takes back the flag set by the tag before it, and the text inside it
        // makes no difference.
        const auto cleared =
            arcFromXml(QStringLiteral("<arc><counterclockwise/><clockwise>x</clockwise></arc>"));
        QVERIFY(!cleared->isCounterclockwise());
    }

    // The box holds the swept part only: the ends and the circle's extremes the arc passes.
    // Expected boxes come from sampling the drawn arc densely.
    void boxIsTheSweptPart_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::addColumn<bool>("ccw");
        QTest::newRow("small, clockwise") << 0.0 << 10.0 << false;
        QTest::newRow("0.6 degrees") << 30.0 << 30.6 << false;
        // The top of the circle lies between the ends: y reaches 120 there, while both ends are
        // only at about 90.7. A box made from the ends alone would be too low.
        QTest::newRow("across 90") << 45.0 << 135.0 << false;
        // The end is below the start, so the sweep is 60 - 300 + 360 = 120 degrees and passes the
        // rightmost point at 0.
        QTest::newRow("across 0, wrapping") << 300.0 << 60.0 << false;
        QTest::newRow("counterclockwise, decreasing") << 10.0 << -100.0 << true;
        // The sweep is 90 - 360 = -270 degrees, so it passes 0, -90 and -180 but not the top at
        // 90.
        QTest::newRow("counterclockwise the long way") << 10.0 << 100.0 << true;
        QTest::newRow("full circle") << 0.0 << 360.0 << false;
        QTest::newRow("equal angles") << 45.0 << 45.0 << false;
    }
    void boxIsTheSweptPart()
    {
        QFETCH(double, start);
        QFETCH(double, end);
        QFETCH(bool, ccw);
        const double r = 100;
        const ArcItem item = arc(start, end, r, ccw);
        // Clockwise (flag clear) runs with increasing angle, at most one turn.
        double sweep = end - start;
        // Has to come first: a difference of 0 would pass through both corrections below unchanged
        // and leave an arc of no length.
        if (start == end)
            sweep = 360;
        else if (ccw && sweep > 0)
            sweep -= 360;
        else if (!ccw && sweep < 0)
            sweep += 360;
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        const int samples = 100000;
        // Runs up to and including samples, so both ends of the arc are hit exactly; on a short
        // arc they alone decide the box.
        for (int i = 0; i <= samples; ++i) {
            const double t = (start + sweep * i / samples) * M_PI / 180;
            const double x = 10 + r * std::cos(t), y = 20 + r * std::sin(t);
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        const BoundingBox box = item.boundingBox();
        // Samples may miss an extreme by half a step. On a full circle that is 0.0018 degrees,
        // which at radius 100 costs about 5e-8, far below this tolerance.
        const double tolerance = 1e-5;
        QVERIFY2(std::fabs(box.min.x - minX) < tolerance && std::fabs(box.max.x - maxX) < tolerance &&
                     std::fabs(box.min.y - minY) < tolerance && std::fabs(box.max.y - maxY) < tolerance,
                 qPrintable(QStringLiteral("(%1, %2)-(%3, %4) against (%5, %6)-(%7, %8)")
                                .arg(box.min.x)
                                .arg(box.min.y)
                                .arg(box.max.x)
                                .arg(box.max.y)
                                .arg(minX)
                                .arg(minY)
                                .arg(maxX)
                                .arg(maxY)));
        QCOMPARE(box.min.z, 3.0);
        QCOMPARE(box.max.z, 3.0);
    }

    // Angles so large that a quarter turn more is the same number still give a box, at once.
    void boxOfHugeAngles()
    {
        // Neighbouring doubles near 1e18 are 128 apart, so nextafter gives the smallest sweep that
        // can be written at this size.
        const BoundingBox box = arc(1e18, std::nextafter(1e18, 2e18), 100, false).boundingBox();
        QVERIFY(!box.isEmpty());
        // The bounds are those of the whole circle, 10 and 20 plus and minus 100. Only staying
        // inside them is asked for, not a particular box.
        QVERIFY(box.min.x >= -90 - 1e-9 && box.max.x <= 110 + 1e-9);
        QVERIFY(box.min.y >= -80 - 1e-9 && box.max.y <= 120 + 1e-9);
    }

    void copies()
    {
        const ArcItem item = arc(30, 200, 500, false);
        // The copying methods hand back a new item that belongs to the caller, so each one goes
        // straight into a unique_ptr.
        std::unique_ptr<PatternItem> reversed(item.reversed());
        std::unique_ptr<PatternItem> twice(reversed->reversed());
        auto *back = static_cast<ArcItem *>(twice.get());
        QCOMPARE(back->startAngle(), 30.0);
        QCOMPARE(back->endAngle(), 200.0);
        QVERIFY(!back->isCounterclockwise());
        QList<Coordinate> forward = item.points(), backward = reversed->points(0);
        QCOMPARE(backward.size(), forward.size());
        // Point i has to meet the i-th from the other end, so the steps must divide the arc alike
        // from both sides.
        for (int i = 0; i < forward.size(); ++i)
            QVERIFY(near(forward[i], backward[backward.size() - 1 - i]));

        std::unique_ptr<PatternItem> scaled(item.scaled(2));
        auto *big = static_cast<ArcItem *>(scaled.get());
        // The factor applies to the centre's position and height too, not just to the radius;
        // angles stay as they are.
        QCOMPARE(big->center(), Coordinate(20, 40, 6));
        QCOMPARE(big->radius(), 1000.0);
        QCOMPARE(big->startAngle(), 30.0);

        std::unique_ptr<PatternItem> rotated(item.transformed(QTransform().rotate(90)));
        auto *turned = static_cast<ArcItem *>(rotated.get());
        // A quarter turn takes (x, y) to (-y, x), so (10, 20) becomes (-20, 10). The transform has
        // two dimensions, and the centre's z comes out as 0 and not 3.
        QVERIFY(near(turned->center(), Coordinate(-20, 10, 0)));
        // Only the centre goes through the transform; the angles and the radius are carried over
        // unchanged.
        QCOMPARE(turned->startAngle(), 30.0);
        QCOMPARE(turned->radius(), 500.0);
    }

    void printsItsTessellation()
    {
        const ArcItem item = arc(0, 90, 1000, false);
        RecordingPrinter printer;
        item.print(&printer);
        // The same quarter as in the tessellation table: 28 points become one move to the first
        // and 27 lines. The total leaves no room for an activate call.
        QCOMPARE(printer.calls.size(), 28);
        QVERIFY(printer.calls.first().startsWith(QLatin1String("move ")));
        QCOMPARE(printer.calls.filter(QRegularExpression("^line ")).size(), 27);
        QCOMPARE(item.painterPath().elementCount(), 28);
    }
};

VELLACOR_TEST_MAIN(TestArcItem)
#include "tst_arcitem.moc"
