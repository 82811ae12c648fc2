#pragma once
// How every long, blocking operation (print, solution change, surface search, robot wait,
// burst, homing, scan, calibration) reports what it does and learns whether the operator wants
// it to stop. Such operations run on the GUI thread; the implementation keeps the window alive
// by processing events inside cancelled(), setProgress() and setText().
//
// Cancel and pause are one-way: once raised they stay raised for the object's life.

#include <QString>

class Progress
{
public:
    virtual ~Progress() = default;

    // Cheap enough for a tight polling loop; lets the window handle pending events.
    virtual bool cancelled() = 0;
    // Reads the pause request only; processes no events.
    virtual bool paused() = 0;
    // Shows value of maximum, processes events, and answers !cancelled().
    virtual bool setProgress(int value, int maximum) = 0;
    // Replaces and repaints the status line at once.
    virtual void setText(const QString &text) = 0;
    virtual QString text() = 0;
};

// Saves the status text and puts it back when the scope ends (nested operations that show a
// temporary status use it).
class ProgressTextSaver
{
public:
    explicit ProgressTextSaver(Progress *progress)
        : m_progress(progress), m_text(progress ? progress->text() : QString())
    {
    }
    ~ProgressTextSaver()
    {
        if (m_progress)
            m_progress->setText(m_text);
    }
    ProgressTextSaver(const ProgressTextSaver &) = delete;
    ProgressTextSaver &operator=(const ProgressTextSaver &) = delete;

private:
    Progress *m_progress;
    QString m_text;
};
