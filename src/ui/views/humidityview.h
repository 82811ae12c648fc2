#pragma once
// The "Humidity Control" dock's panel: once a second it reads the humidity sensor, plots the
// relative humidity of the last 200 readings, shows humidity and temperature, edits the
// humidity limits, and under humidity control (relay mode 1) switches the relay with
// hysteresis: on below the minimum, off above the maximum. Rebinds on Hardware::changed.

#include <QPointer>
#include <QWidget>

class GraphAxis;
class GraphWidget;
class HumiditySensor;
class HumiditySeries;
class QDoubleSpinBox;
class QLabel;
class QTimer;

class HumidityView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int intervalMs = 1000;

    explicit HumidityView(QWidget *parent = nullptr);
    ~HumidityView() override;

    GraphWidget *graph() const { return m_graph; }
    HumiditySeries *series() const { return m_series; }
    QLabel *humidityLabel() const { return m_humidity; }
    QLabel *temperatureLabel() const { return m_temperature; }
    QDoubleSpinBox *minimumBox() const { return m_minimum; }
    QDoubleSpinBox *maximumBox() const { return m_maximum; }
    QTimer *timer() const { return m_timer; }

    void rebind();
    // One reading (the timer's work).
    void tick();

private:
    void limitEdited(bool minimumFinished);

    GraphWidget *m_graph = nullptr;
    GraphAxis *m_xAxis = nullptr;
    GraphAxis *m_yAxis = nullptr;
    HumiditySeries *m_series = nullptr;
    QLabel *m_humidity = nullptr;
    QLabel *m_temperature = nullptr;
    QDoubleSpinBox *m_minimum = nullptr;
    QDoubleSpinBox *m_maximum = nullptr;
    QTimer *m_timer = nullptr;
    QPointer<HumiditySensor> m_sensor;
};
