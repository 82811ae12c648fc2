/*
 * Tells the time and sleeps on one of two clocks: a monotonic timer, or a counter that sleeping
 * moves forward at once. onVirtualThread() picks the clock at each call of now() and sleep(), and
 * sleepSeconds() ends in sleep(). The counter, the mode flag and the hook are shared by the whole
 * process.
 */
#include "clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cmath>

namespace {
std::atomic<bool> g_virtual{false};
std::atomic<qint64> g_virtualNow{0};
std::function<void(qint64)> g_hook;

QElapsedTimer &realTimer()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

bool onVirtualThread()
{
    if (!g_virtual)
        return false;
    // Without an application object there is no GUI thread to compare with, so any calling thread
    // then gets virtual time.
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}
} // namespace

qint64 Clock::now()
{
    if (onVirtualThread())
        return g_virtualNow;
    return realTimer().elapsed();
}

void Clock::sleep(qint64 ms)
{
    if (ms <= 0)
        return;
    if (onVirtualThread()) {
        g_virtualNow += ms;
        if (g_hook)
            g_hook(g_virtualNow);
        return;
    }
    QThread::msleep(static_cast<unsigned long>(ms));
}

void Clock::sleepSeconds(double seconds)
{
    // A negative, NaN or absurd duration never becomes a huge sleep.
    if (!(seconds > 0))
        return;
    const double ms = std::min(seconds * 1000.0, 24.0 * 3600.0 * 1000.0);
    sleep(static_cast<qint64>(std::llround(ms)));
}

void Clock::setVirtual(bool on)
{
    // Virtual time takes over from the real reading; switching on twice keeps the counter.
    if (on && !g_virtual)
        g_virtualNow = realTimer().elapsed();
    g_virtual = on;
}

bool Clock::isVirtual()
{
    return g_virtual;
}

void Clock::advance(qint64 ms)
{
    if (g_virtual && ms > 0) {
        g_virtualNow += ms;
        if (g_hook)
            g_hook(g_virtualNow);
    }
}

void Clock::setSleepHook(std::function<void(qint64)> hook)
{
    g_hook = std::move(hook);
}
