#pragma once
// A labelled DoubleSlider: an optional title on the left, the slider, and the current value
// with its unit on the right in a label wide enough for the maximum, so the row does not move
// while the slider does. Passes on the slider's valueChanged and finalValue.

#include <QString>
#include <QWidget>

class DoubleSlider;
class QLabel;

class RangeControl : public QWidget
{
    Q_OBJECT
public:
    explicit RangeControl(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setRange(double a, double b);
    // The unit shown after the number; the ones in use start with a blank (" V", " kHz").
    void setSuffix(const QString &suffix);
    // Moves the slider (valueChanged follows, never finalValue).
    void setValue(double x);
    double value() const;

    QString valueText(double value) const;

    DoubleSlider *slider() const { return m_slider; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *valueLabel() const { return m_value; }

signals:
    void valueChanged(double v);
    void finalValue(double v);

private:
    void fitValueWidth();
    void relabel();

    QLabel *m_title = nullptr;
    DoubleSlider *m_slider = nullptr;
    QLabel *m_value = nullptr;
    QString m_suffix;
    int m_decimals = 1;
};
