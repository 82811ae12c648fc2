// Pattern item base, flags, type registry, and the point, line and pause kinds.
#include "lineitem.h"
#include "pauseitem.h"
#include "pointitem.h"
#include "polygonitem.h"
#include "recordingprinter.h"
#include "testenvironment.h"

#include <QDomDocument>
#include <QPainterPath>
#include <QSignalSpy>
#include <QTransform>

#include <memory>

namespace {
// Takes the same route as a reader of pattern files: the root tag name picks the kind from the
// registry, then the item reads its own child elements. Malformed XML and an unregistered tag both
// give null, so tests that use the result without a check must pass well-formed text with a known
// root tag.
std::unique_ptr<PatternItem> itemFromXml(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml))
        return nullptr;
    const QDomElement element = document.documentElement();
    std::unique_ptr<PatternItem> item(PatternItem::create(element.tagName()));
    if (item)
        item->fromXml(element);
    return item;
}

// The two creators build different classes but set the same object name, so only the dynamic type
// of the created item tells which creator the registry called.
PatternItem *makeTestItem()
{
    auto *item = new PauseItem;
    item->setObjectName(QStringLiteral("testkind"));
    return item;
}
PatternItem *makeOtherTestItem()
{
    auto *item = new PointItem;
    item->setObjectName(QStringLiteral("testkind"));
    return item;
}
} // namespace

