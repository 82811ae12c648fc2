// The pattern viewer: which colour each item takes from its layer and flags, the Control-click
// that moves the origin, the overlay path's lifetime and the patterns it must survive; its
// picture of every item kind against a plain drawing of the same items, and what a resize shows
// at once and after.

#include "mainwindow.h"
#include "patternitem.h"
#include "patternviewer.h"
#include "projviewsfixture.h"
#include "runningprogress.h"
#include "solutionlayer.h"

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {
// Two points 1000 um apart with a feature width of 200: the canvas is 1200 um square, so in a
// 220 x 220 viewer (200 px inside the 10 px margins) the scale is 1/6, the point (0, 0) is a dot
// of radius 16.7 px centred at (26.7, 26.7) and the point (1000, 1000) one centred at
// (193.3, 193.3).
QString twoPoints()
{
    return QStringLiteral("<featurewidth>200</featurewidth>") + ProjViewsFixture::layer("A") +
           ProjViewsFixture::point("A", 0, 0) + ProjViewsFixture::point("A", 1000, 1000);
}

QColor blend(const QColor &over, const QColor &under, double opacity)
{
    return QColor::fromRgbF(over.redF() * opacity + under.redF() * (1 - opacity),
                            over.greenF() * opacity + under.greenF() * (1 - opacity),
                            over.blueF() * opacity + under.blueF() * (1 - opacity));
}

bool near(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
           std::abs(a.blue() - b.blue()) <= 3;
}

// Every kind of item in two layers over an extent of (0, 0) to (4000, 3000) um with a feature
// width of 200: points at two corners, a line, an arc of 270 degrees, a horizontal and a vertical
// fill, a filled L-shaped polygon and two polygons that the test makes outlines (an open zigzag
// and a closed triangle). The vertical fill lies across the line, so the order of drawing shows.
QString mixedItems()
{
    auto polygon = [](const char *layer, const QVector<QPointF> &vertices) {
        QString text = QStringLiteral("<polygon><solution>%1</solution>").arg(QLatin1String(layer));
        for (const QPointF &v : vertices)
            text += QStringLiteral("<vertex>(%1,%2)</vertex>").arg(v.x()).arg(v.y());
        return text + QStringLiteral("</polygon>");
    };
    return QStringLiteral("<featurewidth>200</featurewidth>") + ProjViewsFixture::layer("A") +
           ProjViewsFixture::layer("B") + ProjViewsFixture::point("A", 0, 0) +
           ProjViewsFixture::point("B", 4000, 3000) +
           QStringLiteral("<line><solution>A</solution><x>500</x><y>500</y><x2>1500</x2><y2>900</y2></line>"
                          "<arc><solution>B</solution><x>2800</x><y>800</y><radius>500</radius>"
                          "<startangle>0</startangle><endangle>270</endangle></arc>"
                          "<horizfill><solution>A</solution><x>300</x><y>1600</y><x2>1300</x2>"
                          "<y2>2400</y2></horizfill>"
                          "<vertfill><solution>B</solution><x>900</x><y>200</y><x2>1200</x2>"
                          "<y2>1200</y2></vertfill>") +
           polygon("A",
                   {{1800, 1600}, {3000, 1600}, {3000, 2000}, {2200, 2000}, {2200, 2800}, {1800, 2800}}) +
           polygon("B", {{3300, 1600}, {3900, 1900}, {3300, 2200}, {3900, 2500}, {3300, 2800}}) +
           polygon("B", {{200, 2700}, {1200, 2700}, {700, 2950}});
}

// Items far smaller than a pixel, as a large pattern shows them whole: a grid of 30 x 20 points
// 100 um apart, and five lines and an arc, all 4 um wide; the extent is (0, 0) to (2900, 1900).
QString fineItems()
{
    QString items = QStringLiteral("<featurewidth>4</featurewidth>") + ProjViewsFixture::layer("A");
    for (int i = 0; i < 600; ++i)
        items += ProjViewsFixture::point("A", i % 30 * 100, i / 30 * 100);
    for (int i = 0; i < 5; ++i)
        items +=
            QStringLiteral("<line><solution>A</solution><x>50</x><y>%1</y><x2>2850</x2><y2>%2</y2></line>")
                .arg(i * 400 + 50)
                .arg(i * 300 + 150);
    return items + QStringLiteral("<arc><solution>A</solution><x>1450</x><y>950</y><radius>700</radius>"
                                  "<startangle>0</startangle><endangle>300</endangle></arc>");
}

// Items of the mixed pattern, in file order.
enum MixedItem { CornerPoint, FarPoint, Line, Arc, HorizFill, VertFill, LShape, Zigzag, Triangle };

PatternItem *mixedItem(Pattern *pattern, MixedItem which)
{
    // Layer A holds the corner point, the line, the horizontal fill and the L; B the rest.
    static const int layerOf[] = {0, 1, 0, 1, 0, 1, 0, 1, 1};
    static const int indexIn[] = {0, 0, 1, 1, 2, 2, 3, 3, 4};
    return pattern->layers().at(layerOf[which])->items().at(indexIn[which]);
}

Pattern *addMixedPattern(ProjViewsFixture &fixture)
{
    Pattern *pattern = fixture.addPattern(QStringLiteral("mixed.pattern"), mixedItems());
    pattern->layers().at(0)->setColor(QColor(200, 40, 40));
    pattern->layers().at(1)->setColor(QColor(40, 150, 60));
    mixedItem(pattern, Zigzag)->setProperty(QStringLiteral("filled"), false);
    mixedItem(pattern, Zigzag)->setProperty(QStringLiteral("closed"), false);
    mixedItem(pattern, Triangle)->setProperty(QStringLiteral("filled"), false);
    return pattern;
}

// An item whose path has curves and two subpaths, as no kind of item gives today: the viewer
// draws whatever path an item hands it. Inside the mixed pattern's extent, clear of its items.
class CurveItem : public PatternItem
{
public:
    explicit CurveItem(bool filled)
        : m_filled(filled)
    {
    }
    PatternItem *clone() const override { return new CurveItem(m_filled); }
    bool isValid() const override { return true; }
    double featureHeight() const override { return 0; }
    Coordinate startPoint() const override { return Coordinate(2400, 2350, 0); }
    Coordinate endPoint() const override { return Coordinate(); }
    double velocity() const override { return 0; }
    double acceleration() const override { return 0; }
    bool surfaceSensing() const override { return false; }
    BoundingBox boundingBox() const override
    {
        BoundingBox box;
        box.unite(Coordinate(2400, 2200, 0));
        box.unite(Coordinate(3100, 2900, 0));
        return box;
    }
    PatternItem *reversed() const override { return clone(); }
    PatternItem *scaled(double) const override { return clone(); }
    PatternItem *transformed(const QTransform &) const override { return clone(); }
    bool isFilled() const override { return m_filled; }
    QPainterPath painterPath() const override
    {
        QPainterPath path;
        if (m_filled) {
            path.addEllipse(QRectF(2400, 2200, 500, 300));
            path.addRect(QRectF(2500, 2250, 200, 100)); // a hole, by the odd-even rule
        } else {
            path.moveTo(2500, 2700);
            path.cubicTo(2700, 2500, 2900, 2900, 3100, 2700);
            path.moveTo(2500, 2850);
            path.lineTo(3100, 2850);
        }
        return path;
    }

private:
    bool m_filled;
};

// Where the pattern must be drawn: its canvas (the extent and one feature width more) fitted into
// the widget less 10 px on every side, at one scale for both axes, and centred.
QTransform expectedView(const QRectF &extent, double featureWidth, const QSize &size)
{
    const double w = size.width() - 20, h = size.height() - 20;
    const double cw = extent.width() + featureWidth, ch = extent.height() + featureWidth;
    const double s = std::min(w / cw, h / ch);
    QTransform t;
    t.translate(10 + (w - s * cw) / 2, 10 + (h - s * ch) / 2);
    t.scale(s, s);
    t.translate(-extent.left(), -extent.top());
    return t;
}

// The pattern drawn plainly, as the viewer must show it: the canvas, then every item of every
// enabled layer in order, its path filled or stroked into a band of the feature width with round
// caps and joins, in the colour and at the opacity its flags give, and the origin cross.
QImage referenceDrawing(const PatternViewer &viewer, Pattern *pattern, const QRectF &extent,
                        const QSize &size)
{
    const double d = pattern->featureWidth();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(viewer.palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(expectedView(extent, d, size));
    painter.fillRect(QRectF(extent.left(), extent.top(), extent.width() + d, extent.height() + d),
                     viewer.canvasColor());
    painter.translate(d / 2, d / 2);
    QPainterPathStroker stroker;
    stroker.setWidth(d);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    for (SolutionLayer *layer : pattern->layers()) {
        if (!layer->isEnabled())
            continue;
        for (PatternItem *item : layer->items()) {
            const int flags = item->flags();
            const int status = flags & (ItemFlag::Printing | ItemFlag::Done | ItemFlag::Curing);
            QColor colour = layer->color();
            if (flags & ItemFlag::Selected)
                colour = viewer.selectionColor();
            else if ((flags & ItemFlag::Done) && (flags & ItemFlag::Curing))
                colour = viewer.curedColor();
            else if (status)
                colour = viewer.statusColor();
            else if (!(flags & ItemFlag::Enabled))
                continue;
            painter.setOpacity(flags & ItemFlag::Enabled ? 1.0 : 0.33);
            const QPainterPath path = item->painterPath();
            painter.fillPath(item->isFilled() ? path : stroker.createStroke(path), colour);
        }
    }
    // The origin cross, 10 px each way, on whole pixels.
    if (!pattern->origin().isSet())
        return image;
    painter.resetTransform();
    painter.setOpacity(1);
    const QPointF o = expectedView(extent, d, size).map(QPointF(pattern->origin().x, pattern->origin().y));
    const int ox = int(o.x()), oy = int(o.y());
    painter.setPen(QPen(Qt::red, 1));
    painter.drawLine(ox, oy - 10, ox, oy + 10);
    painter.drawLine(ox - 10, oy, ox + 10, oy);
    return image;
}

// Pixels whose colours differ by more than a threshold in some channel, and the mean difference.
struct Difference
{
    int pixels = 0;
    double mean = 0;
};

Difference compare(const QImage &a, const QImage &b, int threshold)
{
    Difference result;
    if (a.size() != b.size()) {
        result.pixels = std::numeric_limits<int>::max();
        return result;
    }
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            const int diff =
                std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                          std::abs(qBlue(p[col]) - qBlue(q[col]))});
            sum += diff;
            if (diff > threshold)
                ++result.pixels;
        }
    }
    result.mean = sum / (x.width() * x.height());
    return result;
}

