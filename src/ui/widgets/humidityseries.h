#pragma once
// The humidity view's ring of the last 200 relative-humidity readings: the diagnostics
// view's sample ring under its own name.

#include "sampleseries.h"

class HumiditySeries : public SampleSeries
{
    Q_OBJECT
public:
    explicit HumiditySeries(QObject *parent = nullptr)
        : SampleSeries(Line, parent)
    {
    }
};
