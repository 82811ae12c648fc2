#pragma once
// The dispenser calibration as the operator runs it: impedance scan, resonances, dispensing
// frequency, scan file, monitoring frequencies and statistics, with monitoring off meanwhile.
// One procedure for the calibration view, the surface finder and the remote control. The
// "present" hook lets the user interface show the calibration view when the surface search
// asks for a calibration; without a hook (headless) the procedure runs directly.

#include "dispenser.h"

#include <QVector>

#include <functional>

class Progress;
class QObject;

class DispenserCalibration
{
public:
    struct Result
    {
        bool ok = false;
        QVector<Dispenser::ScanPoint> scan;
        QVector<Dispenser::Resonance> resonances; // the three selected ones
        Dispenser::Entries entries;               // the five monitoring frequencies
    };

    // Runs the whole calibration. A board that stops answering fails it: the previous
    // statistics, dispensing frequency and scan file are kept. Monitoring is on afterwards.
    // view and progress may be null; the progress text becomes "Analyzing dispenser
    // statistics..." after the scan (the caller sets the text for the scan).
    static bool calibrate(Dispenser *dispenser, Dispenser::ImpedanceScanInterface *view, Progress *progress,
                          Result *result = nullptr);

    // Shows a calibration over window (a widget of the user interface, may be null) and runs
    // it; true when the dispenser was calibrated.
    using Presenter = std::function<bool(Dispenser *dispenser, QObject *window)>;
    static void setPresenter(Presenter presenter);
    static bool hasPresenter();
    // The installed presenter, or the headless calibration without view and progress.
    static bool present(Dispenser *dispenser, QObject *window);
};