// Antialiased edges may differ by some levels where curves are flattened differently; an item
// missing, moved by a pixel or drawn with other caps or joins differs on hundreds of pixels.
bool alike(const Difference &d)
{
    return d.pixels <= 20 && d.mean < 0.5;
}

QByteArray describe(const Difference &d)
{
    return QByteArray::number(d.pixels) + " pixels differ, mean " + QByteArray::number(d.mean, 'f', 3);
}
} // namespace

class TestPatternViewer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void itemColours_data();
    void itemColours();
    void disabledLayerNotDrawn();
    void controlClickMovesOrigin_data();
    void controlClickMovesOrigin();
    void nothingToShow_data();
    void nothingToShow();
    void deletedPattern();
    void pathClearedOnlyByAnotherPattern();
    void oneScaleForBothAxes();
    void changesAfterTheFirstPaintShow();
    void manyChangesAtOnceShow();
    void pictureMatchesPlainDrawing_data();
    void pictureMatchesPlainDrawing();
    void resizeShowsScaledPictureThenExact();

private:
    void click(Qt::KeyboardModifiers modifiers, const QPoint &pos);

    std::unique_ptr<ProjViewsFixture> m_fixture;
    std::unique_ptr<PatternViewer> m_viewer;
};

void TestPatternViewer::init()
{
    m_fixture = std::make_unique<ProjViewsFixture>(false);
    m_viewer = std::make_unique<PatternViewer>();
    m_viewer->resize(220, 220);
}

