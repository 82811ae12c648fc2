#include "quitsignalwatcher.h"

#include "progressview.h"

#include <QApplication>
#include <QDebug>
#include <QSocketNotifier>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};
const int g_signals[] = {SIGTERM, SIGINT, SIGHUP};

void setHandler(void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int number : g_signals)
        sigaddset(&action.sa_mask, number);
    action.sa_flags = SA_RESTART;
    for (int number : g_signals)
        ::sigaction(number, &action, nullptr);
}

void onSignal(int number)
{
    // Only async-signal-safe calls here. The first signal begins the quit; the ones after it
    // are ignored, so that a second Ctrl+C cannot cut the quit's saves short.
    setHandler(SIG_IGN);
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(g_fds[0], &byte, 1);
}
} // namespace
#endif

QuitSignalWatcher::QuitSignalWatcher(std::function<QWidget *()> window, QObject *parent)
    : QObject(parent)
    , m_window(std::move(window))
{
#ifdef Q_OS_UNIX
    if (g_fds[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_fds) != 0)
        return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignalWatcher::readSignal);
    setHandler(onSignal);
#endif
}

QuitSignalWatcher::~QuitSignalWatcher()
{
#ifdef Q_OS_UNIX
    if (!m_notifier)
        return;
    // The event loop has ended: what follows (the window's and the settings' saves) is the
    // quit, which a signal must not cut short either.
    setHandler(SIG_IGN);
    delete m_notifier;
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
#endif
}

void QuitSignalWatcher::readSignal()
{
#ifdef Q_OS_UNIX
    char byte = 0;
    if (::read(g_fds[1], &byte, 1) != 1)
        return;
    // A second signal that came before the first had been ignored: the quit has begun.
    if (m_received)
        return;
    m_received = true;
    qInfo() << "Signal" << int(byte) << "received, closing the main window";
    // A modal dialog open at that moment would keep its own loop running; close it first.
    // (A progress view closed this way cancels its operation.) Bounded, in case a dialog
    // refuses to leave the modal stack.
    for (int i = 0; i < 16; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->close())
            break;
    }
    // A running operation's view is not modal (it leaves Stop within reach): it is cancelled
    // as its Cancel button would.
    for (ProgressView *view : ProgressView::runningViews())
        view->reject();
    QWidget *window = m_window ? m_window() : nullptr;
    if (window) {
        // The window saves what it can without asking: nobody is there to answer.
        window->setProperty(closingOnQuitSignalProperty, true);
        window->close();
    } else
        QCoreApplication::quit();
#endif
}
