// The graph widget and its parts: axis ranges and ticks, the plot mapping with its label
// widths kept from the first paint, messages, series drawn through size()/point() (so the
// sample ring decides what is drawn), and the grid switched off by a negative minor count.

#include "graphaxis.h"
#include "graphseries.h"
#include "graphwidget.h"
#include "sampleseries.h"
#include "testenvironment.h"

#include <QImage>

namespace {
// Counts how often the widget asks for points.
class CountingSeries : public GraphSeries
{
public:
    using GraphSeries::GraphSeries;
    // Forwards to the base class, so what is drawn stays the same and only the number of requests
    // is recorded.
    QPointF point(int index) const override
    {
        ++asked;
        return GraphSeries::point(index);
    }
    // Mutable because point() is const, and the widget reads its series through that.
    mutable int asked = 0;
};

// Painting into a pixmap runs a full paint without showing the window. It also changes the widget,
// since the first paint fixes the label widths.
QImage render(GraphWidget &graph)
{
    return graph.grab().toImage();
}
} // namespace

// The graph works on pointers to axes and series that live in the test function, so a later change
// to an axis shows at the next render(). Most tests render once or more and then check either the
// mapping or what was asked for and painted.
class TestGraphWidget : public QObject
{
    Q_OBJECT
private slots:
    void axisRanges_data();
    void axisRanges();
    void majorTicks_data();
    void majorTicks();
    void mappingAndCachedLabelWidths();
    void degenerateAxesAndBadPoints();
    void messages();
    void seriesDrawnPerEntry();
    void negativeMinorTicksDrawNoGrid_data();
    void negativeMinorTicksDrawNoGrid();
    void sampleRing();
};

void TestGraphWidget::axisRanges_data()
{
    QTest::addColumn<bool>("ticksOnly");
    QTest::addColumn<double>("step");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<double>("expectedStep");
    QTest::newRow("range, given step") << false << 50.0 << 0.0 << 200.0 << 50.0;
    // A negative step asks for a tenth of the range: (200 - 0) / 10 = 20.
    QTest::newRow("range, negative step gives tenths") << false << -1.0 << 0.0 << 200.0 << 20.0;
    // Setting ticks alone leaves the view at the 0 to 100 of a fresh axis.
    QTest::newRow("ticks keep the view range") << true << 0.1 << 0.0 << 100.0 << 0.1;
}

void TestGraphWidget::axisRanges()
{
    QFETCH(bool, ticksOnly);
    QFETCH(double, step);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(double, expectedStep);
    GraphAxis axis;
    if (ticksOnly)
        axis.setTicks(0, 1, step);
    else
        axis.setRange(0, 200, step);
    QCOMPARE(axis.minimum(), minimum);
    QCOMPARE(axis.maximum(), maximum);
    QCOMPARE(axis.first(), 0.0);
    // setRange() moves the ticks along with the view, so they end at 200; setTicks() moves only
    // the ticks.
    QCOMPARE(axis.last(), ticksOnly ? 1.0 : 200.0);
    QCOMPARE(axis.step(), expectedStep);
}

void TestGraphWidget::majorTicks_data()
{
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("lastTick");
    // Ten steps and the first tick make 11. As 0.1 has no exact binary form, the count must not
    // lose the tick at 1.0 to rounding.
    QTest::newRow("0 to 1 by 0.1 keeps the last tick") << 0.0 << 1.0 << 0.1 << 11 << 1.0;
    QTest::newRow("200 to 600 by 100") << 200.0 << 600.0 << 100.0 << 5 << 600.0;
    // The first tick is there even when the next one, at 10, lies outside the range.
    QTest::newRow("step beyond the range") << 0.0 << 5.0 << 10.0 << 1 << 0.0;
    QTest::newRow("zero step: no ticks, no endless loop") << 0.0 << 1.0 << 0.0 << 0 << 0.0;
}

void TestGraphWidget::majorTicks()
{
    QFETCH(double, first);
    QFETCH(double, last);
    QFETCH(double, step);
    QFETCH(int, count);
    QFETCH(double, lastTick);
    GraphAxis axis;
    axis.setTicks(first, last, step);
    const QVector<double> ticks = axis.majorTicks();
    QCOMPARE(ticks.size(), count);
    // The 1 is added because qFuzzyCompare compares relatively and is of no use when a value is 0,
    // as in the row whose only tick is 0. The check on count keeps last() from being called on an
    // empty list.
    if (count > 0)
        QVERIFY(qFuzzyCompare(1 + ticks.last(), 1 + lastTick));
}

