#pragma once
// A Progress that behaves like the progress view: every call lets the event loop run, which
// here means one poll of the robot whenever its poll timer is running. Counts those polls, so a
// test can show that none ran during a long operation such as homing.

#include "progress.h"

class Robot;

class PollingProgress : public Progress
{
public:
    explicit PollingProgress(Robot *robot);

    bool cancelled() override;
    bool paused() override { return false; }
    bool setProgress(int, int) override;
    void setText(const QString &) override;
    QString text() override { return QString(); }

    // The polls run from this progress's calls.
    int polls = 0;

private:
    void events();

    Robot *m_robot;
};
