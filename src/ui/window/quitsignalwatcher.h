#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (a session logout, `kill`, Ctrl+C in the terminal) into
// closing the main window, so the program leaves through its ordinary exit path and saves its
// window state instead of dying on the spot. The signal handler only writes one byte to a
// socket pair; the rest runs on the event loop. Once the quit has begun (the first signal, or
// the end of the event loop) further signals are ignored.

#include <QObject>

#include <functional>

class QSocketNotifier;
class QWidget;

class QuitSignalWatcher : public QObject
{
    Q_OBJECT
public:
    // The window is asked for when a signal arrives (it may not exist yet when the watcher
    // is installed; a signal is then handled once the event loop runs).
    explicit QuitSignalWatcher(std::function<QWidget *()> window, QObject *parent = nullptr);
    ~QuitSignalWatcher() override;

    // True once a signal has come (start-up skips the event loop when it came during start).
    bool received() const { return m_received; }

    // Set (true) on the window just before a signal closes it: its close handler must not ask
    // the operator anything, as nobody may be there to answer.
    static constexpr const char *closingOnQuitSignalProperty = "closingOnQuitSignal";

private:
    void readSignal();

    std::function<QWidget *()> m_window;
    QSocketNotifier *m_notifier = nullptr;
    bool m_received = false;
};
