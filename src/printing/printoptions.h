#pragma once
// The print dialog's choices as the check-list planner takes them, and the planner itself: it
// lists, row by row, what the printer will do with these options (go to a well, load, empty,
// print or cure each item, the finishing move) without touching the hardware; it only reads
// the robot's position and safe height.

#include "checkliststep.h"
#include "coordinate.h"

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
    Pattern *pattern = nullptr;

    // The planned rows.
    QVector<CheckListStep> plan() const;
    // Plans and replaces the rows of PrintCheckList::instance().
    void buildCheckList() const;
};
