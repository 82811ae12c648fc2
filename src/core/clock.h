#pragma once
// The one clock behind every sleep, wait and deadline of the program. In real time it is a
// monotonic timer and QThread::msleep; tests switch it to virtual time, where sleeping moves
// the clock forward at once, so a 10 s time-out or a 0.5 s settling delay costs nothing.
// Virtual time belongs to the GUI thread; other threads always see real time.

#include <QtGlobal>

#include <functional>

class Clock
{
public:
    // Milliseconds since an arbitrary, fixed origin.
    static qint64 now();
    static void sleep(qint64 ms);
    static void sleepSeconds(double seconds);

    static void setVirtual(bool on);
    static bool isVirtual();
    // Moves virtual time forward (no effect in real time).
    static void advance(qint64 ms);
    // Called after every virtual sleep with the new time: lets emulated devices move on.
    static void setSleepHook(std::function<void(qint64)> hook);
};

// A point in time a number of milliseconds from now, on the Clock.
class Deadline
{
public:
    explicit Deadline(qint64 ms) : m_end(Clock::now() + ms) {}
    bool hasExpired() const { return Clock::now() >= m_end; }
    qint64 remaining() const
    {
        const qint64 r = m_end - Clock::now();
        return r > 0 ? r : 0;
    }

private:
    qint64 m_end;
};

// Elapsed time on the Clock.
class Stopwatch
{
public:
    Stopwatch() : m_start(Clock::now()) {}
    void restart() { m_start = Clock::now(); }
    qint64 elapsed() const { return Clock::now() - m_start; }

private:
    qint64 m_start;
};
