/*
 * Pins down how Coordinate turns into text and back, how it reports differing axes, and how it
 * computes angles, rotations and mappings. Conversions run from tables of inputs and expected
 * results, while the geometry, comparison and QVariant checks are written out directly. The tests
 * share no state. A coordinate whose x or y equals Coordinate::Lowest counts as unset, and the
 * parsers return such a value for input they refuse.
 */
#include "coordinate.h"
#include "testenvironment.h"

#include <QTransform>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(AxisMask)

class TestCoordinate : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs slots by name: toString_data fills the table, then toString runs once per row.
    // Renaming one of a pair leaves QFETCH without its data.
    void toString_data();
    void toString();
    void fromString_data();
    void fromString();
    void fromUserText_data();
    void fromUserText();
    void axisTextAndName_data();
    void axisTextAndName();
    void differenceMasks();
    void angleXY_data();
    void angleXY();
    void rotationAndMapping();
    void unsetAndNaN();
    void variantRoundTrip();
};

void TestCoordinate::toString_data()
{
    QTest::addColumn<Coordinate>("c");
    QTest::addColumn<QString>("text");
    const double lowest = Coordinate::Lowest;
    const double inf = std::numeric_limits<double>::infinity();
    // Digits are cut toward zero, not rounded, so -1.9 gives -1. A z of zero is left out of the
    // text.
    QTest::newRow("truncation") << Coordinate(1.9, -1.9, 0) << "(1,-1)";
    QTest::newRow("origin") << Coordinate(0, 0, 0) << "(0,0)";
    QTest::newRow("three") << Coordinate(1, 2, 3) << "(1,2,3)";
    QTest::newRow("negative zero z") << Coordinate(5, 6, -0.0) << "(5,6)";
    // One unset axis among x and y empties the whole text, even though z is 4 here.
    QTest::newRow("unset x") << Coordinate(lowest, 3, 4) << "()";
    QTest::newRow("unset y") << Coordinate(3, lowest, 4) << "()";
    QTest::newRow("default") << Coordinate() << "()";
    // Outside the int range and non-finite: clamped, NaN as 0, never undefined.
    QTest::newRow("huge") << Coordinate(1e12, -1e12, 0) << "(2147483647,-2147483648)";
    QTest::newRow("infinite") << Coordinate(inf, -inf, 0) << "(2147483647,-2147483648)";
    // NaN is not equal to zero, so z is still written, as 0.
    QTest::newRow("nan") << Coordinate(std::nan(""), 1, std::nan("")) << "(0,1,0)";
}

void TestCoordinate::toString()
{
    QFETCH(Coordinate, c);
    QFETCH(QString, text);
    QCOMPARE(Coordinate::toString(c), text);
}

void TestCoordinate::fromString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Coordinate>("c");
    QTest::newRow("two") << "(1,2)" << Coordinate(1, 2, 0);
    QTest::newRow("exponent") << "(1.5,-2,3e2)" << Coordinate(1.5, -2, 300);
    // A fourth part makes the parser keep only x and y, whereas an unreadable third part refuses
    // the whole text.
    QTest::newRow("four parts") << "(1,2,3,4)" << Coordinate(1, 2, 0);
    QTest::newRow("bad third") << "(1,2,x)" << Coordinate();
    QTest::newRow("empty third") << "(1,2,)" << Coordinate();
    QTest::newRow("one part") << "(12)" << Coordinate();
    QTest::newRow("empty") << "()" << Coordinate();
    // Blanks are accepted around the numbers but not before the opening bracket.
    QTest::newRow("leading blank") << " (1,2)" << Coordinate();
    QTest::newRow("blanks inside") << "( 1 , 2 )" << Coordinate(1, 2, 0);
    // The string class converts these; a coordinate holding them would print as nonsense.
    QTest::newRow("nan and inf") << "(nan,inf,0)" << Coordinate();
    QTest::newRow("infinite z") << "(1,2,-inf)" << Coordinate();
    QTest::newRow("overflow") << "(1e999,2)" << Coordinate();
}

void TestCoordinate::fromString()
{
    QFETCH(QString, text);
    QFETCH(Coordinate, c);
    QCOMPARE(Coordinate::fromString(text), c);
}

void TestCoordinate::fromUserText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Coordinate>("c");
    // A lone number fills all three axes, while two numbers leave z at 0.
    QTest::newRow("one number") << "5" << Coordinate(5, 5, 5);
    QTest::newRow("two padded") << "  1, 2  " << Coordinate(1, 2, 0);
    QTest::newRow("mixed separators") << "1 2,3" << Coordinate(1, 2, 3);
    QTest::newRow("leading point") << ".5,-3" << Coordinate(0.5, -3, 0);
    QTest::newRow("four") << "1,2,3,4" << Coordinate();
    QTest::newRow("trailing point") << "5." << Coordinate();
    // Typed input is stricter than fromString, which reads 3e2 as 300.
    QTest::newRow("exponent") << "1e3" << Coordinate();
    QTest::newRow("empty") << "" << Coordinate();
    // 400 nines are well-formed digits but exceed the range of a double, so the result is unset.
    QTest::newRow("overflowing digits") << "1," + QString(400, '9') << Coordinate();
}

void TestCoordinate::fromUserText()
{
    QFETCH(QString, text);
    QFETCH(Coordinate, c);
    QCOMPARE(Coordinate::fromUserText(text), c);
}

void TestCoordinate::axisTextAndName_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("x") << 1 << "X" << "X: 1";
    QTest::newRow("y") << 2 << "Y" << "Y: -2";
    QTest::newRow("xy") << 3 << "XY" << "1,-2";
    QTest::newRow("z") << 4 << "Z" << "Z: 3";
    // Bits 1, 2 and 4 stand for X, Y and Z, but all axes together are 255. The sum 7 yields empty
    // strings.
    QTest::newRow("all") << 255 << "XYZ" << "1,-2,3";
    QTest::newRow("seven") << 7 << "" << "";
}

