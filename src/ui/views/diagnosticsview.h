#pragma once
// The "Diagnostics" dock's panel: what the dispenser monitor sees. A running graph of the
// change score of the last 200 samples against the "changed" threshold, and a table of the
// five monitoring channels (frequency, calibrated average and spread, current reading, level
// bar), filled only while its tab is shown. Follows the dispenser across Hardware::changed.

#include <QPointer>
#include <QWidget>

class Dispenser;
class GraphAxis;
class GraphSeries;
class GraphWidget;
class QTabWidget;
class QTreeWidget;
class SampleSeries;

class DiagnosticsView : public QWidget
{
    Q_OBJECT
public:
    enum Column { ChannelColumn, FrequencyColumn, AverageColumn, StdDevColumn, CurrentColumn, LevelColumn };

    explicit DiagnosticsView(QWidget *parent = nullptr);
    ~DiagnosticsView() override;

    GraphWidget *graph() const { return m_graph; }
    SampleSeries *scoreSeries() const { return m_scores; }
    GraphSeries *thresholdSeries() const { return m_threshold; }
    QTabWidget *tabs() const { return m_tabs; }
    QTreeWidget *levels() const { return m_levels; }
    Dispenser *dispenser() const;

    // Follows the hardware's current dispenser (run on every Hardware::changed).
    void bind();
    // One monitor sample: score into the graph, the channels into the table when it is shown.
    void sampleArrived();

private:
    GraphWidget *m_graph = nullptr;
    GraphAxis *m_xAxis = nullptr;
    GraphAxis *m_yAxis = nullptr;
    SampleSeries *m_scores = nullptr;
    GraphSeries *m_threshold = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTreeWidget *m_levels = nullptr;
    QPointer<Dispenser> m_dispenser;
};
