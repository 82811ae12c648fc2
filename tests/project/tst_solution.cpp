/*
 * Checks how positions, solutions and plates hold their data: the defaults they start with, how
 * XML attributes become typed properties, and how wells turn into names and offsets. Many tests
 * push a small XML element through readXml() and then compare the typed getters with the raw
 * properties behind them. A slot ending in _data fills a table, and the slot of the same name
 * without that ending runs once per row. init() resets the configuration and clears the captured
 * log before each run, so a check on warnings sees just those of its own row.
 */
#include "position.h"
#include "solution.h"
#include "solutionplate.h"
#include "testenvironment.h"

#include <QDomDocument>
#include <QSignalSpy>

namespace {
// The document belongs to the caller so that it outlives the result: a QDomElement is a handle
// into the document's tree, not a copy.
QDomElement element(QDomDocument &document, const QString &xml)
{
    document.setContent(xml);
    return document.documentElement();
}
} // namespace

class TestSolution : public QObject
{
    Q_OBJECT
private slots:
    // Runs once, ahead of the first init(), so the capture is in place before anything clears or
    // reads it.
    void initTestCase() { LogCapture::install(); }
    void init()
    {
        TestEnvironment::instance()->resetConfig();
        LogCapture::clear();
    }

    void positionConstructorsAndAttributes();
    void solutionDefaults();
    void wellReferences_data();
    void wellReferences();
    void targetText_data();
    void targetText();
    void solutionAttributesKeepTypes();
    void colourFromValueOrText();
    void plateConstructionAgreesWithName_data();
    void plateConstructionAgreesWithName();
    void plateGeometry();
    void wellNames_data();
    void wellNames();
    void plateTypeAttribute_data();
    void plateTypeAttribute();
    void plateRefusesTypeWithoutPlate();
};

void TestSolution::positionConstructorsAndAttributes()
{
    Position p(QStringLiteral("Home"), Coordinate(1.5, 2, 3));
    QCOMPARE(p.name(), QStringLiteral("Home"));
    QCOMPARE(p.coordinate(), Coordinate(1.5, 2, 3));

    Position empty;
    QVERIFY(!empty.coordinate().isSet());
    QVERIFY(empty.name().isEmpty());
    // An unset coordinate is still listed as a property, while an empty name is not.
    QCOMPARE(empty.properties().keys(), QStringList{QStringLiteral("coordinate")});

    QDomDocument d;
    QSignalSpy spy(&empty, &PropertyObject::propertyChanged);
    empty.readXml(element(d, QStringLiteral("<position name=\"A\" coordinate=\"(10,-20,30)\" note=\"x\"/>")));
    // The attribute is plain text in the XML; the stored value must nevertheless have the
    // Coordinate type.
    QCOMPARE(empty.property("coordinate").userType(), Coordinate::typeId());
    QCOMPARE(empty.coordinate(), Coordinate(10, -20, 30));
    QCOMPARE(empty.property("note"), QVariant(QStringLiteral("x")));
    // One signal for each of the three attributes, the free-form note included.
    QCOMPARE(spy.count(), 3);

    // A text in the canonical form still reads as a Coordinate.
    empty.setProperty(QStringLiteral("coordinate"), QStringLiteral("(4,5)"));
    // The omitted third component reads as 0, not as an unset coordinate.
    QCOMPARE(empty.coordinate(), Coordinate(4, 5, 0));
}

void TestSolution::solutionDefaults()
{
    Solution s;
    const QVariantMap p = s.properties();
    // The exact count makes the test fail when a default is added or dropped, even one that is not
    // compared below.
    QCOMPARE(p.size(), 9);
    QCOMPARE(p.value("draw_distance"), QVariant(-1));
    QCOMPARE(p.value("draw_units"), QVariant(0));
    QCOMPARE(p.value("reload_time"), QVariant(10.0));
    QCOMPARE(p.value("empty_time"), QVariant(20.0));
    QCOMPARE(p.value("mix_time"), QVariant(0.0));
    QCOMPARE(p.value("rinse_cycles"), QVariant(3));
    QCOMPARE(s.color(), QColor(255, 255, 255, 255));
    // These must not show up in the map, yet their getters still answer: plate() gives 0 and
    // well() an unset coordinate.
    for (const char *absent : {"id", "name", "plate", "well", "coordinate"})
        QVERIFY2(!p.contains(absent), absent);
    QCOMPARE(s.wasteWell(), 0);
    QCOMPARE(s.rinseWell(), 0);
    QCOMPARE(s.plate(), 0);
    QVERIFY(!s.well().isSet());
}

void TestSolution::wellReferences_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<int>("expected");
    QTest::newRow("other solution") << "4" << 4;
    // -1 refers to the solution itself, so the getter gives its own id, which the XML in the test
    // sets to 7.
    QTest::newRow("own well") << "-1" << 7;
    QTest::newRow("not a number") << "abc" << 0;
}

