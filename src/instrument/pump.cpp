/*
 * Constructs and destroys a QObject that adds no state.
 */
#include "pump.h"

PumpControl::PumpControl(QObject *parent)
    : QObject(parent)
{
}

PumpControl::~PumpControl() = default;
