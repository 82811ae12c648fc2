#pragma once
// The print dialog's choices as the check-list planner takes them, and the planner itself: it
// lists, row by row, what the printer will do with these options (go to a well, load, empty,
// print or cure each item, the finishing move) without touching the hardware; it only reads
// the robot's position and safe height.

#include "checkliststep.h"
#include "coordinate.h"

#include <QString>
#include <QVector>

class Pattern;

class PrintOptions
{
public:
    int dispenseMode = 0;
    int curingMode = 0; // Printer::CuringMode
    bool emptyOnFinish = true;
    bool goToSafeHeight = true;
    bool returnToStart = true;
    bool optimize = false;
    bool useAxisCalibration = false;
    // The axis calibration's cant when it is used and exists, else (0, 0).
    Coordinate cantSlopes{0, 0, 0};
    // As the printer takes them: the surface calibration (when its type is not 0) turns and
    // tilts every robot point, each layer lies layerThickness (um) above the one before, and
    // the head lifts by retractionHeight (um) between items. The plan's rows show X and Y
    // only, so the last two change no text; they are here so that the preview is planned
    // with every option the print uses.
    bool useSurfaceCalibration = false;
    double layerThickness = 5;
    double retractionHeight = 300;
    Pattern *pattern = nullptr;

    // The planned rows. A print the printer would refuse before its first move opens with the
    // refusal, in the printer's words, as an error row of kind CheckNone.
    QVector<CheckListStep> plan() const;
    // Plans and replaces the rows of PrintCheckList::instance().
    void buildCheckList() const;

    // Why a print in this dispense mode (Printer::DispenseMode) cannot run on the instrument as
    // it is: Dispense and Spray need the electronics board's dispenser, without which nothing
    // would leave the nozzle while the print goes through every move. Empty when it can run.
    static QString dispenserRefusal(int dispenseMode);
};