void TestGraphWidget::mappingAndCachedLabelWidths()
{
    GraphWidget graph;
    GraphAxis x, y;
    x.setRange(0, 200, 50);
    y.setRange(-0.005, 1.1, 0.1);
    // Has to come after setRange(), which would set the ticks too. The view now reaches slightly
    // beyond the labelled 0 to 1.
    y.setTicks(0, 1, 0.1);
    graph.setXAxis(&x);
    graph.setYAxis(&y);
    graph.resize(graph.sizeHint());
    QCOMPARE(graph.sizeHint(), QSize(640, 480));
    // Nothing has been measured before the first paint.
    QCOMPARE(graph.xLabelWidth(), 0);
    render(graph);

    // The expected sizes are derived from the widget's own font, so the test does not depend on
    // the fonts of the machine.
    const QFontMetrics metrics(graph.font());
    QCOMPARE(graph.xLabelWidth(), metrics.horizontalAdvance(QStringLiteral("200.0")));
    QCOMPARE(graph.yLabelWidth(), metrics.horizontalAdvance(QStringLiteral("0.0")));
    QCOMPARE(graph.labelText(1234.56), QStringLiteral("1234.6")); // no group separator

    const int fh = metrics.height();
    const QRect area = graph.plotArea();
    // With a font height of 16, for example, the plot starts at y = 12 and is 480 - 8 - 32 - 8 =
    // 432 high, which leaves 36 pixels below it.
    QCOMPARE(area.left(), fh + 12 + graph.yLabelWidth());
    QCOMPARE(area.top(), fh / 2 + 4);
    QCOMPARE(area.width(), 640 - graph.xLabelWidth() / 2 - area.left() - 4);
    QCOMPARE(area.height(), 480 - fh / 2 - 2 * fh - 8);

    QPointF p;
    QVERIFY(graph.mapToPlot(QPointF(0, -0.005), &p));
    // Pixel y grows downwards, so the smallest value lands at the bottom. top + height is used
    // because QRect::bottom() is one less.
    QCOMPARE(p, QPointF(area.left(), area.top() + area.height()));
    QVERIFY(graph.mapToPlot(QPointF(200, 1.1), &p));
    QCOMPARE(p, QPointF(area.left() + area.width(), area.top()));

    // Wider labels later do not move the plot.
    const QRect before = graph.plotArea();
    y.setRange(0, 100000, 10000);
    render(graph);
    // Labels up to 100000 need more room, but the width from the first paint stays in force.
    QCOMPARE(graph.yLabelWidth(), metrics.horizontalAdvance(QStringLiteral("0.0")));
    QCOMPARE(graph.plotArea(), before);
}

void TestGraphWidget::degenerateAxesAndBadPoints()
{
    GraphWidget graph;
    graph.resize(200, 150);
    GraphSeries series(GraphSeries::Line);
    // The second and third points cannot be placed, being NaN and infinite; painting has to cope
    // with them between two good ones.
    series.setPoints({QPointF(0, 1), QPointF(qQNaN(), 2), QPointF(3, qInf()), QPointF(4, 5)});
    graph.addSeries(&series);
    // No axes at all, then an axis with equal ends: nothing can be mapped, nothing breaks.
    render(graph);
    GraphAxis x, y;
    // Equal ends give a range of 0, by which the mapping would have to divide.
    x.setRange(5, 5, 1);
    y.setRange(0, 10, 1);
    graph.setXAxis(&x);
    graph.setYAxis(&y);
    QPointF p;
    QVERIFY(!graph.mapToPlot(QPointF(1, 1), &p));
    render(graph);
    x.setRange(0, 10, 1);
    QVERIFY(graph.mapToPlot(QPointF(1, 1), &p));
    render(graph);
}

void TestGraphWidget::messages()
{
    GraphWidget graph;
    QVERIFY(!graph.hasMessage());
    graph.setMessage(QStringLiteral("Humidity Sensor Not Found"));
    QCOMPARE(graph.message(), QStringLiteral("Humidity Sensor Not Found"));
    graph.setMessage(QString(""));
    // Whether there is a message is a state of its own and does not follow from the text being
    // filled.
    QVERIFY(graph.hasMessage());
    QVERIFY(graph.message().isEmpty());
    graph.setMessage(QString());
    QVERIFY2(graph.hasMessage(), "only clearMessage removes a message");
    graph.clearMessage();
    QVERIFY(!graph.hasMessage());
}