void TestPatternViewer::cleanup()
{
    m_viewer.reset();
    m_fixture.reset();
}

void TestPatternViewer::click(Qt::KeyboardModifiers modifiers, const QPoint &pos)
{
    QTest::mouseClick(m_viewer.get(), Qt::LeftButton, modifiers, pos);
}

void TestPatternViewer::itemColours_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("colour"); // layer, selection, status, cured, none
    QTest::addColumn<double>("opacity");

    QTest::newRow("enabled") << int(ItemFlag::Enabled) << "layer" << 1.0;
    QTest::newRow("disabled") << 0 << "none" << 0.0;
    QTest::newRow("disabled selected") << int(ItemFlag::Selected) << "selection" << 0.33;
    QTest::newRow("disabled printing") << int(ItemFlag::Printing) << "status" << 0.33;
    QTest::newRow("selected over status")
        << (ItemFlag::Enabled | ItemFlag::Selected | ItemFlag::Done) << "selection" << 1.0;
    QTest::newRow("printing") << (ItemFlag::Enabled | ItemFlag::Printing) << "status" << 1.0;
    QTest::newRow("done") << (ItemFlag::Enabled | ItemFlag::Done) << "status" << 1.0;
    QTest::newRow("curing") << (ItemFlag::Enabled | ItemFlag::Curing) << "status" << 1.0;
    QTest::newRow("done and curing") << (ItemFlag::Enabled | ItemFlag::Done | ItemFlag::Curing) << "cured"
                                     << 1.0;
}

