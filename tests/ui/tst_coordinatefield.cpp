// The coordinate field: its text forms per axis mask, commits from typing (Return, focus loss),
// the unset value, setValue without signals, and the go action.

#include "coordinatefield.h"
#include "testenvironment.h"

#include <QAction>
#include <QSignalSpy>

// Covers both directions of the field: a value set by code becomes text under the axis mask, and
// typed text becomes a value announced by changed(). The data-driven tests pair each _data()
// function with the test of the same name, one run per row.
class TestCoordinateField : public QObject
{
    Q_OBJECT
private slots:
    void displayText_data();
    void displayText();
    void unsetText();
    void typing_data();
    void typing();
    void commitOnFocusLoss();
    void untouchedTextKeepsValue_data();
    void untouchedTextKeepsValue();
    void setValueIsSilent();
    void goAction();
    void sizeHintFollowsMask();
};

void TestCoordinateField::displayText_data()
{
    QTest::addColumn<Coordinate>("value");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("text");
    // Each number is rounded to a whole one and right-aligned to 7 characters, with two spaces
    // between columns. 1234.5 becomes 1235 and -0.5 becomes -1, not 0.
    QTest::newRow("halves away from zero")
        << Coordinate{1234.5, -0.5, 10} << 255 << "   1235       -1       10";
    // Mask 4 leaves only Z, and 3.4 rounds down to 3.
    QTest::newRow("z only") << Coordinate{1, 2, 3.4} << 4 << "      3";
    // Mask 3 shows X and Y: -1.5 rounds away from zero to -2, while 2.49 stays at 2.
    QTest::newRow("xy") << Coordinate{-1.5, 2.49, 3} << 3 << "     -2        2";
    // A mask for X alone is not shown as a single column; the field falls back to all three axes.
    QTest::newRow("mask 1 shows all") << Coordinate{1, 2, 3} << 1 << "      1        2        3";
    // The result must read 0, without the minus sign that plain formatting of a rounded -0.4 could
    // leave.
    QTest::newRow("small negative is 0") << Coordinate{-0.4, 0, 0} << 255 << "      0        0        0";
    // Seven characters are a minimum width: a longer number is written in full and pushes the next
    // column along.
    QTest::newRow("wider than 7") << Coordinate{123456789, 0, 0} << 3 << "123456789        0";
}

void TestCoordinateField::displayText()
{
    QFETCH(Coordinate, value);
    QFETCH(int, mask);
    QFETCH(QString, text);
    CoordinateField field;
    field.setAxisMask(mask);
    field.setValue(value);
    QCOMPARE(field.text(), text);
}

void TestCoordinateField::unsetText()
{
    CoordinateField field;
    // A new field has no value. Its placeholder depends on whether undefined input is accepted,
    // and each setter below refreshes the text at once.
    QCOMPARE(field.text(), QStringLiteral("N/A"));
    field.setAcceptUndefined(true);
    QCOMPARE(field.text(), QStringLiteral("UNDEFINED"));
    field.setUndefinedText(QStringLiteral("none"));
    QCOMPARE(field.text(), QStringLiteral("none"));
}

void TestCoordinateField::typing_data()
{
    QTest::addColumn<bool>("acceptUndefined");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("emitted");
    QTest::addColumn<Coordinate>("value");
    QTest::addColumn<QString>("text");
    const Coordinate start{1, 2, 3};
    // A lone number is copied to all three axes. This differs from two numbers, where the missing
    // Z becomes 0, as commitOnFocusLoss() shows.
    QTest::newRow("one number fills all")
        << false << "5" << 1 << Coordinate{5, 5, 5} << "      5        5        5";
    QTest::newRow("three numbers") << false << "1, 2 ,30" << 1 << Coordinate{1, 2, 30}
                                   << "      1        2       30";
    // Text that parses to the current value is reformatted but emits nothing.
    QTest::newRow("same value") << false << "1 2 3" << 0 << start << "      1        2        3";
    // The same bad text has two outcomes: here the old value comes back silently, while in the
    // next row, with undefined input accepted, it unsets the field and counts as a change.
    QTest::newRow("garbage restores") << false << "abc" << 0 << start << "      1        2        3";
    QTest::newRow("garbage unsets") << true << "abc" << 1 << Coordinate() << "UNDEFINED";
}

