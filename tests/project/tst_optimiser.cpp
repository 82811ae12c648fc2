// Print-order optimiser: rows and serpentine, chaining through touching end points with the
// smallest-index tie-break, what stops a chain, copies instead of the originals, and inputs
// that must not upset the sorts (NaN).

#include "fillitem.h"
#include "lineitem.h"
#include "optimizeorder.h"
#include "pattern.h"
#include "pauseitem.h"
#include "pointitem.h"
#include "polygonitem.h"
#include "solutionlayer.h"
#include "testenvironment.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cmath>
#include <limits>

namespace {

PatternItem *line(double x1, double y1, double x2, double y2)
{
    return new LineItem(Coordinate(x1, y1, 0), Coordinate(x2, y2, 0), 0, 0, false, 0);
}

PatternItem *point(double x, double y)
{
    return new PointItem(Coordinate(x, y, 0), 0, false, 0);
}

QString number(double v)
{
    return QString::number(v, 'g', 12);
}

// "line a,b-c,d", "point x,y", "pause", "polygon x,y": enough to tell the outputs apart.
QString describe(const PatternItem *item)
{
    const Coordinate s = item->startPoint();
    const Coordinate e = item->endPoint();
    if (e.isSet())
        return QStringLiteral("%1 %2,%3-%4,%5")
            .arg(item->name(), number(s.x), number(s.y), number(e.x), number(e.y));
    if (item->name() == QLatin1String("pause"))
        return QStringLiteral("pause");
    return QStringLiteral("%1 %2,%3").arg(item->name(), number(s.x), number(s.y));
}

QStringList describeAll(const QList<PatternItem *> &items)
{
    QStringList result;
    for (const PatternItem *item : items)
        result << describe(item);
    return result;
}

// Runs the optimiser and returns the descriptions of its output; owns and frees everything.
QStringList order(const QList<PatternItem *> &input)
{
    const QList<PatternItem *> output = optimizeOrder(input);
    const QStringList result = describeAll(output);
    for (const PatternItem *item : output) {
        Q_ASSERT(!item->parent());
        Q_ASSERT(!input.contains(const_cast<PatternItem *>(item)));
    }
    qDeleteAll(output);
    qDeleteAll(input);
    return result;
}

} // namespace

