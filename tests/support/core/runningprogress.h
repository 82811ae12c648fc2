#pragma once
// A Progress that lets time run, as the progress view does in the program: at every call it
// moves the virtual clock on by one step, fires each watched QTimer that has come due in
// virtual time, and processes pending events (queued signals, posted events, modal boxes).
// A monitor tick, a robot poll, a trackball tick or an autosave thus happens during a long
// operation just as it would on the instrument. Actions can be scheduled at virtual times
// ("press Stop 2 s into the print") and run from inside the operation.

#include "progress.h"

#include <QHash>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

class RunningProgress : public Progress
{
public:
    // stepMs: virtual time each call adds on top of whatever the operation slept itself.
    explicit RunningProgress(qint64 stepMs = 10);

    bool cancelled() override;
    bool paused() override { return m_paused; }
    bool setProgress(int value, int maximum) override;
    void setText(const QString &text) override;
    QString text() override { return m_text; }

    // Timers below root fire in virtual time (the application object and every top-level
    // widget are always watched). Objects without a parent, such as a Hardware made by a test,
    // are watched only when named here.
    void watch(QObject *root);
    // Runs action once, from inside the operation, when the virtual clock is at least
    // elapsedMs past this object's creation.
    void at(qint64 elapsedMs, std::function<void()> action);
    void cancelAfter(qint64 elapsedMs);
    void cancel() { m_cancelled = true; }
    void pause() { m_paused = true; }

    // One step outside any operation: lets the clock, the timers and the event loop run for
    // ms of virtual time in steps of the step size.
    void run(qint64 ms);

    qint64 elapsed() const;
    int steps() const { return m_steps; }
    int timerFirings(QTimer *timer) const { return m_firings.value(timer); }
    QStringList texts() const { return m_texts; }
    QVector<QPair<int, int>> progressCalls() const { return m_progress; }

private:
    struct Watched
    {
        QPointer<QTimer> timer;
        int timerId = -1;
        qint64 due = 0;
    };
    struct Scheduled
    {
        qint64 at;
        std::function<void()> action;
    };

    void step();
    void fireDueTimers();
    QList<QTimer *> activeTimers() const;

    qint64 m_stepMs;
    qint64 m_start;
    bool m_inStep = false;
    bool m_cancelled = false;
    bool m_paused = false;
    int m_steps = 0;
    QString m_text;
    QStringList m_texts;
    QVector<QPair<int, int>> m_progress;
    QVector<QPointer<QObject>> m_roots;
    QHash<QTimer *, Watched> m_watched;
    QHash<QTimer *, int> m_firings;
    QVector<Scheduled> m_scheduled;
};