void TestCoordinateField::typing()
{
    QFETCH(bool, acceptUndefined);
    QFETCH(QString, typed);
    QFETCH(int, emitted);
    QFETCH(Coordinate, value);
    QFETCH(QString, text);
    CoordinateField field;
    field.setAcceptUndefined(acceptUndefined);
    field.setValue({1, 2, 3});
    QSignalSpy spy(&field, &CoordinateField::changed);
    // Selecting the shown text makes the typed keys replace it instead of being added to it.
    field.selectAll();
    QTest::keyClicks(&field, typed);
    // Return raises both returnPressed and editingFinished; the second commit finds nothing new.
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(spy.count(), emitted);
    // Rows that expect no signal leave the spy empty, and first() must not be called on an empty
    // list.
    if (emitted)
        QCOMPARE(spy.first().first().value<Coordinate>(), value);
    QCOMPARE(field.value(), value);
    QCOMPARE(field.text(), text);
}

void TestCoordinateField::commitOnFocusLoss()
{
    CoordinateField field;
    QSignalSpy spy(&field, &CoordinateField::changed);
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("7 8"));
    // Sent directly to the field, the event triggers the commit without a window that really holds
    // the focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&field, &out);
    QCOMPARE(spy.count(), 1);
    // Two numbers fill X and Y, and Z becomes 0 because the field had no earlier value.
    QCOMPARE(field.value(), (Coordinate{7, 8, 0}));
    QCOMPARE(field.text(), QStringLiteral("      7        8        0"));
}

void TestCoordinateField::untouchedTextKeepsValue_data()
{
    QTest::addColumn<Coordinate>("value");
    QTest::addColumn<int>("mask");
    // Each row holds something its text does not show. Here 1234.4 is displayed as 1234, so
    // parsing the text again would lose the fraction.
    QTest::newRow("fractions") << Coordinate{1234.4, 20, 30.6} << 255;
    QTest::newRow("xy hides z") << Coordinate{100, 200, 5000} << 3;
    QTest::newRow("z only hides xy") << Coordinate{100, 200, 5000} << 4;
}

// Passing through a field (Tab in and out, Return on the shown text) is no edit: the shown
// text drops fractions and hidden axes, and reading it back would overwrite them.
void TestCoordinateField::untouchedTextKeepsValue()
{
    QFETCH(Coordinate, value);
    QFETCH(int, mask);
    CoordinateField field;
    field.setAxisMask(mask);
    field.setValue(value);
    QSignalSpy spy(&field, &CoordinateField::changed);
    // Three ways to commit without typing follow: losing focus, the bare editingFinished signal,
    // and Return. None of them may emit changed() or alter the value.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(&field, &out);
    emit field.editingFinished();
    QTest::keyClick(&field, Qt::Key_Return);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(field.value(), value);
}

void TestCoordinateField::setValueIsSilent()
{
    CoordinateField field;
    QSignalSpy spy(&field, &CoordinateField::changed);
    // A value set by code updates the text but does not emit changed(), which is kept for edits by
    // the user.
    field.setValue({4, 5, 6});
    QCOMPARE(field.text(), QStringLiteral("      4        5        6"));
    QCOMPARE(spy.count(), 0);
}

void TestCoordinateField::goAction()
{
    CoordinateField field;
    field.enableGo();
    // The repeated call must not add a second action, which the count of 1 below confirms.
    field.enableGo();
    QAction *go = field.goAction();
    QVERIFY(go);
    QCOMPARE(field.actions().count(go), 1);
    // There is nowhere to go while the field has no value, so the action stays disabled until one
    // is set.
    QVERIFY(!go->isEnabled());
    field.setValue({10, 20, 30});
    QVERIFY(go->isEnabled());
    QSignalSpy spy(&field, &CoordinateField::go);
    go->trigger();
    QCOMPARE(spy.count(), 1);
    // The signal carries the field's full value, so a receiver need not read the field again.
    QCOMPARE(spy.first().first().value<Coordinate>(), (Coordinate{10, 20, 30}));
}

void TestCoordinateField::sizeHintFollowsMask()
{
    CoordinateField field;
    const int all = field.sizeHint().width();
    field.setAxisMask(AxisZ);
    const int z = field.sizeHint().width();
    QVERIFY(z < all);
    field.enableGo();
    // Enabling the go action widens the hint by exactly 24 pixels, on top of the width needed for
    // the one visible column.
    QCOMPARE(field.sizeHint().width(), z + 24);
}

VELLACOR_TEST_MAIN(TestCoordinateField)
#include "tst_coordinatefield.moc"