class TestOptimiser : public QObject
{
    Q_OBJECT

private slots:
    void orders_data()
    {
        QTest::addColumn<QList<PatternItem *>>("input");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("continuous stroke")
            << QList<PatternItem *>{line(0, 0, 100, 0), line(100, 0, 200, 0), line(300, 0, 200, 0)}
            << QStringList{"line 0,0-100,0", "line 100,0-200,0", "line 200,0-300,0"};
        QTest::newRow("serpentine rows")
            << QList<PatternItem *>{point(50, 100), point(0, 0),   point(100, 100),
                                    point(200, 0),  point(0, 100), point(100, 0)}
            << QStringList{"point 0,0",     "point 100,0",  "point 200,0",
                           "point 100,100", "point 50,100", "point 0,100"};
        QTest::newRow("third row ascending again")
            << QList<PatternItem *>{point(1, 2), point(2, 2), point(2, 1),
                                    point(1, 1), point(2, 0), point(1, 0)}
            << QStringList{"point 1,0", "point 2,0", "point 2,1", "point 1,1", "point 1,2", "point 2,2"};
        QTest::newRow("lone line is not reversed")
            << QList<PatternItem *>{line(600, 0, 500, 0)} << QStringList{"line 600,0-500,0"};
        QTest::newRow("reached through its end")
            << QList<PatternItem *>{line(0, 0, 50, 50), line(100, 0, 50, 50)}
            << QStringList{"line 0,0-50,50", "line 50,50-100,0"};
        // The chain starts reversed when only its start touches what is left.
        QTest::newRow("first item reversed") << QList<PatternItem *>{line(10, 0, 0, 0), line(10, 0, 20, 0)}
                                             << QStringList{"line 0,0-10,0", "line 10,0-20,0"};
        // Rows: C (min y -5) first; then y 0 descending: B (x 10), A (x 0). C reaches (10, 0)
        // reversed; of A and B waiting there the smaller list index, B, follows.
        QTest::newRow("smallest index at a junction")
            << QList<PatternItem *>{line(0, 0, 10, 0), line(10, 0, 20, 5), line(10, 0, 20, -5)}
            << QStringList{"line 20,-5-10,0", "line 10,0-20,5", "line 0,0-10,0"};
        QTest::newRow("chain through several reversals")
            << QList<PatternItem *>{line(0, 0, 10, 0), line(20, 0, 10, 0), line(20, 0, 30, 0),
                                    line(40, 0, 30, 0)}
            << QStringList{"line 0,0-10,0", "line 10,0-20,0", "line 20,0-30,0", "line 30,0-40,0"};
        // A point ends the chain: the second line starts a chain of its own, unreversed.
        QTest::newRow("point stops the chain")
            << QList<PatternItem *>{line(0, 0, 10, 0), point(10, 0), line(10, 0, 20, 0)}
            << QStringList{"line 0,0-10,0", "point 10,0", "line 10,0-20,0"};
        // Pauses sit at (0, 0) with z 100000; reaching one ends the chain as any item without an
        // end point does.
        QTest::newRow("pause stops the chain")
            << QList<PatternItem *>{line(-10, 0, 0, 0), new PauseItem, line(0, 0, 10, 0)}
            << QStringList{"line -10,0-0,0", "pause", "line 0,0-10,0"};
        // Only x and y of the index match, so a line starting at the cursor's x, y but another
        // z counts as not starting there and is reversed.
        {
            auto *raised = new LineItem(Coordinate(10, 0, 5), Coordinate(20, 0, 5), 0, 0, false, 0);
            QTest::newRow("z differs") << QList<PatternItem *>{line(0, 0, 10, 0), raised}
                                       << QStringList{"line 0,0-10,0", "line 20,0-10,0"};
        }
        // Ends within half a micrometre on each axis join, as computed ends rarely meet exactly;
        // 0.6 apart they do not.
        QTest::newRow("nearly touching ends join")
            << QList<PatternItem *>{line(0, 0, 100 + 1.2e-13, 0), line(100, 0, 200, 0), line(300, 0, 200.4, 0.3),
                                    line(300.6, 0, 400, 0)}
            << QStringList{"line 0,0-100,0", "line 100,0-200,0", "line 200.4,0.3-300,0", "line 300.6,0-400,0"};
        QTest::newRow("points only keep the serpentine")
            << QList<PatternItem *>{point(0, 0), point(0, 0), point(5, 0)}
            << QStringList{"point 0,0", "point 0,0", "point 5,0"};
    }

    void orders()
    {
        QFETCH(QList<PatternItem *>, input);
        QFETCH(QStringList, expected);
        QCOMPARE(order(input), expected);
    }

    void copiesKeepFlagsAndProperties()
    {
        auto *disabled = line(0, 0, 10, 0);
        disabled->setProperty(QStringLiteral("enabled"), false);
        disabled->setSolution(QStringLiteral("L"));
        auto *polygon = new PolygonItem;
        polygon->setVertices({Coordinate(10, 0, 0), Coordinate(20, 0, 0), Coordinate(20, 10, 0)});
        polygon->setProperty(QStringLiteral("filled"), false);
        const QList<PatternItem *> input{line(20, 0, 10, 0), disabled, polygon};
        const QList<PatternItem *> output = optimizeOrder(input);
        QCOMPARE(output.size(), 3);
        QCOMPARE(describeAll(output), (QStringList{"line 0,0-10,0", "line 10,0-20,0", "polygon 10,0"}));
        QVERIFY(!output[0]->isEnabled());
        QCOMPARE(output[0]->solution(), QStringLiteral("L"));
        QVERIFY(!output[2]->isFilled());
        // The input is untouched.
        QCOMPARE(describe(input[1]), QStringLiteral("line 0,0-10,0"));
        QCOMPARE(describe(input[0]), QStringLiteral("line 20,0-10,0"));
        qDeleteAll(output);
        qDeleteAll(input);
    }