void TestPatternViewer::itemColours()
{
    QFETCH(int, flags);
    QFETCH(QString, colour);
    QFETCH(double, opacity);

    Pattern *pattern = m_fixture->addPattern(QStringLiteral("two.pattern"), twoPoints());
    SolutionLayer *layer = pattern->layers().first();
    layer->setColor(QColor(200, 40, 40));
    layer->items().first()->setFlags(flags);
    m_viewer->setPattern(pattern);

    const QImage image = m_viewer->grab().toImage();
    const QColor canvas = m_viewer->canvasColor();
    QColor expected = canvas;
    if (colour == QLatin1String("layer"))
        expected = layer->color();
    else if (colour == QLatin1String("selection"))
        expected = m_viewer->selectionColor();
    else if (colour == QLatin1String("status"))
        expected = m_viewer->statusColor();
    else if (colour == QLatin1String("cured"))
        expected = m_viewer->curedColor();
    expected = blend(expected, canvas, opacity);
    const QColor seen = image.pixelColor(27, 27);
    QVERIFY2(near(seen, expected),
             qPrintable(QStringLiteral("%1 instead of %2").arg(seen.name(), expected.name())));
    // The other point keeps its layer colour.
    QVERIFY(near(image.pixelColor(193, 193), layer->color()));
}

void TestPatternViewer::disabledLayerNotDrawn()
{
    Pattern *pattern = m_fixture->addPattern(QStringLiteral("two.pattern"), twoPoints());
    SolutionLayer *layer = pattern->layers().first();
    layer->setColor(QColor(200, 40, 40));
    layer->items().first()->setFlags(ItemFlag::Enabled | ItemFlag::Selected);
    layer->setEnabled(false);
    m_viewer->setPattern(pattern);
    const QImage image = m_viewer->grab().toImage();
    QVERIFY(near(image.pixelColor(27, 27), m_viewer->canvasColor()));
    QVERIFY(near(image.pixelColor(193, 193), m_viewer->canvasColor()));
}