void TestCoordinate::axisTextAndName()
{
    QFETCH(int, mask);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QCOMPARE(Coordinate::axisName(mask), name);
    QCOMPARE(Coordinate::axisText(Coordinate(1.7, -2.2, 3.9), mask), text);
    QCOMPARE(Coordinate::axisText(Coordinate(), mask), QString());
}

void TestCoordinate::differenceMasks()
{
    // The tolerance is inclusive: x differs by exactly 0.5 and passes, y differs by 0.6 and sets
    // bit 2.
    QCOMPARE(Coordinate::differenceMask({0, 0, 0}, {0.5, 0.6, 0}, 0.5), 2);
    QCOMPARE(Coordinate::exactDifferenceMask({1, 2, 3}, {1, 2, 3}), 0);
    QCOMPARE(Coordinate::exactDifferenceMask({1, 2, 3}, {1, 2, 3.0001}), 4);
    // A NaN axis counts as different whatever the tolerance.
    QCOMPARE(Coordinate::differenceMask({std::nan(""), 0, 0}, {0, 0, 0}, 100), 1);
    // Each axis is checked on its own: the distance here is about 1.41, yet neither x nor y is off
    // by more than 1. z is ignored.
    QVERIFY(Coordinate::isNearXY({0, 0, 0}, {1, -1, 500}, 1));
    QVERIFY(!Coordinate::isNearXY({0, 0, 0}, {1.1, 0, 0}, 1));
}

void TestCoordinate::angleXY_data()
{
    QTest::addColumn<Coordinate>("to");
    QTest::addColumn<double>("angle");
    const double pi = 3.141592653589793;
    // Angles are compared without wrapping, so the chosen turn matters: straight down is 3π/2, not
    // -π/2, while down right is -π/4, not 7π/4.
    QTest::newRow("down") << Coordinate(0, -1) << 3 * pi / 2;
    QTest::newRow("down right") << Coordinate(1, -1) << -pi / 4;
    QTest::newRow("down left") << Coordinate(-1, -1) << 5 * pi / 4;
    QTest::newRow("left") << Coordinate(-1, 0) << pi;
    QTest::newRow("up") << Coordinate(0, 1) << pi / 2;
    QTest::newRow("same") << Coordinate(0, 0) << 0.0;
}

void TestCoordinate::angleXY()
{
    QFETCH(Coordinate, to);
    QFETCH(double, angle);
    QVERIFY(std::fabs(Coordinate::angleXY({0, 0}, to) - angle) < 1e-12);
}

void TestCoordinate::rotationAndMapping()
{
    // The offset from the centre is (1,0). A quarter turn makes it (0,1), which gives (1,2), and z
    // stays 7.
    const Coordinate r = Coordinate::rotatedAbout({2, 1, 7}, 3.141592653589793 / 2, {1, 1, 0});
    QVERIFY(std::fabs(r.x - 1) < 1e-9 && std::fabs(r.y - 2) < 1e-9);
    QCOMPARE(r.z, 7.0);
    QCOMPARE(Coordinate::rotatedAbout({1, 1, 3}, 1.0, {1, 1, 0}), Coordinate(1, 1, 3));
    // Unlike rotation, mapping drops z: 9 becomes 0.
    QCOMPARE(Coordinate::mappedXY({1, 2, 9}, QTransform::fromTranslate(10, 20)), Coordinate(11, 22, 0));
}

void TestCoordinate::unsetAndNaN()
{
    QVERIFY(!Coordinate().isSet());
    QVERIFY(!Coordinate(Coordinate::Lowest, 0).isSet());
    // NaN is not the unset mark, and it makes a coordinate unequal even to an identical one, so
    // expected values holding NaN cannot be compared with QCOMPARE.
    QVERIFY(Coordinate(std::nan(""), 0).isSet());
    QVERIFY(Coordinate(std::nan(""), 0) != Coordinate(std::nan(""), 0));
}

void TestCoordinate::variantRoundTrip()
{
    const Coordinate c(1.5, -2.25, 3);
    const QVariant v = QVariant::fromValue(c);
    QCOMPARE(v.userType(), Coordinate::typeId());
    QCOMPARE(v.toString(), QStringLiteral("(1,-2,3)"));
    QCOMPARE(Coordinate::fromVariant(QStringLiteral("(4,5)")), Coordinate(4, 5, 0));
    // A numeric variant gives an unset coordinate; it is not spread over the axes as typed text
    // is.
    QCOMPARE(Coordinate::fromVariant(QVariant(3.5)), Coordinate());
    QCOMPARE(QVariant(QStringLiteral("(4,5)")).value<Coordinate>(), Coordinate(4, 5, 0));
    QVERIFY(v == QVariant::fromValue(Coordinate(1.5, -2.25, 3)));
    QVERIFY(v != QVariant::fromValue(Coordinate(1.5, -2.25, 3.5)));

    QByteArray bytes;
    {
        // The inner block ends the writing stream before the bytes are read back. The fractions in
        // c show that full values are stored, since its text form would lose them.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << v;
    }
    QDataStream in(bytes);
    QVariant back;
    in >> back;
    QCOMPARE(back.value<Coordinate>(), c);
    QString debugText;
    // The temporary QDebug is destroyed at the end of this statement, so its output is in
    // debugText before the comparison. trimmed() removes the spacing QDebug adds.
    QDebug(&debugText) << c;
    QCOMPARE(debugText.trimmed(), QStringLiteral("(1,-2,3)"));
}

VELLACOR_TEST_MAIN(TestCoordinate)
#include "tst_coordinate.moc"