    // Random drawings of touching lines, points and fills: every item comes out exactly once,
    // as itself or reversed.
    void everyItemOnce()
    {
        QRandomGenerator random(7);
        for (int round = 0; round < 20; ++round) {
            QList<PatternItem *> input;
            const int n = 1 + int(random.bounded(300));
            for (int i = 0; i < n; ++i) {
                const double x = random.bounded(8) * 10, y = random.bounded(8) * 10;
                switch (random.bounded(4)) {
                case 0:
                    input << point(x, y);
                    break;
                case 1: {
                    auto *fill = static_cast<FillItem *>(PatternItem::create(QStringLiteral("horizfill")));
                    fill->setPosition(Coordinate(x, y, 0));
                    fill->setSize(Coordinate(10, 10, 0));
                    input << fill;
                    break;
                }
                default:
                    input << line(x, y, random.bounded(8) * 10, random.bounded(8) * 10);
                }
            }
            // Lines and fills may come out reversed: key them by their unordered ends.
            auto keyOf = [](const PatternItem *item) -> QString {
                const Coordinate s = item->startPoint(), e = item->endPoint();
                if (!e.isSet())
                    return describe(item);
                QStringList ends{number(s.x) + "," + number(s.y), number(e.x) + "," + number(e.y)};
                ends.sort();
                return item->name() + " " + ends.join('-');
            };
            QMap<QString, int> wanted;
            for (const PatternItem *item : input)
                ++wanted[keyOf(item)];
            const QList<PatternItem *> output = optimizeOrder(input);
            QCOMPARE(output.size(), input.size());
            for (const PatternItem *item : output) {
                const QString key = keyOf(item);
                QVERIFY2(wanted.value(key) > 0, qPrintable(key));
                --wanted[key];
            }
            qDeleteAll(output);
            qDeleteAll(input);
        }
    }

    // NaN in bounds and end points must neither break the sorts nor match anything.
    void nonFiniteCoordinates()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QList<PatternItem *> input;
        for (int i = 0; i < 50; ++i) {
            input << line(nan, i % 3, 10, 0) << line(10, 0, nan, nan) << point(nan, nan) << line(0, 0, 10, 0)
                  << line(inf, -inf, 0, 0) << point(i % 7, nan);
        }
        const QList<PatternItem *> output = optimizeOrder(input);
        QCOMPARE(output.size(), input.size());
        qDeleteAll(output);
        qDeleteAll(input);
    }

    void optimizedPattern()
    {
        Pattern pattern;
        auto *a = new SolutionLayer;
        a->setName(QStringLiteral("A"));
        a->addItem(line(300, 0, 200, 0));
        a->addItem(line(0, 0, 100, 0));
        a->addItem(line(100, 0, 200, 0));
        auto *b = new SolutionLayer;
        b->setName(QStringLiteral("B"));
        b->addItem(point(5, 5));
        pattern.addLayer(a);
        pattern.addLayer(b);
        std::unique_ptr<Pattern> copy(pattern.optimized());
        QCOMPARE(copy->layers().size(), 2);
        QCOMPARE(describeAll(copy->layers()[0]->items()),
                 (QStringList{"line 0,0-100,0", "line 100,0-200,0", "line 200,0-300,0"}));
        QCOMPARE(copy->layers()[1]->items().size(), 1);
        QCOMPARE(describe(a->items()[0]), QStringLiteral("line 300,0-200,0"));
    }
};

VELLACOR_TEST_MAIN(TestOptimiser)
#include "tst_optimiser.moc"