void TestGraphWidget::seriesDrawnPerEntry()
{
    GraphWidget graph;
    GraphAxis x, y;
    x.setRange(0, 10, 1);
    y.setRange(0, 10, 1);
    graph.setXAxis(&x);
    graph.setYAxis(&y);
    graph.resize(300, 200);
    CountingSeries line(GraphSeries::Line);
    line.setPoints({QPointF(1, 1), QPointF(2, 2), QPointF(3, 3)});
    CountingSeries markers(GraphSeries::Markers);
    markers.setPoints({QPointF(4, 4)});
    CountingSeries hidden(7); // a style that draws nothing
    hidden.setPoints({QPointF(5, 5)});
    graph.addSeries(&line);
    // Added twice on purpose: the graph keeps both entries and draws each.
    graph.addSeries(&line);
    graph.addSeries(&markers);
    graph.addSeries(&hidden);
    render(graph);
    // Three points for each of the two entries in a single paint. A second render() before this
    // check would double the number.
    QCOMPARE(line.asked, 6);
    QCOMPARE(markers.asked, 1);
    QCOMPARE(hidden.asked, 0);
    QCOMPARE(graph.series().size(), 4);
}

void TestGraphWidget::negativeMinorTicksDrawNoGrid_data()
{
    QTest::addColumn<int>("minorTicks");
    QTest::addColumn<bool>("gridDrawn");
    QTest::newRow("minor 2") << 2 << true;
    QTest::newRow("minor 0: majors only") << 0 << true;
    QTest::newRow("minor -1: labels only") << -1 << false;
}

void TestGraphWidget::negativeMinorTicksDrawNoGrid()
{
    QFETCH(int, minorTicks);
    QFETCH(bool, gridDrawn);
    GraphWidget graph;
    GraphAxis x, y;
    x.setRange(0, 10, 5);
    x.setMinorTicks(minorTicks);
    y.setRange(0, 10, 5);
    // Without horizontal grid lines, only a line of the x axis can colour the pixel examined
    // below.
    y.setMinorTicks(-1);
    graph.setXAxis(&x);
    graph.setYAxis(&y);
    graph.resize(300, 200);
    // This first paint fixes the label widths and with them the plot area; only then does the
    // mapped position agree with the image taken afterwards.
    render(graph);
    QPointF p;
    // x = 5 is a major tick, so its line is there even with no minor ones; y = 2.5 lies between
    // the y ticks at 0 and 5.
    QVERIFY(graph.mapToPlot(QPointF(5, 2.5), &p));
    const QImage image = render(graph);
    const QColor background = graph.palette().color(QPalette::Window);
    // The line is antialiased over the pixels next to its position.
    bool drawn = false;
    for (int dx = -1; dx <= 1; ++dx)
        drawn = drawn || image.pixelColor(int(p.x()) + dx, int(p.y())) != background;
    QCOMPARE(drawn, gridDrawn);
}

void TestGraphWidget::sampleRing()
{
    SampleSeries ring;
    QCOMPARE(ring.size(), 0);
    for (int i = 1; i <= 150; ++i)
        ring.addSample(i);
    // Below its capacity of 200 the ring simply grows, and index equals sample order.
    QCOMPARE(ring.size(), 150);
    QCOMPARE(ring.point(0), QPointF(0, 1));
    QCOMPARE(ring.point(149), QPointF(149, 150));
    for (int i = 151; i <= 250; ++i)
        ring.addSample(i);
    // After 250 samples: samples 51 to 250, the oldest at x = 0.
    QCOMPARE(ring.size(), 200);
    QCOMPARE(ring.point(0), QPointF(0, 51));
    QCOMPARE(ring.point(199), QPointF(199, 250));
    // The slot written next, 250 - 200 = 50. It holds the oldest sample, the one point(0) returns.
    QCOMPARE(ring.head(), 50);
    ring.clear();
    QCOMPARE(ring.size(), 0);
    ring.addSample(7);
    // After clear() the numbering starts at x = 0 again, with nothing left of the earlier samples.
    QCOMPARE(ring.point(0), QPointF(0, 7));
}

VELLACOR_TEST_MAIN(TestGraphWidget)
#include "tst_graphwidget.moc"
