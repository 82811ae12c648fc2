/*
 * Refuses the calibration request at once, without touching the dispenser.
 */
#include "remotesurfacefindercallback.h"

bool RemoteSurfaceFinderCallback::calibrateDispenser()
{
    return false;
}