void TestSolution::wellReferences()
{
    QFETCH(QString, attribute);
    QFETCH(int, expected);
    Solution s;
    QDomDocument d;
    s.readXml(element(
        d, QStringLiteral("<solution id=\"7\" waste_well=\"%1\" rinse_well=\"%1\"/>").arg(attribute)));
    // Holds for the "abc" row too: text that is no number is stored as an int, not kept as a
    // string.
    QCOMPARE(s.property("waste_well").userType(), int(QMetaType::Int));
    QCOMPARE(s.wasteWell(), expected);
    QCOMPARE(s.rinseWell(), expected);
}

void TestSolution::targetText_data()
{
    QTest::addColumn<QVariant>("well");
    QTest::addColumn<QVariant>("coordinate");
    QTest::addColumn<int>("plate");
    QTest::addColumn<QString>("text");
    const QVariant none;
    QTest::newRow("nothing") << none << none << 0 << QString();
    // Rows, columns and plates count from 0 inside and from 1 in the text: row 1 is B, column 4 is
    // 5, plate 0 is Plate 1.
    QTest::newRow("well") << Coordinate(1, 4, 0).toVariant() << none << 0 << "Plate 1: B5";
    QTest::newRow("second plate") << Coordinate(15, 23, 0).toVariant() << none << 1 << "Plate 2: P24";
    // 2147483647 + 1 does not fit an int, so the displayed number has to be computed in a wider
    // type.
    QTest::newRow("plate at the int limit")
        << Coordinate(0, 0, 0).toVariant() << none << 2147483647 << "Plate 2147483648: A1";
    // With both set, the coordinate decides the text, and its fraction is cut rather than rounded:
    // 100.7 gives 100.
    QTest::newRow("coordinate wins") << Coordinate(1, 4, 0).toVariant()
                                     << Coordinate(100.7, 200, 0).toVariant() << 0 << "(100,200)";
}

void TestSolution::targetText()
{
    QFETCH(QVariant, well);
    QFETCH(QVariant, coordinate);
    QFETCH(int, plate);
    QFETCH(QString, text);
    Solution s;
    // An invalid variant stands for "not given": the property is then left alone instead of being
    // set to an empty value.
    if (well.isValid())
        s.setProperty("well", well);
    if (coordinate.isValid())
        s.setProperty("coordinate", coordinate);
    s.setPlate(plate);
    QCOMPARE(s.targetText(), text);
}

void TestSolution::solutionAttributesKeepTypes()
{
    Solution s;
    QDomDocument d;
    s.readXml(element(d, QStringLiteral("<solution id=\"3\" name=\"Ink\" plate=\"1\" well=\"(2,3)\" "
                                        "coordinate=\"()\" reload_time=\"12.5\" color=\"#ff0000\"/>")));
    QCOMPARE(s.id(), 3);
    QCOMPARE(s.name(), QStringLiteral("Ink"));
    QCOMPARE(s.plate(), 1);
    QCOMPARE(s.property("well").userType(), Coordinate::typeId());
    QCOMPARE(s.well(), Coordinate(2, 3, 0));
    // "()" reads as an unset coordinate, so targetText() below falls back to the well: plate 1,
    // row 2, column 3 gives "Plate 2: C4".
    QVERIFY(!s.coordinate().isSet());
    QCOMPARE(s.targetText(), QStringLiteral("Plate 2: C4"));
    QCOMPARE(s.property("reload_time").toDouble(), 12.5);
    QCOMPARE(s.color(), QColor(255, 0, 0));
}

void TestSolution::colourFromValueOrText()
{
    QCOMPARE(Solution::colorOf(QColor(1, 2, 3)), QColor(1, 2, 3));
    QCOMPARE(Solution::colorOf(QStringLiteral("blue")), QColor(Qt::blue));
    // Neither unreadable text nor an empty variant falls back to the white of a new Solution; the
    // caller gets an invalid colour and has to check for it.
    QVERIFY(!Solution::colorOf(QStringLiteral("not a colour")).isValid());
    QVERIFY(!Solution::colorOf(QVariant()).isValid());
}

void TestSolution::plateConstructionAgreesWithName_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("warns");
    QTest::newRow("96") << 0 << 0 << "96 Well" << false;
    QTest::newRow("384") << 1 << 1 << "384 Well" << false;
    // Index 5 names no plate: the constructor settles on type 1 and says so in the log.
    QTest::newRow("no plate") << 5 << 1 << "384 Well" << true;
}

void TestSolution::plateConstructionAgreesWithName()
{
    QFETCH(int, index);
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(bool, warns);
    SolutionPlate plate(index);
    QCOMPARE(plate.type(), type);
    QCOMPARE(plate.objectName(), name);
    QCOMPARE(SolutionPlate::typeName(plate.type()), name);
    // Counts a warning whatever its text, so the rows with false also demand that construction
    // logs none.
    QCOMPARE(!LogCapture::warnings().isEmpty(), warns);
}

