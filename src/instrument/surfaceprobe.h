#pragma once
// What the surface search needs from the dispenser: whether it must be calibrated first, its
// monitor switched off and on, samples classified against a baseline frozen at the start, and
// a nudge for the views after each pass. The robot adapts the electronics' dispenser to it;
// tests script it.

class SurfaceProbe
{
public:
    // The dispenser's classification of a sample (Dispenser::State).
    enum State { Unchanged = 1, Changed = 3, Marginal = 5 };

    virtual ~SurfaceProbe() = default;
    virtual bool needsCalibration() = 0;
    virtual void setMonitoring(bool on) = 0;
    // Whether the monitor runs now; the search leaves it as it found it.
    virtual bool isMonitoring() const { return true; }
    // Freezes the statistics every later sample is classified against.
    virtual void takeBaseline() = 0;
    virtual int sampleState() = 0;
    virtual void announceSample() = 0;
};
