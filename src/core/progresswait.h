#pragma once
// Progress in front of another Progress, for the steps of a long operation whose length is
// known in advance (a dwell, a spray, a solution change):
//
// - CountdownProgress shows the step's text with the whole seconds left ("Reloading Water...
//   8 s left") and moves the bar through the step as its time passes. The step is handed
//   `countdown.get()`, which is null when there is no progress to show on, so the step keeps
//   its own rules for running without one.
// - ProgressSpan maps everything shown on the bar into one part of an enclosing bar and moves
//   it by time, so a print's bar goes on advancing through a solution change made of several
//   steps.
//
// Both pass cancel, pause and the status text through; they live on the caller's stack for
// the one step. Times come from Clock, so they follow the virtual clock in tests.

#include "clock.h"
#include "progress.h"

#include <QString>

class CountdownProgress : public Progress
{
public:
    // seconds not above 0 (or not a number) counts nothing down: the text is shown as it is.
    CountdownProgress(Progress *inner, double seconds);
    CountdownProgress(const CountdownProgress &) = delete;
    CountdownProgress &operator=(const CountdownProgress &) = delete;

    Progress *get() { return m_inner ? this : nullptr; }

    bool cancelled() override;
    bool paused() override;
    // The step's own value is not shown: the time decides.
    bool setProgress(int value, int maximum) override;
    void setText(const QString &text) override;
    QString text() override;

private:
    void show();

    Progress *m_inner;
    QString m_text;
    qint64 m_total;
    Stopwatch m_elapsed;
    qint64 m_shownSeconds = -1;
    int m_shownPermille = -1;
};

class ProgressSpan : public Progress
{
public:
    // The bar of inner shows from .. to of maximum while this span lives; expected seconds is
    // how long the part is expected to take (it stops short of `to` when it takes longer).
    ProgressSpan(Progress *inner, int from, int to, int maximum, double expectedSeconds);
    // The same, standing in for *slot (an operation's progress member) while it lives.
    ProgressSpan(Progress **slot, int from, int to, int maximum, double expectedSeconds);
    ~ProgressSpan() override;
    ProgressSpan(const ProgressSpan &) = delete;
    ProgressSpan &operator=(const ProgressSpan &) = delete;

    Progress *get() { return m_inner ? this : nullptr; }

    bool cancelled() override;
    bool paused() override;
    bool setProgress(int value, int maximum) override;
    void setText(const QString &text) override;
    QString text() override;

private:
    Progress *m_inner;
    int m_from;
    int m_to;
    int m_maximum;
    double m_expectedMs;
    Stopwatch m_elapsed;
    Progress **m_slot = nullptr;
};