void TestSolution::plateGeometry()
{
    SolutionPlate p96(0);
    QCOMPARE(p96.rows(), 8);
    QCOMPARE(p96.columns(), 12);
    // The x pitch is negative: a step to the next row moves towards -x, a step to the next column
    // towards +y. Well (1,2) therefore lies at 1 * -9000 and 2 * 9000.
    QCOMPARE(p96.pitch(), Coordinate(-9000, 9000, 0));
    QCOMPARE(p96.wellOffsetAt(1, 2), Coordinate(-9000, 18000, 0));
    QCOMPARE(p96.wellOffset(Coordinate(1, 2, 0)), Coordinate(-9000, 18000, 0));

    SolutionPlate p384(1);
    QCOMPARE(p384.rows(), 16);
    QCOMPARE(p384.columns(), 24);
    QCOMPARE(p384.pitch(), Coordinate(-4500, 4500, 0));
    // The last well, P24: 15 * -4500 = -67500 and 23 * 4500 = 103500.
    QCOMPARE(p384.wellOffsetAt(15, 23), Coordinate(-67500, 103500, 0));

    // -1 and 2 lie just outside the two known types on either side.
    QCOMPARE(SolutionPlate::typeName(-1), QString());
    QCOMPARE(SolutionPlate::typeName(2), QString());
}

void TestSolution::wellNames_data()
{
    QTest::addColumn<Coordinate>("well");
    QTest::addColumn<QString>("name");
    QTest::newRow("A1") << Coordinate(0, 0, 0) << "A1";
    QTest::newRow("P24") << Coordinate(15, 23, 0) << "P24";
    // Both parts are truncated before naming: 1.9 becomes row 1 (B), 4.9 becomes column 4 (shown
    // as 5).
    QTest::newRow("truncated") << Coordinate(1.9, 4.9, 0) << "B5";
    // An unset well has no name; it must not pass for A1.
    QTest::newRow("unset") << Coordinate() << "";
    // A column beyond the int range is held at 2147483647, and the 1 added for display must not
    // wrap to a negative number.
    QTest::newRow("column at the int limit") << Coordinate(0, 1e12, 0) << "A2147483648";
}

void TestSolution::wellNames()
{
    QFETCH(Coordinate, well);
    QFETCH(QString, name);
    QCOMPARE(SolutionPlate::wellName(well), name);
}

void TestSolution::plateTypeAttribute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("warns");
    QTest::newRow("384") << "384 Well" << 1 << false;
    QTest::newRow("96") << "96 Well" << 0 << false;
    // A text naming no plate keeps the previous type (96 here), so the pitch stays usable.
    QTest::newRow("lower case") << "96 well" << 0 << true;
    QTest::newRow("empty") << "" << 0 << true;
}

void TestSolution::plateTypeAttribute()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(bool, warns);
    // Starting from type 0 makes the "384" row prove a real change, while the rows that warn
    // expect the 0 they started with.
    SolutionPlate plate(0);
    QDomDocument d;
    plate.readXml(element(d, QStringLiteral("<plate type=\"%1\" label=\"left\"/>").arg(text)));
    QCOMPARE(plate.type(), type);
    QCOMPARE(plate.objectName(), SolutionPlate::typeName(type));
    QVERIFY(plate.pitch().isSet());
    QCOMPARE(plate.property("label"), QVariant(QStringLiteral("left")));
    // Matches the message text, so an unrelated warning would not satisfy the rows that expect
    // one.
    QCOMPARE(LogCapture::containsMatch(QRegularExpression(QStringLiteral("Unknown plate type"))), warns);

    // Writing back must give the type as its name, not its number, and must keep the extra label
    // attribute. After a refused text the kept type is written, not the text that was read.
    QDomDocument out;
    QDomElement e = out.createElement(QStringLiteral("plate"));
    plate.writeXml(e);
    QCOMPARE(e.attribute(QStringLiteral("type")), SolutionPlate::typeName(type));
    QCOMPARE(e.attribute(QStringLiteral("label")), QStringLiteral("left"));
}

void TestSolution::plateRefusesTypeWithoutPlate()
{
    SolutionPlate plate(1);
    // Moves away from the constructor's type first, so the checks below show that a refusal keeps
    // the last accepted type and not the initial one.
    plate.setProperty(QStringLiteral("type"), 0);
    QCOMPARE(plate.objectName(), QStringLiteral("96 Well"));
    // Created after the accepted change, so that it counts signals from the refused ones alone.
    QSignalSpy spy(&plate, &PropertyObject::propertyChanged);
    plate.setProperty(QStringLiteral("type"), -1);
    plate.setProperty(QStringLiteral("type"), QStringLiteral("nonsense"));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(plate.type(), 0);
    QCOMPARE(plate.wellOffsetAt(1, 1), Coordinate(-9000, 9000, 0));
    // One warning per refusal, for -1 and for "nonsense"; the accepted change to 0 adds none.
    QCOMPARE(LogCapture::warnings().size(), 2);
}

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included after it.
VELLACOR_TEST_MAIN(TestSolution)
#include "tst_solution.moc"