void TestPatternViewer::controlClickMovesOrigin_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<bool>("moves");
    QTest::addColumn<Coordinate>("origin");

    QTest::newRow("minimum corner") << int(Qt::ControlModifier) << QPoint(10, 10) << true
                                    << Coordinate(0, 0, 0);
    // (115 - 10) * 6 = 630, (63 - 10) * 6 = 318.
    QTest::newRow("inside") << int(Qt::ControlModifier) << QPoint(115, 63) << true << Coordinate(630, 318, 0);
    QTest::newRow("plain click") << int(Qt::NoModifier) << QPoint(10, 10) << false << Coordinate();
    QTest::newRow("control shift") << int(Qt::ControlModifier | Qt::ShiftModifier) << QPoint(10, 10) << false
                                   << Coordinate();
    QTest::newRow("control alt") << int(Qt::ControlModifier | Qt::AltModifier) << QPoint(10, 10) << false
                                 << Coordinate();
}

void TestPatternViewer::controlClickMovesOrigin()
{
    QFETCH(int, modifiers);
    QFETCH(QPoint, pos);
    QFETCH(bool, moves);
    QFETCH(Coordinate, origin);

    Pattern *pattern = m_fixture->addPattern(QStringLiteral("two.pattern"), twoPoints());
    m_viewer->setPattern(pattern);
    const Coordinate before = pattern->origin();
    click(Qt::KeyboardModifiers(modifiers), pos);
    if (!moves) {
        QCOMPARE(ProjViewsFixture::stack()->count(), 0);
        QCOMPARE(pattern->origin(), before);
        return;
    }
    QCOMPARE(ProjViewsFixture::stack()->count(), 1);
    QCOMPARE(pattern->origin(), origin);
    ProjViewsFixture::stack()->undo();
    QCOMPARE(pattern->origin(), before);
}

void TestPatternViewer::nothingToShow_data()
{
    QTest::addColumn<QString>("children");
    QTest::newRow("no pattern") << QString();
    QTest::newRow("no items") << ProjViewsFixture::layer("A");
    // One point has no width and no height, hence no scale.
    QTest::newRow("single point") << QString(ProjViewsFixture::layer("A") +
                                             ProjViewsFixture::point("A", 5, 5));
}

void TestPatternViewer::nothingToShow()
{
    QFETCH(QString, children);
    if (!children.isNull())
        m_viewer->setPattern(m_fixture->addPattern(QStringLiteral("p.pattern"), children));
    QTransform transform;
    QVERIFY(!m_viewer->viewTransform(&transform));
    const QImage image = m_viewer->grab().toImage();
    QCOMPARE(image.pixelColor(110, 110), m_viewer->palette().color(QPalette::Window));
    click(Qt::ControlModifier, QPoint(100, 100));
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);
}

void TestPatternViewer::deletedPattern()
{
    Pattern *pattern = m_fixture->addPattern(QStringLiteral("two.pattern"), twoPoints());
    m_viewer->setPattern(pattern);
    m_fixture->project->removePattern(pattern);
    QVERIFY(!m_viewer->pattern());
    m_viewer->grab();
    click(Qt::ControlModifier, QPoint(10, 10));
    QCOMPARE(ProjViewsFixture::stack()->count(), 0);
}

void TestPatternViewer::pathClearedOnlyByAnotherPattern()
{
    Pattern *first = m_fixture->addPattern(QStringLiteral("one.pattern"), twoPoints());
    Pattern *second = m_fixture->addPattern(QStringLiteral("two.pattern"), twoPoints());
    m_viewer->setPattern(first);
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(1000, 0);
    m_viewer->setPath(path);
    m_viewer->setPattern(first);
    QCOMPARE(m_viewer->path(), path);
    // The overlay is drawn in the path colour between the two points.
    QVERIFY(near(m_viewer->grab().toImage().pixelColor(110, 27), m_viewer->pathColor()));
    m_viewer->setPattern(second);
    QVERIFY(m_viewer->path().isEmpty());
}

