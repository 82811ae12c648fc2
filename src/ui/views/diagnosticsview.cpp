/*
 * Plots one change score per dispenser sample against a threshold line and lists the figures of
 * the single channels in a table. The constructor builds both tabs, then bind takes the dispenser
 * from the hardware and connects its newSample signal to sampleArrived, which updates the graph
 * and the table. bind runs again when the hardware changes and drops the old connection before
 * making a new one, so samples from one dispenser at a time reach the view.
 */
#include "diagnosticsview.h"

#include "dispenser.h"
#include "electronics.h"
#include "graphaxis.h"
#include "graphwidget.h"
#include "hardware.h"
#include "leveldelegate.h"
#include "sampleseries.h"

#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

DiagnosticsView::DiagnosticsView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("diagnosticsTabs"));
    layout->addWidget(m_tabs);

    m_graph = new GraphWidget(m_tabs);
    m_graph->setObjectName(QStringLiteral("diagnosticsGraph"));
    m_scores = new SampleSeries(GraphSeries::Line, m_graph);
    m_scores->setColor(palette().color(QPalette::Text));
    m_threshold = new GraphSeries(GraphSeries::Line, m_graph);
    m_threshold->setColor(Qt::red);
    m_xAxis = new GraphAxis(m_graph);
    m_xAxis->setRange(0, 200, 50);
    m_xAxis->setMinorTicks(2);
    m_xAxis->setTitle(tr("Sample number"));
    m_yAxis = new GraphAxis(m_graph);
    // The range reaches a little past 0 and 1, so a curve lying at either value stays clear of the
    // graph's edge.
    m_yAxis->setRange(-0.005, 1.1, 0.1);
    m_yAxis->setTicks(0, 1, 0.1);
    m_yAxis->setMinorTicks(5);
    m_yAxis->setTitle(tr("Sensor signal (Arb. units)"));
    m_graph->setXAxis(m_xAxis);
    m_graph->setYAxis(m_yAxis);
    m_graph->addSeries(m_scores);
    m_graph->addSeries(m_threshold);
    m_tabs->addTab(m_graph, tr("Graph"));

    m_levels = new QTreeWidget(m_tabs);
    m_levels->setObjectName(QStringLiteral("diagnosticsLevels"));
    m_levels->setColumnCount(6);
    m_levels->setHeaderLabels(
        {tr("#"), tr("Frequency"), tr("Average"), tr("Std. Dev."), tr("Current"), tr("Level")});
    m_levels->setRootIsDecorated(false);
    // Row i belongs to channel i, which sampleArrived relies on when it looks rows up by index;
    // the label counts from 1, so channel 0 reads "1".
    for (int i = 0; i < Dispenser::channelCount; ++i)
        m_levels->addTopLevelItem(new QTreeWidgetItem(m_levels, {QString::number(i + 1)}));
    m_levels->setItemDelegateForColumn(LevelColumn, new LevelDelegate(m_levels));
    m_tabs->addTab(m_levels, tr("Levels"));

    if (Hardware *hardware = Hardware::instance()) {
        connect(hardware, &Hardware::changed, this, &DiagnosticsView::bind);
        // A view made after the hardware shows its dispenser at once.
        if (hardware->electronics() && hardware->electronics()->dispenser())
            bind();
    }
}

DiagnosticsView::~DiagnosticsView() = default;

Dispenser *DiagnosticsView::dispenser() const
{
    return m_dispenser;
}

void DiagnosticsView::bind()
{
    // A dispenser destroyed in the meantime reads as null here and needs no disconnecting. Without
    // this step, a hardware change that keeps the same dispenser would connect it twice and add
    // each of its samples twice.
    if (m_dispenser)
        disconnect(m_dispenser, &Dispenser::newSample, this, &DiagnosticsView::sampleArrived);
    Hardware *hardware = Hardware::instance();
    Electronics *electronics = hardware ? hardware->electronics() : nullptr;
    m_dispenser = electronics ? electronics->dispenser() : nullptr;
    if (m_dispenser) {
        const double t = m_dispenser->changedThreshold();
        // Two points at the same height make a level line across the whole sample range: a
        // threshold of 0.3 runs from (0, 0.3) to (capacity, 0.3).
        m_threshold->setPoints({QPointF(0, t), QPointF(SampleSeries::capacity, t)});
        connect(m_dispenser, &Dispenser::newSample, this, &DiagnosticsView::sampleArrived);
        m_graph->update();
    } else {
        m_scores->clear();
        m_threshold->clear();
    }
}

void DiagnosticsView::sampleArrived()
{
    Hardware *hardware = Hardware::instance();
    if (!hardware || !hardware->electronics() || !m_dispenser)
        return;
    const Dispenser::Readings readings = m_dispenser->readings();
    const Dispenser::Statistics statistics = m_dispenser->statistics();
    // The score comes from the same readings and statistics that fill the table below, so both
    // tabs describe the same sample.
    const double score = m_dispenser->changeScore(readings, statistics);
    m_scores->addSample(static_cast<float>(score));
    m_graph->update();

    // The score is added before this test, so the graph's history has no gaps while the other tab
    // is shown. The table needs just the latest sample and catches up with the first one that
    // arrives after its tab is opened.
    if (m_tabs->currentWidget() != m_levels)
        return;
    for (int i = 0; i < Dispenser::channelCount; ++i) {
        QTreeWidgetItem *row = m_levels->topLevelItem(i);
        const Dispenser::ChannelStatistics &channel = statistics[i];
        row->setText(FrequencyColumn, QString::number(channel.frequency, 'g', 6));
        row->setText(AverageColumn, QString::number(channel.average, 'g', 6));
        row->setText(StdDevColumn, QString::number(channel.stdDev, 'g', 6));
        // The current reading and the level are stored as numbers, not as formatted text, so a
        // delegate can compute with them. The level is scaled by 20: a channelLevel of 0.5 is
        // stored as 10.
        row->setData(CurrentColumn, Qt::DisplayRole, readings[i].value);
        row->setData(LevelColumn, Qt::DisplayRole,
                     20 * m_dispenser->channelLevel(readings[i].value, channel.average, channel.stdDev));
    }
}