// Items live on the stack or in a unique_ptr within each test. What outlasts a test is the
// captured log and the type registry: the kinds added under "testkind" and "nullkind" are not
// taken out again, so no other test may count on those names being unknown.
class TestPatternItems : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { LogCapture::install(); }
    // Runs before each test function and data row, so a message logged by an earlier one cannot
    // satisfy a later match.
    void init() { LogCapture::clear(); }

    void flagsEmitOnlyOnChange()
    {
        PointItem item;
        QCOMPARE(item.flags(), int(ItemFlag::Enabled));
        QSignalSpy spy(&item, &PatternItem::changed);
        // The flag is already set, so neither setter may emit; the count stays 0.
        item.setFlag(ItemFlag::Enabled, true);
        item.setFlags(ItemFlag::Enabled);
        QCOMPARE(spy.count(), 0);
        // Two bits set in one call count as one change, and clearing the mask below is the second,
        // hence 2 emissions in all.
        item.setFlag(ItemFlag::Selected | ItemFlag::Done, true);
        QCOMPARE(item.flags(), ItemFlag::Enabled | ItemFlag::Selected | ItemFlag::Done);
        // The mask covers Done but not Selected: clearing it takes Done away and leaves the
        // selection as it was.
        item.setFlag(ItemFlag::StatusMask, false);
        QCOMPARE(item.flags(), ItemFlag::Enabled | ItemFlag::Selected);
        QCOMPARE(spy.count(), 2);
    }

    void enabledIsTheFlagNotAProperty()
    {
        PointItem item;
        QSignalSpy changed(&item, &PatternItem::changed);
        // Watches the other signal as well: writing "enabled" has to go through the flags and emit
        // only changed, with no entry left in the property map.
        QSignalSpy propertyChanged(&item, &PropertyObject::propertyChanged);
        item.setProperty(QStringLiteral("enabled"), false);
        // The fallback passed in is true, so a false result can only come from the flag and not
        // from a missing property.
        QCOMPARE(item.property(QStringLiteral("enabled"), true).toBool(), false);
        QVERIFY(!item.isEnabled());
        QVERIFY(!item.properties().contains(QStringLiteral("enabled")));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(propertyChanged.count(), 0);
        item.setProperty(QStringLiteral("enabled"), false);
        QCOMPARE(changed.count(), 1);

        // Copies keep the flags, the layer name and the property map.
        item.setSolution(QStringLiteral("A"));
        item.setProperty(QStringLiteral("note"), 7);
        std::unique_ptr<PatternItem> copy(item.clone());
        QVERIFY(!copy->isEnabled());
        QCOMPARE(copy->solution(), QStringLiteral("A"));
        QCOMPARE(copy->property(QStringLiteral("note")).toInt(), 7);
        QCOMPARE(copy->name(), QStringLiteral("point"));
        // The copy has no parent, so the unique_ptr is its only owner and it is not deleted twice.
        QVERIFY(!copy->parent());
    }

    void registryCreatesEveryKind_data()
    {
        QTest::addColumn<QString>("type");
        // The row label is also the registered name, so a failing row names the kind that could
        // not be created.
        for (const char *type : {"arc", "horizfill", "vertfill", "line", "pause", "point", "polygon"})
            QTest::newRow(type) << QString::fromLatin1(type);
    }
    void registryCreatesEveryKind()
    {
        QFETCH(QString, type);
        std::unique_ptr<PatternItem> item(PatternItem::create(type));
        QVERIFY(item);
        // A fresh item carries its registered name both as its kind and as its object name, and
        // starts with the Enabled flag alone.
        QCOMPARE(item->name(), type);
        QCOMPARE(item->objectName(), type);
        QCOMPARE(item->flags(), int(ItemFlag::Enabled));
        QVERIFY(!item->parent());
    }

    void registryUnknownAndReplacement()
    {
        QVERIFY(!PatternItem::create(QStringLiteral("spline")));
        const int first = PatternItem::registerType(QStringLiteral("testkind"), &makeTestItem);
        const int second = PatternItem::registerType(QStringLiteral("testkind"), &makeOtherTestItem);
        // Registering a known name again returns the number it already had and swaps the creator,
        // so the item made below is a PointItem and no longer a PauseItem.
        QCOMPARE(second, first);
        std::unique_ptr<PatternItem> item(PatternItem::create(QStringLiteral("testkind")));
        QVERIFY(dynamic_cast<PointItem *>(item.get()));
        // A null creator can be registered; creating that kind then has to return null instead of
        // calling through the pointer.
        PatternItem::registerType(QStringLiteral("nullkind"), nullptr);
        QVERIFY(!PatternItem::create(QStringLiteral("nullkind")));
    }

    void unknownChildIsLoggedAndReadingGoesOn()
    {
        // The unknown element stands between x and y, so reading y as 2 and the layer name as
        // "Gold" proves that the loop went on after it.
        auto item = itemFromXml(QStringLiteral("<point><x>1</x><colour>red</colour><y>2</y>"
                                               "<solution>Gold</solution></point>"));
        QVERIFY(LogCapture::containsMatch(
            QRegularExpression(QStringLiteral("^Unknown attribute: .*\"colour\".*\"red\""))));
        auto *point = static_cast<PointItem *>(item.get());
        QCOMPARE(point->position(), Coordinate(1, 2, 0));
        QCOMPARE(point->solution(), QStringLiteral("Gold"));
    }

    void pointFromXml_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Coordinate>("position");
        // A y that was never given stays at Coordinate::Lowest, and that alone makes the point
        // invalid. A missing z simply reads as 0.
        QTest::newRow("x only") << "<point><x>5</x></point>" << false << Coordinate(5, Coordinate::Lowest, 0);
        QTest::newRow("pos then z") << "<point><pos>(100,200)</pos><z>5</z></point>" << true
                                    << Coordinate(100, 200, 5);
        // The order of elements matters: a pos without a z sets z back to 0, so the 5 read before
        // it is lost. In the row above, z comes second and survives.
        QTest::newRow("z then pos") << "<point><z>5</z><pos>(100,200)</pos></point>" << true
                                    << Coordinate(100, 200, 0);
        // Each element overwrites only its own axis: x becomes 1, y 2, then x 3, which gives
        // (3,2).
        QTest::newRow("last wins") << "<point><x>1</x><y>2</y><x>3</x></point>" << true
                                   << Coordinate(3, 2, 0);
        // Without the parentheses the text is no coordinate, and the position stays unset as if
        // the element were absent.
        QTest::newRow("bad pos") << "<point><pos>100,200</pos></point>" << false << Coordinate();
        // Text that is no number reads as 0 and leaves the point valid. The text "nan" in the next
        // row does parse as a number, and it makes the point invalid.
        QTest::newRow("text not a number")
            << "<point><x>abc</x><y>2</y></point>" << true << Coordinate(0, 2, 0);
        QTest::newRow("nan x") << "<point><x>nan</x><y>2</y></point>" << false
                               << Coordinate(std::nan(""), 2, 0);
        QTest::newRow("inf z") << "<point><x>1</x><y>2</y><z>inf</z></point>" << false
                               << Coordinate(1, 2, qInf());
    }
    void pointFromXml()
    {
        QFETCH(QString, xml);
        QFETCH(bool, valid);
        QFETCH(Coordinate, position);
        auto item = itemFromXml(xml);
        auto *point = static_cast<PointItem *>(item.get());
        QCOMPARE(point->isValid(), valid);
        // NaN is not equal to itself, so comparing the whole position would fail even on the right
        // result. This branch looks at x alone.
        if (std::isnan(position.x))
            QVERIFY(std::isnan(point->position().x));
        else
            QCOMPARE(point->position(), position);
    }

    void nonFiniteValuesAreNamed()
    {
        // The position is finite and complete, so the duration alone must make the point invalid.
        auto item = itemFromXml(QStringLiteral("<point><x>1</x><y>2</y><duration>-inf</duration></point>"));
        QVERIFY(!item->isValid());
        QVERIFY(!item->invalidReason().isEmpty());
        // Both ends are finite here, which leaves the velocity as the only ground for refusal.
        auto line = itemFromXml(
            QStringLiteral("<line><start>(0,0)</start><end>(1,1)</end><velocity>nan</velocity></line>"));
        QVERIFY(!line->isValid());
        auto pause = itemFromXml(QStringLiteral("<pause><duration>NaN</duration></pause>"));
        QVERIFY(!pause->isValid());
        auto pos = itemFromXml(QStringLiteral("<point><pos>(inf,1)</pos></point>"));
        QVERIFY(!pos->isValid());
    }

    void pointGeometry()
    {
        PointItem point(Coordinate(1500.7, -20.2, 3), 250, true, 12);
        // The text cuts fractions toward zero: 1500.7 gives 1500, where rounding would give 1501,
        // and -20.2 gives -20.
        QCOMPARE(point.description(), QStringLiteral("1500,-20"));
        QCOMPARE(point.startPoint(), Coordinate(1500.7, -20.2, 3));
        QVERIFY(!point.endPoint().isSet());
        QCOMPARE(point.boundingBox().min, point.boundingBox().max);
        QCOMPARE(point.featureHeight(), 12.0);
        QVERIFY(point.surfaceSensing());
        const QRectF dot = point.painterPath().boundingRect();
        // A point is drawn as a flat stroke 0.2 wide, centred on x: it starts at 1500.7 - 0.1 =
        // 1500.6. The tolerance is needed because these decimals have no exact binary form.
        QVERIFY(qAbs(dot.left() - 1500.6) < 1e-9 && qAbs(dot.width() - 0.2) < 1e-9 && dot.height() == 0);

        std::unique_ptr<PatternItem> scaled(point.scaled(2));
        // Scaling takes z along, from 3 to 6, but leaves the duration at 250. A QTransform is
        // flat, so the moved copy below loses its z and gets 0.
        QCOMPARE(scaled->startPoint(), Coordinate(3001.4, -40.4, 6));
        QCOMPARE(static_cast<PointItem *>(scaled.get())->duration(), 250.0);
        std::unique_ptr<PatternItem> moved(point.transformed(QTransform::fromTranslate(10, 20)));
        // The expected values are written as sums so that they round exactly as the mapped
        // coordinates do.
        QCOMPARE(moved->startPoint(), Coordinate(1500.7 + 10, -20.2 + 20, 0));
        std::unique_ptr<PatternItem> reversed(point.reversed());
        QCOMPARE(reversed->startPoint(), point.startPoint());
        QVERIFY(point.points(50).isEmpty());
    }

    void lineFromXmlAndGeometry()
    {
        auto item = itemFromXml(QStringLiteral("<line><start>(0,10,5)</start><end>(100,-20)</end>"
                                               "<x2>300</x2><velocity>7</velocity><surfacesensing>no"
                                               "</surfacesensing></line>"));
        auto *line = static_cast<LineItem *>(item.get());
        QVERIFY(line->isValid());
        QCOMPARE(line->start(), Coordinate(0, 10, 5));
        // The later x2 replaces only x, turning (100,-20) into (300,-20). The end was given
        // without a z and so has 0, while the start keeps its 5.
        QCOMPARE(line->end(), Coordinate(300, -20, 0));
        QCOMPARE(line->velocity(), 7.0);
        // The presence of the element switches surface sensing on; its text "no" is not looked at.
        QVERIFY(line->surfaceSensing());
        // The corners are sorted axis by axis, not taken from start and end: the lowest y, -20,
        // comes from the end, the highest y, 10, and z, 5, from the start.
        QCOMPARE(line->boundingBox(), BoundingBox(Coordinate(0, -20, 0), Coordinate(300, 10, 5)));

        std::unique_ptr<PatternItem> reversed(line->reversed());
        QCOMPARE(reversed->startPoint(), line->endPoint());
        QCOMPARE(reversed->endPoint(), line->startPoint());
        QCOMPARE(reversed->velocity(), 7.0);
        std::unique_ptr<PatternItem> scaled(line->scaled(0.5));
        QCOMPARE(scaled->startPoint(), Coordinate(0, 5, 2.5));
        QCOMPARE(scaled->endPoint(), Coordinate(150, -10, 0));
        // A turn by 90 degrees maps (x,y) to (-y,x), so the end (300,-20) lands on (20,300). The
        // start's z of 5 is dropped.
        std::unique_ptr<PatternItem> rotated(line->transformed(QTransform().rotate(90)));
        QCOMPARE(rotated->startPoint().z, 0.0);
        QVERIFY(qAbs(rotated->endPoint().x - 20) < 1e-9 && qAbs(rotated->endPoint().y - 300) < 1e-9);

        // An x2 without a y2 leaves the end incomplete, which makes the line invalid although its
        // start is whole.
        auto missingEnd = itemFromXml(QStringLiteral("<line><x>0</x><y>0</y><x2>5</x2></line>"));
        QVERIFY(!missingEnd->isValid());
    }

    void pauseCopiesAndBox()
    {
        auto item = itemFromXml(QStringLiteral("<pause><duration>1.5</duration></pause>"));
        QVERIFY(item->isValid());
        // A pause has no place of its own, yet it reports a start point at z 100000. Code that
        // walks over start points has to allow for it.
        QCOMPARE(item->startPoint(), Coordinate(0, 0, 100000));
        QVERIFY(!item->endPoint().isSet());
        QVERIFY(item->boundingBox().isEmpty()); // it prints nothing
        QVERIFY(item->painterPath().isEmpty());
        const std::unique_ptr<PatternItem> copies[] = {
            std::unique_ptr<PatternItem>(item->reversed()), std::unique_ptr<PatternItem>(item->scaled(3)),
            std::unique_ptr<PatternItem>(item->transformed(QTransform::fromTranslate(5, 5)))};
        // The duration is not a length: scaling by 3 leaves 1.5 and does not make it 4.5.
        for (const auto &copy : copies)
            QCOMPARE(static_cast<PauseItem *>(copy.get())->duration(), 1.5);
    }

    void printOperations()
    {
        RecordingPrinter printer;
        PointItem(Coordinate(1, 2), 250, false, 0).print(&printer);
        // The duration of 250 reaches the printer divided by a thousand, as 0.25, after the move
        // to the point.
        QCOMPARE(printer.calls, QStringList({"move 1,2", "activate 0.25"}));

        RecordingPrinter refusing;
        // The number counts calls from 1, so the first move is refused. It is still recorded, and
        // nothing may follow it: a point must not be activated, nor a line drawn, from a place the
        // printer did not reach.
        refusing.failMove = 1;
        PointItem(Coordinate(1, 2), 250, false, 0).print(&refusing);
        QCOMPARE(refusing.calls, QStringList({"move 1,2"}));
        RecordingPrinter refusingLine;
        refusingLine.failMove = 1;
        LineItem(Coordinate(0, 0), Coordinate(5, 0), 0, 0, false, 0).print(&refusingLine);
        QCOMPARE(refusingLine.calls, QStringList({"move 0,0"}));

        RecordingPrinter linePrinter;
        LineItem(Coordinate(0, 0), Coordinate(5, 0), 0, 0, false, 0).print(&linePrinter);
        // Goes to the same printer as the line so that the list shows the pause adding no call of
        // its own.
        PauseItem().print(&linePrinter);
        QCOMPARE(linePrinter.calls, QStringList({"move 0,0", "line 5,0"}));
    }
};

VELLACOR_TEST_MAIN(TestPatternItems)
#include "tst_patternitems.moc"