void TestPatternViewer::oneScaleForBothAxes()
{
    Pattern *pattern = m_fixture->addPattern(QStringLiteral("two.pattern"), twoPoints());
    m_viewer->setPattern(pattern);
    // The canvas's centre (600, 600) lands in the middle of the widget, at one scale for both
    // axes, whatever the widget's shape.
    m_viewer->resize(620, 220);
    QTransform transform;
    QVERIFY(m_viewer->viewTransform(&transform));
    QCOMPARE(transform.m11(), 1.0 / 6);
    QCOMPARE(transform.m22(), 1.0 / 6);
    QCOMPARE(transform.map(QPointF(600, 600)), QPointF(310, 110));
    m_viewer->resize(220, 620);
    QVERIFY(m_viewer->viewTransform(&transform));
    QCOMPARE(transform.m11(), transform.m22());
    QCOMPARE(transform.map(QPointF(600, 600)), QPointF(110, 310));
    // Twice the size, twice the scale: the drawing grows with the space it has.
    m_viewer->resize(420, 820);
    QVERIFY(m_viewer->viewTransform(&transform));
    QCOMPARE(transform.m11(), 2.0 / 6);
    // The point (1000, 1000) drawn at 10 + 1100 / 3 across and 210 + 1100 / 3 down.
    QVERIFY(near(m_viewer->grab().toImage().pixelColor(377, 577), pattern->layers().first()->color()));
}

void TestPatternViewer::changesAfterTheFirstPaintShow()
{
    // The viewer keeps a picture of the items: every later change must still reach the screen,
    // an item's own flags as well as a layer's colour or visibility.
    Pattern *pattern = m_fixture->addPattern(QStringLiteral("two.pattern"), twoPoints());
    SolutionLayer *layer = pattern->layers().first();
    layer->setColor(QColor(200, 40, 40));
    m_viewer->setPattern(pattern);
    QVERIFY(near(m_viewer->grab().toImage().pixelColor(27, 27), layer->color()));

    layer->items().first()->setFlags(ItemFlag::Enabled | ItemFlag::Printing);
    QImage image = m_viewer->grab().toImage();
    QVERIFY(near(image.pixelColor(27, 27), m_viewer->statusColor()));
    QVERIFY(near(image.pixelColor(193, 193), layer->color()));

    layer->items().first()->setFlags(0);
    QVERIFY(near(m_viewer->grab().toImage().pixelColor(27, 27), m_viewer->canvasColor()));

    layer->setColor(QColor(40, 200, 40));
    QVERIFY(near(m_viewer->grab().toImage().pixelColor(193, 193), QColor(40, 200, 40)));
    layer->setEnabled(false);
    QVERIFY(near(m_viewer->grab().toImage().pixelColor(193, 193), m_viewer->canvasColor()));
}

void TestPatternViewer::manyChangesAtOnceShow()
{
    // More items change than the viewer patches one by one (a whole layer selected): every one
    // of them shows. 12 x 12 points 100 um apart and 20 um wide: in the 220 x 220 viewer each is
    // a dot 3.6 px across.
    QString items = QStringLiteral("<featurewidth>20</featurewidth>") + ProjViewsFixture::layer("A");
    for (int i = 0; i < 144; ++i)
        items += ProjViewsFixture::point("A", i % 12 * 100, i / 12 * 100);
    Pattern *pattern = m_fixture->addPattern(QStringLiteral("grid.pattern"), items);
    m_viewer->setPattern(pattern);
    m_viewer->grab();
    for (PatternItem *item : pattern->layers().first()->items())
        item->setFlag(ItemFlag::Selected, true);
    const QImage image = m_viewer->grab().toImage();
    const QTransform view = expectedView(QRectF(0, 0, 1100, 1100), 20, m_viewer->size());
    for (int i = 0; i < 144; ++i) {
        const QPointF centre = view.map(QPointF(i % 12 * 100 + 10, i / 12 * 100 + 10));
        const QPoint at(int(centre.x()), int(centre.y()));
        QVERIFY2(near(image.pixelColor(at), m_viewer->selectionColor()), qPrintable(QString::number(i)));
    }
}

void TestPatternViewer::pictureMatchesPlainDrawing_data()
{
    QTest::addColumn<bool>("fine");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("withStates");
    QTest::addColumn<bool>("withCurves");
    QTest::newRow("plain") << false << QSize(430, 330) << false << false;
    // Selected, printing, cured, disabled and faded items; a height with bands of uneven rows.
    QTest::newRow("states") << false << QSize(430, 331) << true << false;
    QTest::newRow("large, curves") << false << QSize(1300, 1000) << true << true;
    // Bands and dots half a pixel wide.
    QTest::newRow("under a pixel") << true << QSize(430, 330) << false << false;
}

