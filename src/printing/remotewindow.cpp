/*
 * Holds a plain pointer to the registered window; destroying another window leaves it registered.
 */
#include "remotewindow.h"

namespace {
RemoteWindow *g_window = nullptr;
}

RemoteWindow::~RemoteWindow()
{
    if (g_window == this)
        g_window = nullptr;
}

RemoteWindow *RemoteWindow::instance()
{
    return g_window;
}

void RemoteWindow::setInstance(RemoteWindow *window)
{
    g_window = window;
}
