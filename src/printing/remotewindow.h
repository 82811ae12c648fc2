#pragma once
// What the remote control needs of the program's main window: start a print and learn how it
// ended, run the dispenser calibration over the window, run a remote command that waits under
// the window's progress, tell whether a long operation is running and cancel it. The user
// interface implements it and registers the window; this layer never sees a widget.

#include <functional>

class Dispenser;
class Progress;
class QString;

class RemoteWindow
{
public:
    RemoteWindow() = default;
    RemoteWindow(const RemoteWindow &) = delete;
    RemoteWindow &operator=(const RemoteWindow &) = delete;
    // Unregisters the window when it is the registered one.
    virtual ~RemoteWindow();

    // One print of the pattern the window shows; true when it ran and was not cancelled.
    virtual bool print(bool resume, bool useResumeOffset) = 0;
    // Shows the dispenser calibration over the window, runs it to its end and closes it; true
    // when the dispenser was calibrated.
    virtual bool calibrateDispenser(Dispenser *dispenser) = 0;
    // True while a long operation (a print, a burst, a calibration) runs and processes events:
    // nothing may start another one meanwhile.
    virtual bool isBusy() const = 0;

    enum PrintOutcome { PrintFinished, PrintFailed, PrintCancelled, PrintPaused };
    // How the last print() ended; PrintFailed also when it was refused before it began or a
    // robot fault stopped it.
    virtual PrintOutcome lastPrintOutcome() const = 0;
    // Cancels the running long operation as its Cancel button does (a print then stops by the
    // path of that button); false when no operation with a Cancel button runs.
    virtual bool cancelLongOperation() = 0;
    // Runs a remote command that waits (a move, a surface search, a burst) under a progress of
    // the window's, showing text: the window repaints meanwhile, other connections are served,
    // and its Cancel (Escape), the window's Stop and cancelLongOperation end the wait. The
    // operation polls the progress it is given. False when it was cancelled.
    virtual bool runRemoteOperation(const QString &text,
                                    const std::function<void(Progress *)> &operation) = 0;

    // The registered window, or null. Registering null unregisters.
    static RemoteWindow *instance();
    static void setInstance(RemoteWindow *window);
};
