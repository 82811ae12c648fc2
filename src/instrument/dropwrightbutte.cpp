/*
 * Registers the model under its own name and otherwise behaves exactly as its base class does.
 */
#include "dropwrightbutte.h"

const QString DropwrightButte::ModelName = Robot::registerModel(
    QStringLiteral("Dropwright Butte"), [] { return static_cast<Robot *>(new DropwrightButte); }, true);

DropwrightButte::DropwrightButte(QObject *parent)
    : DropwrightTarn(parent)
{
}

DropwrightButte::~DropwrightButte() = default;
