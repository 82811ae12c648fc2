#pragma once
// The dispenser tester's settings file in the test configuration directory. The program ships
// it as an optional file the operator installs by hand, so tests that use a tester install the
// shipped copy themselves and remove it afterwards.

#include <QString>

class DispenserTesterFile
{
public:
    static QString path();
    // Copies the shipped file into place; false if it could not (or is there already).
    static bool install();
    static void remove();
};
