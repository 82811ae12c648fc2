#pragma once
// The surface-search callback of a remotely started search: nobody is at the window to
// calibrate the dispenser, so a search that finds it in need of calibration ends at once.

#include "robot.h"

class RemoteSurfaceFinderCallback : public Robot::FindSurfaceCallback
{
public:
    // Always false: the search gives up ("Dispenser calibration aborted").
    bool calibrateDispenser() override;
};
