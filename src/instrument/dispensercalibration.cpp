/*
 * Runs the calibration as one fixed sequence on the dispenser: copy and clear the statistics,
 * scan, choose resonances and channels, measure new statistics, and only then set the frequency
 * and write the scan file. Both failure exits after the scan starts put the copied statistics back
 * before monitoring resumes. A single process-wide presenter, when installed, takes the place of
 * the direct run in present().
 */
#include "dispensercalibration.h"

#include "progress.h"

#include <QDebug>

namespace {
// A function-local static is constructed on first use, so setPresenter() works whatever the order
// of static initialization. It starts empty.
DispenserCalibration::Presenter &installedPresenter()
{
    static DispenserCalibration::Presenter presenter;
    return presenter;
}
} // namespace

bool DispenserCalibration::calibrate(Dispenser *dispenser, Dispenser::ImpedanceScanInterface *view,
                                     Progress *progress, Result *result)
{
    Result local;
    Result &r = result ? *result : local;
    r = Result();
    if (!dispenser)
        return false;

    dispenser->setMonitoring(false);
    // Copied by value, because resetStatistics() overwrites the live values next.
    const Dispenser::Statistics previous = dispenser->statistics();
    dispenser->resetStatistics();

    bool answered = false;
    r.scan = dispenser->impedanceScan(view, progress, &answered);
    if (!answered) {
        dispenser->setStatistics(previous);
        dispenser->setMonitoring(true);
        qWarning().noquote() << "Dispenser calibration failed: the previous calibration is kept";
        return false;
    }
    if (progress)
        progress->setText(QStringLiteral("Analyzing dispenser statistics..."));

    // selectResonances() returns three entries for any scan, even an empty one, so r.resonances[0]
    // below exists.
    r.resonances = Dispenser::selectResonances(Dispenser::findResonances(r.scan));
    r.entries = Dispenser::pickFrequencies(r.resonances);
    // The statistics come before the frequency and the scan file so that a board failing
    // half-way leaves the whole previous calibration in place.
    if (!dispenser->calibrateStatistics(r.entries, progress)) {
        dispenser->setStatistics(previous);
        dispenser->setMonitoring(true);
        qWarning().noquote() << "Dispenser calibration failed: the previous calibration is kept";
        return false;
    }
    // The dispensing frequency is where the chosen resonance starts, not its peak.
    dispenser->setFrequency(r.resonances[0].start.frequency);
    dispenser->saveScan(r.scan);
    dispenser->setMonitoring(true);
    r.ok = true;
    return true;
}

void DispenserCalibration::setPresenter(Presenter presenter)
{
    installedPresenter() = std::move(presenter);
}

bool DispenserCalibration::hasPresenter()
{
    return static_cast<bool>(installedPresenter());
}

bool DispenserCalibration::present(Dispenser *dispenser, QObject *window)
{
    if (!dispenser)
        return false;
    if (const Presenter &presenter = installedPresenter())
        return presenter(dispenser, window);
    return calibrate(dispenser, nullptr, nullptr);
}
