/*
 * Turns each cancelled, setProgress and setText call into one direct onTimeout() on the robot
 * while it is polling, and never requests cancellation.
 */
#include "pollingprogress.h"

#include "robot.h"

PollingProgress::PollingProgress(Robot *robot)
    : m_robot(robot)
{
}

bool PollingProgress::cancelled()
{
    events();
    return false;
}

bool PollingProgress::setProgress(int, int)
{
    events();
    return true;
}

void PollingProgress::setText(const QString &)
{
    events();
}

void PollingProgress::events()
{
    if (m_robot->isPolling()) {
        ++polls;
        m_robot->onTimeout();
    }
}
