/*
 * Puts a slider between a title and a value label and forwards the slider's signals. Changes of
 * range, suffix or value end in relabel(), which reads the value back from the slider, so the
 * label shows what the slider holds rather than what was requested.
 */
#include "rangecontrol.h"

#include "doubleslider.h"

#include <QHBoxLayout>
#include <QLabel>

RangeControl::RangeControl(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_title->hide();
    m_slider = new DoubleSlider(this);
    m_value = new QLabel(this);
    m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_title);
    layout->addWidget(m_slider, 100);
    layout->addWidget(m_value);

    // Relabels before emitting, so a receiver that reads the label finds the new text.
    connect(m_slider, &DoubleSlider::valueChanged, this, [this](double v) {
        relabel();
        emit valueChanged(v);
    });
    connect(m_slider, &DoubleSlider::finalValue, this, [this](double v) {
        relabel();
        emit finalValue(v);
    });
    fitValueWidth();
    relabel();
}

void RangeControl::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
}

void RangeControl::setRange(double a, double b)
{
    m_slider->setRange(a, b);
    fitValueWidth();
    relabel();
}

void RangeControl::setSuffix(const QString &suffix)
{
    m_suffix = suffix;
    fitValueWidth();
    relabel();
}

void RangeControl::setValue(double x)
{
    m_slider->setValue(x);
    relabel();
}

double RangeControl::value() const
{
    return m_slider->value();
}

QString RangeControl::valueText(double value) const
{
    const QString number = QString::number(value, 'f', m_decimals);
    if (m_suffix.isEmpty())
        return number;
    // The two-argument arg() fills both places in one pass, so a place marker inside the suffix is
    // not replaced.
    return QStringLiteral("%1 %2").arg(number, m_suffix);
}

void RangeControl::fitValueWidth()
{
    // Depends on maximum and suffix, so a change of either must call this again; the 8 pixels are
    // slack around the text.
    m_value->setFixedWidth(m_value->fontMetrics().horizontalAdvance(valueText(m_slider->maximum())) + 8);
}

void RangeControl::relabel()
{
    m_value->setText(valueText(m_slider->value()));
}
