#pragma once
// A line series over the last 200 samples: a fixed ring that overwrites its oldest entry, read
// back oldest first as the points (i, sample). The diagnostics view plots the dispenser's
// change score with it, the humidity view (as HumiditySeries) the relative humidity.

#include "graphseries.h"

#include <array>

class SampleSeries : public GraphSeries
{
    Q_OBJECT
public:
    static constexpr int capacity = 200;

    explicit SampleSeries(int style = Line, QObject *parent = nullptr);

    int size() const override { return m_count; }
    QPointF point(int index) const override;
    void clear() override;

    void addSample(float value);
    int head() const { return m_head; }

private:
    std::array<float, capacity> m_ring{};
    int m_count = 0;
    int m_head = 0; // next write
};