void TestPatternViewer::pictureMatchesPlainDrawing()
{
    QFETCH(bool, fine);
    QFETCH(QSize, size);
    QFETCH(bool, withStates);
    QFETCH(bool, withCurves);

    Pattern *pattern = fine ? m_fixture->addPattern(QStringLiteral("fine.pattern"), fineItems())
                            : addMixedPattern(*m_fixture);
    const QRectF extent = fine ? QRectF(0, 0, 2900, 1900) : QRectF(0, 0, 4000, 3000);
    pattern->layers().at(0)->setColor(QColor(200, 40, 40));
    if (withCurves) {
        pattern->layers().at(0)->addItem(new CurveItem(true));
        pattern->layers().at(1)->addItem(new CurveItem(false));
    }
    if (withStates) {
        mixedItem(pattern, Arc)->setFlags(ItemFlag::Enabled | ItemFlag::Done | ItemFlag::Curing);
        mixedItem(pattern, HorizFill)->setFlags(ItemFlag::Enabled | ItemFlag::Selected);
        mixedItem(pattern, VertFill)->setFlags(ItemFlag::Printing);
        mixedItem(pattern, LShape)->setFlags(ItemFlag::Enabled | ItemFlag::Done);
        mixedItem(pattern, Zigzag)->setFlags(ItemFlag::Selected);
        mixedItem(pattern, FarPoint)->setFlags(0);
    }
    m_viewer->resize(size);
    m_viewer->setPattern(pattern);
    const QImage seen = m_viewer->grab().toImage();
    const QImage expected = referenceDrawing(*m_viewer, pattern, extent, size);
    const Difference difference = compare(seen, expected, 24);
    QVERIFY2(alike(difference), describe(difference).constData());
}

void TestPatternViewer::resizeShowsScaledPictureThenExact()
{
    Pattern *pattern = addMixedPattern(*m_fixture);
    // The origin cross is drawn afresh over any picture: without it the scaled one shows alone.
    pattern->setProperty(QStringLiteral("origin"), Coordinate().toVariant());
    const QRectF extent(0, 0, 4000, 3000);
    const QSize before(430, 330), after(860, 520);
    m_viewer->resize(before);
    m_viewer->setPattern(pattern);
    const QImage first = m_viewer->grab().toImage();

    // At once: the previous picture scaled, pattern point onto pattern point.
    m_viewer->resize(after);
    const QImage answer = m_viewer->grab().toImage();
    QImage scaled(after, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(m_viewer->palette().color(QPalette::Window));
    {
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(expectedView(extent, 200, before).inverted() * expectedView(extent, 200, after));
        painter.drawImage(0, 0, first);
    }
    const QImage exact = referenceDrawing(*m_viewer, pattern, extent, after);
    // The fixture tells the two apart: scaling up blurs every edge.
    QVERIFY(compare(scaled, exact, 24).pixels > 500);
    Difference difference = compare(answer, scaled, 24);
    QVERIFY2(alike(difference), describe(difference).constData());

    // A status that arrives meanwhile shows in the scaled picture.
    mixedItem(pattern, LShape)->setFlags(ItemFlag::Enabled | ItemFlag::Printing);
    const QPointF inL = expectedView(extent, 200, after).map(QPointF(2000 + 100, 2400 + 100));
    QVERIFY(near(m_viewer->grab().toImage().pixelColor(inL.toPoint()), m_viewer->statusColor()));

    // Once the event loop and its timers have run, the exact picture.
    RunningProgress progress;
    progress.run(100);
    difference = compare(m_viewer->grab().toImage(), referenceDrawing(*m_viewer, pattern, extent, after), 24);
    QVERIFY2(alike(difference), describe(difference).constData());
}

VELLACOR_TEST_MAIN(TestPatternViewer)
#include "tst_patternviewer.moc"
