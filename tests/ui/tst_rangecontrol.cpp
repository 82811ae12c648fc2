// The double slider and the range control: positions in hundredths, valueChanged on every
// move and finalValue only when the mouse lets go (never from the keyboard or setValue), the
// value text with its unit, the hidden title and the value label fitted to the maximum.

#include "doubleslider.h"
#include "rangecontrol.h"
#include "testenvironment.h"

#include <QLabel>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {
QRect handleRect(DoubleSlider &slider)
{
    QStyleOptionSlider option;
    option.initFrom(&slider);
    option.orientation = slider.orientation();
    option.minimum = slider.QSlider::minimum();
    option.maximum = slider.QSlider::maximum();
    option.sliderPosition = slider.sliderPosition();
    option.sliderValue = slider.QSlider::value();
    return slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
}
} // namespace

class TestRangeControl : public QObject
{
    Q_OBJECT
private slots:
    void positions_data();
    void positions();
    void finalValueOnlyOnMouseRelease();
    void grooveClickEndsWithFinalValue();
    void valueText_data();
    void valueText();
    void titleAndValueWidth();
};

void TestRangeControl::positions_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("position");
    QTest::addColumn<double>("readBack");
    QTest::newRow("0.125 rounds up") << 0.125 << 13 << 0.13;
    QTest::newRow("455.5 kHz") << 455.5 << 45550 << 455.5;
    QTest::newRow("zero") << 0.0 << 0 << 0.0;
    QTest::newRow("20 V") << 20.0 << 2000 << 20.0;
}

void TestRangeControl::positions()
{
    QFETCH(double, value);
    QFETCH(int, position);
    QFETCH(double, readBack);
    DoubleSlider slider;
    slider.setRange(0, 600);
    QSignalSpy changed(&slider, &DoubleSlider::valueChanged);
    QSignalSpy final(&slider, &DoubleSlider::finalValue);
    slider.setValue(value);
    QCOMPARE(slider.QSlider::value(), position);
    QCOMPARE(slider.value(), readBack);
    QCOMPARE(changed.count(), position == 0 ? 0 : 1);
    QCOMPARE(final.count(), 0);

    slider.setRange(200, 600);
    QCOMPARE(slider.QSlider::minimum(), 20000);
    QCOMPARE(slider.QSlider::maximum(), 60000);
    QCOMPARE(slider.maximum(), 600.0);
    QCOMPARE(slider.orientation(), Qt::Horizontal);
    QVERIFY(slider.hasTracking());
}

void TestRangeControl::finalValueOnlyOnMouseRelease()
{
    RangeControl control;
    control.setRange(0, 20);
    control.setSuffix(QStringLiteral(" V"));
    control.resize(400, 40);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
    DoubleSlider *slider = control.slider();
    QSignalSpy changed(&control, &RangeControl::valueChanged);
    QSignalSpy final(&control, &RangeControl::finalValue);

    // Keyboard: the value moves and shows, no final value.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().at(0).toDouble(), 0.01);
    QCOMPARE(control.valueLabel()->text(), QStringLiteral("0.0  V"));
    control.setValue(5);
    QCOMPARE(control.valueLabel()->text(), QStringLiteral("5.0  V"));
    QCOMPARE(final.count(), 0);

    // A drag of the handle: one final value, at the release.
    const QPoint start = handleRect(*slider).center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
    QMouseEvent move(QEvent::MouseMove, start + QPoint(60, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QVERIFY(changed.count() > 2);
    QCOMPARE(final.count(), 0);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, start + QPoint(60, 0));
    QCOMPARE(final.count(), 1);
    QVERIFY(slider->value() > 5);
    QCOMPARE(final.last().at(0).toDouble(), slider->value());
}

void TestRangeControl::grooveClickEndsWithFinalValue()
{
    // A click on the groove pages the slider without grabbing the handle; its release must
    // still commit, or the slider would show a value its owner never received.
    DoubleSlider slider;
    slider.setRange(0, 20);
    slider.setValue(0);
    slider.resize(400, 30);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider));
    QSignalSpy final(&slider, &DoubleSlider::finalValue);
    const QPoint farRight(slider.width() - 5, slider.height() / 2);
    QTest::mouseClick(&slider, Qt::LeftButton, Qt::NoModifier, farRight);
    QVERIFY(slider.value() > 0);
    QCOMPARE(final.count(), 1);
    QCOMPARE(final.last().at(0).toDouble(), slider.value());
}

void TestRangeControl::valueText_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("no suffix") << QString() << 0.5 << QStringLiteral("0.5");
    QTest::newRow("volts") << QStringLiteral(" V") << 0.5 << QStringLiteral("0.5  V");
    QTest::newRow("kilohertz") << QStringLiteral(" kHz") << 455.5 << QStringLiteral("455.5  kHz");
}

void TestRangeControl::valueText()
{
    QFETCH(QString, suffix);
    QFETCH(double, value);
    QFETCH(QString, text);
    RangeControl control;
    control.setRange(0, 600);
    control.setSuffix(suffix);
    control.setValue(value);
    QCOMPARE(control.valueText(value), text);
    QCOMPARE(control.valueLabel()->text(), text);
}

void TestRangeControl::titleAndValueWidth()
{
    RangeControl control;
    control.setRange(200, 600);
    control.setSuffix(QStringLiteral(" kHz"));
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
    QVERIFY(!control.titleLabel()->isVisible());
    QCOMPARE(control.slider()->x(), 0); // no gap left for a missing title
    control.setTitle(QStringLiteral("Strength"));
    QVERIFY(control.titleLabel()->isVisible());

    QLabel *label = control.valueLabel();
    const int needed = label->fontMetrics().horizontalAdvance(QStringLiteral("600.0  kHz"));
    QCOMPARE(label->width(), needed + 8);
    QCOMPARE(label->minimumWidth(), label->maximumWidth());
    // The layout does not move while the slider does.
    const QRect before = label->geometry();
    control.setValue(200);
    control.setValue(599.99);
    QCOMPARE(label->geometry(), before);
}

VELLACOR_TEST_MAIN(TestRangeControl)
#include "tst_rangecontrol.moc"
