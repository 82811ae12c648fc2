/*
 * Lets virtual time pass whenever the operation under test reports or polls. Each call ends up in
 * step(), which advances the clock, fires due timers, processes events and then runs scheduled
 * actions, in that order.
 */
#include "runningprogress.h"

#include "clock.h"

#include <QApplication>
#include <QWidget>

// A step of 0 or less would leave the clock standing and run() looping forever, so it becomes 1
// ms.
RunningProgress::RunningProgress(qint64 stepMs)
    : m_stepMs(stepMs > 0 ? stepMs : 1)
    , m_start(Clock::now())
{
}

bool RunningProgress::cancelled()
{
    // The step comes first, so a cancel scheduled for this moment already shows in this answer.
    step();
    return m_cancelled;
}

bool RunningProgress::setProgress(int value, int maximum)
{
    m_progress.append({value, maximum});
    step();
    return !m_cancelled;
}

void RunningProgress::setText(const QString &text)
{
    m_text = text;
    m_texts << text;
    step();
}

void RunningProgress::watch(QObject *root)
{
    m_roots.append(root);
}

void RunningProgress::at(qint64 elapsedMs, std::function<void()> action)
{
    m_scheduled.append({elapsedMs, std::move(action)});
}

void RunningProgress::cancelAfter(qint64 elapsedMs)
{
    at(elapsedMs, [this] { m_cancelled = true; });
}

// Not for use inside a timer handler or action: step() returns at once there, so the clock this
// loop waits for would not move.
void RunningProgress::run(qint64 ms)
{
    const qint64 end = Clock::now() + ms;
    while (Clock::now() < end)
        step();
}

qint64 RunningProgress::elapsed() const
{
    return Clock::now() - m_start;
}

void RunningProgress::step()
{
    // A timer or an action that itself polls this progress must not recurse into the step.
    if (m_inStep)
        return;
    m_inStep = true;
    ++m_steps;
    Clock::advance(m_stepMs);
    fireDueTimers();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (int i = 0; i < m_scheduled.size();) {
        if (elapsed() >= m_scheduled[i].at) {
            // Taken out before it runs, because the action may call at() and change the list. The
            // index stays put, as the next entry has moved into its place.
            const auto action = m_scheduled.takeAt(i).action;
            action();
        } else {
            ++i;
        }
    }
    m_inStep = false;
}

QList<QTimer *> RunningProgress::activeTimers() const
{
    QList<QObject *> roots;
    if (QCoreApplication::instance())
        roots << QCoreApplication::instance();
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *w : QApplication::topLevelWidgets())
            roots << w;
    }
    for (const QPointer<QObject> &r : m_roots) {
        if (r)
            roots << r.data();
    }
    QList<QTimer *> timers;
    for (QObject *root : roots) {
        // findChildren() leaves out the root itself, so a root that is a timer is added here.
        if (auto *t = qobject_cast<QTimer *>(root))
            timers << t;
        for (QTimer *t : root->findChildren<QTimer *>()) {
            if (t->isActive() && !timers.contains(t))
                timers << t;
        }
    }
    return timers;
}

void RunningProgress::fireDueTimers()
{
    const qint64 now = Clock::now();
    const QList<QTimer *> timers = activeTimers();
    for (QTimer *t : timers) {
        // The key is just an address: a null pointer in the entry means the old timer is gone and
        // a new one has its place, a different id that it was restarted.
        auto it = m_watched.find(t);
        // A timer seen for the first time, or stopped and started again, runs from now.
        if (it == m_watched.end() || !it->timer || it->timerId != t->timerId()) {
            m_watched.insert(t, {t, t->timerId(), now + t->interval()});
            continue;
        }
        if (now < it->due)
            continue;
        // Like a real event loop that was busy: one firing however late, then a full interval.
        it->due = now + qMax(1, t->interval());
        // Stopped before the handler runs, so that a handler which starts the timer again is not
        // undone.
        if (t->isSingleShot())
            t->stop();
        ++m_firings[t];
        // The handler may delete its own timer; the entry is then dropped.
        QPointer<QTimer> guard(t);
        // timeout() is a private signal that cannot be emitted from here, hence the call by name.
        QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection);
        if (!guard)
            m_watched.remove(t);
    }
}
