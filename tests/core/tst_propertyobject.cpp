/*
 * Exercises an object that keeps named QVariant values, with id and name stored as ordinary
 * entries among them. Each test builds its own PropertyObject, so nothing carries over from one to
 * the next. Changes are followed through a QSignalSpy, where the signal's first argument is the
 * property name. XML passes in and out as attributes of a single element, and writeXml runs once
 * for each row of its data function.
 */
#include "coordinate.h"
#include "propertyobject.h"
#include "testenvironment.h"

#include <QColor>
#include <QDomDocument>
#include <QSignalSpy>

class TestPropertyObject : public QObject
{
    Q_OBJECT
private slots:
    void changeNotification();
    void readXml();
    void writeXml_data();
    void writeXml();
    void copy();
};

void TestPropertyObject::changeNotification()
{
    PropertyObject o;
    QSignalSpy spy(&o, &PropertyObject::propertyChanged);
    o.setProperty("speed", 5);
    o.setProperty("speed", 5);
    QCOMPARE(spy.count(), 1);
    // An invalid QVariant for an unknown name is no change: no signal, and no empty entry is left
    // behind.
    o.setProperty("missing", QVariant());
    QCOMPARE(spy.count(), 1);
    QVERIFY(!o.properties().contains("missing"));
    o.setProperty("home", QVariant::fromValue(Coordinate(1, 2, 3)));
    o.setProperty("home", QVariant::fromValue(Coordinate(1, 2, 3)));
    QCOMPARE(spy.count(), 2);
    // Only real changes signal. "speed" already holds 5, so three entries add two signals, taking
    // the count from 2 to 4, with "a" before "b".
    o.setProperties({{"a", 1}, {"speed", 5}, {"b", 2}});
    QCOMPARE(spy.count(), 4);
    QCOMPARE(spy.at(2).at(0).toString(), QStringLiteral("a"));
    QCOMPARE(spy.at(3).at(0).toString(), QStringLiteral("b"));
    QCOMPARE(o.id(), 0);
    QCOMPARE(o.name(), QString());
    QCOMPARE(o.property("none", 7), QVariant(7));
}

void TestPropertyObject::readXml()
{
    QDomDocument doc;
    QVERIFY(doc.setContent(QStringLiteral("<solution id=\"7\" name=\"A\"/>")));
    PropertyObject o;
    QSignalSpy spy(&o, &PropertyObject::propertyChanged);
    o.readXml(doc.documentElement());
    // The attribute text "7" must come back as an int, while "name" stays a string.
    QCOMPARE(o.property("id").userType(), int(QMetaType::Int));
    QCOMPARE(o.id(), 7);
    QCOMPARE(o.property("name"), QVariant(QStringLiteral("A")));
    QCOMPARE(spy.count(), 2);

    // Same object, which still holds id 7: text that is no number must not leave the old id
    // standing.
    QVERIFY(doc.setContent(QStringLiteral("<solution id=\"x\"/>")));
    o.readXml(doc.documentElement());
    QCOMPARE(o.id(), 0);
}

void TestPropertyObject::writeXml_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("int") << QVariant(-12) << "-12";
    QTest::newRow("double shortest") << QVariant(0.1) << "0.1";
    QTest::newRow("double large") << QVariant(1.5e20) << "1.5e+20";
    QTest::newRow("bool") << QVariant(true) << "true";
    QTest::newRow("text") << QVariant(QStringLiteral("a b")) << "a b";
    // Only x and y are written, cut towards zero: 1.9 gives 1 and -2.5 gives -2.
    QTest::newRow("coordinate") << QVariant::fromValue(Coordinate(1.9, -2.5, 0)) << "(1,-2)";
    QTest::newRow("colour") << QVariant(QColor(255, 0, 16)) << "#ff0010";
}

void TestPropertyObject::writeXml()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    PropertyObject o;
    o.setProperty("v", value);
    QDomDocument doc;
    QDomElement e = doc.createElement("record");
    o.writeXml(e);
    QCOMPARE(e.attribute("v"), text);
    // The short text must still read back as exactly the same double.
    if (value.userType() == QMetaType::Double)
        QCOMPARE(e.attribute("v").toDouble(), value.toDouble());
}

void TestPropertyObject::copy()
{
    QObject parent;
    PropertyObject o(&parent);
    o.setName("original");
    o.setId(3);
    PropertyObject c(o);
    QVERIFY(!c.parent());
    QCOMPARE(c.name(), QStringLiteral("original"));
    QCOMPARE(c.id(), 3);
    c.setName("copy");
    QCOMPARE(o.name(), QStringLiteral("original"));
}

VELLACOR_TEST_MAIN(TestPropertyObject)
#include "tst_propertyobject.moc"
