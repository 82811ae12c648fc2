// The pattern viewer: which colour each item takes from its layer and flags, the Control-click
// that moves the origin, the overlay path's lifetime and the patterns it must survive.

#include "mainwindow.h"
#include "patternitem.h"
#include "patternviewer.h"
#include "projviewsfixture.h"
#include "solutionlayer.h"

#include <QImage>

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

VELLACOR_TEST_MAIN(TestPatternViewer)
#include "tst_patternviewer.moc"
