#pragma once
// The one implementation of Progress: a frameless, translucent, modal overlay with a bold title,
// a status line and, by flags, a progress bar and Cancel and Pause buttons. A long operation
// runs on the GUI thread with one of these on the caller's stack; its Progress calls process
// events so the window repaints and the operator can press Cancel or Pause.
//
// While any view exists a long operation is running (isLongOperationRunning). Work that must
// not run inside one (a modal box from a timer, a second long operation) goes through
// runWhenIdle and waits until the outermost operation has ended.
//
// The operator's Stop must stay in view and within reach while an operation runs, so a view is
// not modal in the toolkit's sense (which would block the whole window, Stop with it): it keeps
// the operator's input away from every window but its own, boxes opened during the operation and
// the controls marked reachable (setReachable), and it stays clear of those on the screen. A view
// opened over a modal dialog is modal as before: that dialog blocks the window anyway.

#include "progress.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <functional>

class QProgressBar;
class QPushButton;

class ProgressView : public QDialog, public Progress
{
    Q_OBJECT
public:
    enum Flag { CancelButton = 1, ProgressBar = 2, PauseButton = 8 };

    ProgressView(QWidget *parent, int flags);
    ~ProgressView() override;

    bool cancelled() override;
    bool paused() override;
    bool setProgress(int value, int maximum) override;
    void setText(const QString &text) override;
    QString text() override;

    void reject() override;
    // The cancel flag as it stands, without processing events.
    bool isCancelRequested() const { return m_cancelled; }
    // Resizes to the size hint at the widget's width and centres the view over it.
    void placeOver(QWidget *widget);
    QSize sizeHint() const override;

    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *pauseButton() const { return m_pause; }

    // True while a progress view exists anywhere in the program.
    static bool isLongOperationRunning();
    // The views of the running operations, innermost last.
    static QList<ProgressView *> runningViews();
    // Cancels every running operation that has a Cancel button, as its button does; false when
    // none has one.
    static bool cancelRunning();
    // A control (widget or action) the operator reaches during an operation, which no view
    // covers: the jog grid's Stop.
    static void setReachable(QObject *control);
    static bool isReachable(const QObject *control);
    // Runs the task now when no long operation runs, else once the outermost one has ended
    // (from the event loop, in the order asked). A task given a key replaces a waiting task of
    // the same key, so a repeating timer cannot stack up copies. The task is dropped when the
    // context object is destroyed first.
    static void runWhenIdle(QObject *context, std::function<void()> task, const QString &key = QString());

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void processEvents(bool withUserInput);
    // Moves the view up or down, within its parent window, off the reachable controls.
    void keepClearOfReachable();
    // Not modal: the input guard keeps the other windows' input away instead.
    bool m_guarding = false;

    QString m_text;
    QWidget *m_titlePlaceholder = nullptr;
    QWidget *m_textPlaceholder = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_pause = nullptr;
    bool m_cancelled = false;
    bool m_paused = false;
};
