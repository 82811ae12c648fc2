#pragma once
// One row of the print check list: an action the print will perform (go somewhere, load,
// empty, print or cure an item) with what it refers to. Rows are plain values; the solution
// and position pointers are not owned.

#include "coordinate.h"

#include <QString>
#include <QVariantMap>

class Position;
class Solution;

enum CheckListKind : int {
    CheckNone = 0,
    CheckGo = 1,
    CheckLoad = 2,
    CheckEmpty = 3,
    CheckFind = 4,
    CheckDispense = 5,
    CheckSpray = 6,
    CheckPrint = 7,
    CheckCure = 8,
};

struct CheckListStep
{
    // A row's state when it has been done.
    static constexpr int Done = 3;
    // A row the print cannot carry out (a solution without a target); its "error" parameter
    // says why.
    static constexpr int Error = 4;

    Solution *solution = nullptr;
    Position *position = nullptr;
    Coordinate coordinate;
    int kind = CheckNone;
    int state = 0;
    QString text;
    QVariantMap parameters; // key order

    // "NONE", "GO", "LOAD", "EMPTY", "FIND", "DISPENSE", "SPRAY", "PRINT", "CURE".
    static QString kindName(int kind);
};
