/*
 * Polls a humidity sensor from a timer and feeds each reading to the graph, the two labels and, in
 * relay mode 1, the relay. rebind() decides whether the panel is live: it looks up the current
 * sensor, and only a connected one gets the timer started and the widgets enabled. The limits are
 * kept by the sensor, not here: rebind() copies them into the boxes, limitEdited() writes them
 * back, and tick() reads them afresh for every relay decision.
 */
#include "humidityview.h"

#include "graphaxis.h"
#include "graphwidget.h"
#include "hardware.h"
#include "humiditysensor.h"
#include "humidityseries.h"
#include "relaycontrol.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

HumidityView::HumidityView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    m_graph = new GraphWidget(this);
    m_graph->setObjectName(QStringLiteral("humidityGraph"));
    m_series = new HumiditySeries(m_graph);
    m_xAxis = new GraphAxis(m_graph);
    m_xAxis->setRange(0, 200, 20);
    m_xAxis->setMinorTicks(2);
    m_xAxis->setTitle(tr("Sample number"));
    m_yAxis = new GraphAxis(m_graph);
    m_yAxis->setRange(0, 100, 10);
    m_yAxis->setMinorTicks(5);
    m_yAxis->setTitle(tr("Relative Humidity (%)"));
    m_graph->setXAxis(m_xAxis);
    m_graph->setYAxis(m_yAxis);
    m_graph->addSeries(m_series);
    m_graph->setMessage(tr("Humidity Sensor Not Found"));
    layout->addWidget(m_graph);

    // Both labels get the width of a full-scale reading, so the row does not shift as the number
    // of digits changes.
    const int valueWidth = fontMetrics().horizontalAdvance(QStringLiteral("100.0XX"));
    m_humidity = new QLabel(this);
    m_humidity->setObjectName(QStringLiteral("humidity"));
    m_humidity->setFixedWidth(valueWidth);
    m_temperature = new QLabel(this);
    m_temperature->setObjectName(QStringLiteral("temperature"));
    m_temperature->setFixedWidth(valueWidth);
    auto newBox = [this](const QString &name) {
        auto *box = new QDoubleSpinBox(this);
        box->setObjectName(name);
        box->setRange(0, 100);
        box->setDecimals(1);
        return box;
    };
    m_minimum = newBox(QStringLiteral("minHumidity"));
    m_maximum = newBox(QStringLiteral("maxHumidity"));
    connect(m_minimum, &QDoubleSpinBox::editingFinished, this, [this] { limitEdited(true); });
    connect(m_maximum, &QDoubleSpinBox::editingFinished, this, [this] { limitEdited(false); });

    // Two rows (readings, then limits), so the panel fits a tab beside the log.
    auto *row = new QGridLayout;
    row->addWidget(new QLabel(tr("Humidity:"), this), 0, 0);
    row->addWidget(m_humidity, 0, 1);
    row->addWidget(new QLabel(tr("Temperature:"), this), 0, 2);
    row->addWidget(m_temperature, 0, 3);
    row->addWidget(new QLabel(tr("Min:"), this), 1, 0);
    row->addWidget(m_minimum, 1, 1);
    row->addWidget(new QLabel(tr("Max:"), this), 1, 2);
    row->addWidget(m_maximum, 1, 3);
    row->setColumnStretch(4, 1);
    layout->addLayout(row);

    m_timer = new QTimer(this);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &HumidityView::tick);

    if (Hardware *hardware = Hardware::instance())
        connect(hardware, &Hardware::changed, this, &HumidityView::rebind);
    // Picks up a sensor that is already present, since changed() reports only later changes.
    rebind();
}

HumidityView::~HumidityView() = default;

void HumidityView::rebind()
{
    // Going idle comes first, so the early return below leaves no timer running and no editable
    // limits from a previous sensor.
    m_timer->stop();
    setEnabled(false);
    Hardware *hardware = Hardware::instance();
    m_sensor = hardware ? hardware->humiditySensor() : nullptr;
    if (!m_sensor || !m_sensor->isConnected()) {
        // The graph says why the panel is idle, also after a sensor went away.
        m_graph->setMessage(tr("Humidity Sensor Not Found"));
        return;
    }
    m_graph->clearMessage();
    const QPair<double, double> limits = m_sensor->limits();
    {
        const QSignalBlocker a(m_minimum);
        const QSignalBlocker b(m_maximum);
        m_minimum->setValue(limits.first);
        m_maximum->setValue(limits.second);
    }
    m_timer->start(intervalMs);
    setEnabled(true);
}

void HumidityView::tick()
{
    Hardware *hardware = Hardware::instance();
    // The sensor can vanish or disconnect between two ticks without a rebind; such a tick does
    // nothing and the timer keeps running.
    if (!hardware || !m_sensor || !m_sensor->isConnected())
        return;
    const double t = m_sensor->temperature();
    const double h = m_sensor->humidity();
    // A reading that is not a number says nothing about the air; it must not switch the relay.
    if (!std::isfinite(h) || !std::isfinite(t))
        return;
    m_series->addSample(static_cast<float>(h));
    m_graph->update();
    m_temperature->setText(QStringLiteral("%1°F").arg(t, 0, 'f', 1));
    m_humidity->setText(QStringLiteral("%1%").arg(h, 0, 'f', 1));

    RelayControl *relay = hardware->relay();
    // In any other mode the reading has already been plotted and shown, but the relay is left
    // alone.
    if (hardware->relayMode() != 1 || !relay)
        return;
    const QPair<double, double> limits = m_sensor->limits();
    const bool on = relay->state();
    // Between the limits the relay keeps its state, which prevents rapid toggling. With limits 40
    // and 50, a reading of 45 changes nothing, 50.1 switches an active relay off and 39.9 switches
    // an inactive one on.
    if (h > limits.second && on)
        relay->setState(false);
    else if (h < limits.first && !on)
        relay->setState(true);
}

// The box just edited wins: if the limits meet or cross, the other one is moved 1 away, within its
// box's range. With limits 40 and 50, entering 60 as the minimum makes the maximum 61.
void HumidityView::limitEdited(bool minimumFinished)
{
    if (!m_sensor)
        return;
    double minimum = m_minimum->value();
    double maximum = m_maximum->value();
    if (minimum >= maximum) {
        if (minimumFinished)
            maximum = qMin(m_maximum->maximum(), minimum + 1);
        else
            minimum = qMax(m_minimum->minimum(), maximum - 1);
    }
    {
        const QSignalBlocker a(m_minimum);
        const QSignalBlocker b(m_maximum);
        m_minimum->setValue(minimum);
        m_maximum->setValue(maximum);
    }
    // Passed on even when no correction was needed, so the next tick already uses the new limits.
    m_sensor->setLimits(minimum, maximum);
}
