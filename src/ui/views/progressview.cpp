/*
 * Ties the state of a long operation to the lifetime of its view. The constructor registers the
 * view in g_views and, unless a modal dialog is active, engages an application-wide event filter;
 * the destructor undoes both and, after the last view, schedules the waiting idle tasks. In
 * between, the operation calls setProgress, setText and cancelled, which process events, so that
 * button clicks can set flags the operation then reads. All shared state is plain globals without
 * locks, so everything here belongs on the GUI thread.
 */
#include "progressview.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {
// The running views in the order they were opened: a long operation runs while any exists.
QList<ProgressView *> g_views;
// A dynamic property, so that widgets and actions can both carry the mark without a common base
// class.
const char ReachableProperty[] = "reachableDuringOperations";

// Open to the operator's input during an operation: the views themselves, a dialog or box that
// is modal in the toolkit's sense (opened during the operation, or it would have made the view
// modal too) with what it opens, and the controls marked reachable.
bool openToInput(const QWidget *widget)
{
    // The walk ends at the widget's own window, so a mark on a container covers its children but
    // not the windows they open.
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (ProgressView::isReachable(w))
            return true;
    // Follows owners from window to window, so a combo box's popup inside a modal box is let
    // through because of the box.
    for (const QWidget *top = widget->window(); top;
         top = top->parentWidget() ? top->parentWidget()->window() : nullptr) {
        if (qobject_cast<const ProgressView *>(top) || top->isModal())
            return true;
    }
    return false;
}

// While an operation runs: the operator's input (mouse, keys, shortcuts, drops, a window
// manager's close) reaches only what openToInput allows, as a modal dialog would have it,
// except that the reachable controls stay live. The first view installs it, the last removes it.
class InputGuard : public QObject
{
public:
    // Counts the guarding views: the first takes the count from 0 to 1 and installs the filter,
    // while a nested one takes it to 2 and returns early.
    static void engage()
    {
        if (s_count++ > 0)
            return;
        s_guard = new InputGuard;
        qApp->installEventFilter(s_guard);
        // What a press started in the other windows ends now, as a modal dialog ends it: a
        // trackball drag would otherwise go on driving the stage under the operation.
        while (QWidget *popup = QApplication::activePopupWidget())
            if (!popup->close())
                break;
        notifyWindows(QEvent::WindowBlocked);
    }
    static void release()
    {
        // With two views open, the inner one's end gives 1 and the guard stays; the outer one's
        // gives 0 and removes it.
        if (--s_count > 0)
            return;
        // Destroying a QObject also takes it off the application's filter list, so no
        // removeEventFilter call is needed.
        delete s_guard;
        s_guard = nullptr;
        notifyWindows(QEvent::WindowUnblocked);
    }

protected:
    // Returning true swallows the event, false lets it go on to its receiver. Types not listed,
    // such as paints and timers, pass untouched, which keeps the windows repainting during the
    // operation.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        // Leaves the switch ahead of the spontaneous test below, which would otherwise wave every
        // shortcut through.
        case QEvent::Shortcut:
            // Sent by the shortcut map as a plain event, never a spontaneous one.
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::InputMethod:
        case QEvent::Close:
            // The program's own events (a close on a quit signal, a test's) pass.
            if (!event->spontaneous())
                return false;
            break;
        default:
            return false;
        }
        if (allowed(watched))
            return false;
        // Swallowing alone is not enough for a close: the event starts out accepted, and the
        // toolkit would then go on to close the window.
        event->ignore();
        return true;
    }

private:
    static bool allowed(const QObject *receiver)
    {
        if (receiver->isWidgetType())
            return openToInput(static_cast<const QWidget *>(receiver));
        if (auto *action = qobject_cast<const QAction *>(receiver)) {
            if (ProgressView::isReachable(action))
                return true;
            // A shortcut event for an action names no widget, so one open widget among those
            // showing the action is enough.
            const QList<QWidget *> widgets = action->associatedWidgets();
            return std::any_of(widgets.cbegin(), widgets.cend(), openToInput);
        }
        if (auto *shortcut = qobject_cast<const QShortcut *>(receiver))
            return shortcut->parentWidget() && openToInput(shortcut->parentWidget());
        // Native window objects receive the input first and pass it on to widgets; stopping it
        // here would also cut off the views and the reachable controls. The widget is judged when
        // its own event comes through.
        return true;
    }
    static void notifyWindows(QEvent::Type type)
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !openToInput(top)) {
                QEvent event(type);
                QCoreApplication::sendEvent(top, &event);
            }
        }
    }

    static int s_count;
    static InputGuard *s_guard;
};
int InputGuard::s_count = 0;
InputGuard *InputGuard::s_guard = nullptr;

// A call held back by runWhenIdle. The context clears itself when its object is destroyed, and
// drainIdleTasks then discards the task; an empty key means that no later call replaces it.
struct IdleTask
{
    QPointer<QObject> context;
    std::function<void()> task;
    QString key;
};
std::vector<IdleTask> g_idleTasks;
bool g_drainScheduled = false;

void drainIdleTasks();

// Keeps at most one zero timer pending. The timer defers the tasks to the event loop, so they do
// not run inside the destructor that called this.
void scheduleDrain()
{
    if (g_drainScheduled || g_idleTasks.empty())
        return;
    g_drainScheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        // Cleared before draining, so a view that ends while a task is still running can schedule
        // another drain.
        g_drainScheduled = false;
        drainIdleTasks();
    });
}

void drainIdleTasks()
{
    // One task at a time: a task may itself start a long operation, after which the rest wait
    // again for it to end.
    while (!g_idleTasks.empty() && g_views.isEmpty()) {
        // Taken out of the vector before it runs, since the task may call runWhenIdle and so
        // change the vector.
        IdleTask next = std::move(g_idleTasks.front());
        g_idleTasks.erase(g_idleTasks.begin());
        if (next.context)
            next.task();
    }
}
} // namespace

ProgressView::ProgressView(QWidget *parent, int flags)
    : QDialog(parent)
{
    g_views.append(this);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Over a modal dialog the toolkit's modality, as that dialog blocks the window anyway;
    // otherwise the input guard, which leaves the operator's Stop live.
    m_guarding = QApplication::activeModalWidget() == nullptr;
    setModal(!m_guarding);
    if (m_guarding)
        InputGuard::engage();

    const int lineHeight = fontMetrics().height();
    auto *layout = new QVBoxLayout(this);
    // The placeholders only reserve a row each in the layout; paintEvent reads their position and
    // draws the text across the whole width.
    m_titlePlaceholder = new QWidget(this);
    m_titlePlaceholder->setFixedSize(32, lineHeight);
    m_textPlaceholder = new QWidget(this);
    m_textPlaceholder->setFixedSize(32, lineHeight);
    layout->addWidget(m_titlePlaceholder, 0, Qt::AlignHCenter);
    layout->addWidget(m_textPlaceholder, 0, Qt::AlignHCenter);
    // The flags are bits: 3 gives the bar and Cancel without Pause, 11 gives all three.
    if (flags & ProgressBar) {
        m_bar = new QProgressBar(this);
        layout->addWidget(m_bar, 0, Qt::AlignHCenter);
    }
    if (flags & CancelButton) {
        m_cancel = new QPushButton(tr("Cancel"), this);
        m_cancel->setObjectName(QStringLiteral("cancel"));
        connect(m_cancel, &QPushButton::clicked, this, &ProgressView::reject);
    }
    if (flags & PauseButton) {
        m_pause = new QPushButton(tr("Pause"), this);
        m_pause->setObjectName(QStringLiteral("pause"));
        // Only records the request; the operation learns of it through paused(). Nothing in this
        // class resets the flag.
        connect(m_pause, &QPushButton::clicked, this, [this] {
            m_pause->setText(tr("PAUSING..."));
            m_paused = true;
        });
    }
    if (m_cancel || m_pause) {
        auto *row = new QHBoxLayout;
        // Cancel alone is centred; with both buttons, Pause goes to the left edge and Cancel to
        // the right.
        if (m_cancel && !m_pause) {
            row->addStretch();
            row->addWidget(m_cancel);
            row->addStretch();
        } else {
            if (m_pause) {
                row->addWidget(m_pause);
                row->addStretch(100);
            }
            if (m_cancel) {
                row->addStretch(100);
                row->addWidget(m_cancel);
            }
        }
        layout->addLayout(row);
    }
    m_titlePlaceholder->hide();

    QPalette p = palette();
    const QColor shade(0, 0, 0, 128);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setBrush(group, QPalette::Window, shade);
    p.setBrush(QPalette::Disabled, QPalette::Text, Qt::white);
    setPalette(p);
    setAutoFillBackground(false);
}

ProgressView::~ProgressView()
{
    if (m_guarding)
        InputGuard::release();
    g_views.removeAll(this);
    // Only the outermost view's end releases the waiting tasks; while another view remains they
    // stay queued.
    if (g_views.isEmpty())
        scheduleDrain();
}

// With a Cancel button this runs an event loop pass, so other slots may run before it returns.
// Without one it just reads the flag.
bool ProgressView::cancelled()
{
    if (m_cancel)
        processEvents(true);
    return m_cancelled;
}

bool ProgressView::paused()
{
    return m_paused;
}

bool ProgressView::setProgress(int value, int maximum)
{
    if (m_bar) {
        // The range goes first because the bar ignores a value outside its current range. A
        // maximum of 0 turns it into a busy indicator.
        m_bar->setRange(0, maximum);
        m_bar->setValue(value);
    }
    processEvents(m_cancel != nullptr);
    return !m_cancelled;
}

void ProgressView::setText(const QString &text)
{
    m_text = text;
    update();
    // Delivers the repaint that update() queued. Input is held back, not lost: it arrives at the
    // next pass that admits it.
    processEvents(false);
}

QString ProgressView::text()
{
    return m_text;
}

void ProgressView::reject()
{
    // Set before the base call, which hides the view and emits signals whose slots may ask
    // isCancelRequested. The hidden view still counts as running until it is destroyed.
    m_cancelled = true;
    QDialog::reject();
}

// Call it before showing the view: the shift off the reachable controls is made in showEvent and
// would not follow a later move.
void ProgressView::placeOver(QWidget *widget)
{
    if (!widget)
        return;
    QSize size = sizeHint();
    size.setWidth(widget->width());
    resize(size);
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    move(centre - QPoint(size.width() / 2, size.height() / 2));
}

QSize ProgressView::sizeHint() const
{
    QSize size = QDialog::sizeHint();
    size.setWidth(400);
    return size;
}

bool ProgressView::isLongOperationRunning()
{
    return !g_views.isEmpty();
}

QList<ProgressView *> ProgressView::runningViews()
{
    return g_views;
}

bool ProgressView::cancelRunning()
{
    bool cancelled = false;
    // Walks the copy that runningViews returns, so the list itself may change while reject runs
    // its slots.
    for (ProgressView *view : runningViews()) {
        if (view->cancelButton()) {
            view->reject();
            cancelled = true;
        }
    }
    return cancelled;
}

void ProgressView::setReachable(QObject *control)
{
    if (control)
        control->setProperty(ReachableProperty, true);
}

bool ProgressView::isReachable(const QObject *control)
{
    return control && control->property(ReachableProperty).toBool();
}

void ProgressView::showEvent(QShowEvent *event)
{
    // The base class may position the dialog here, so the check for covered controls has to come
    // after it.
    QDialog::showEvent(event);
    keepClearOfReachable();
}

// Works in global coordinates throughout. The band moves on from control to control, and the
// window itself is moved once at the end.
void ProgressView::keepClearOfReachable()
{
    QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window)
        return;
    const QRect room(window->mapToGlobal(QPoint(0, 0)), window->size());
    QRect band = frameGeometry();
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        if (!isReachable(control) || !control->isVisible())
            continue;
        const QRect keep = QRect(control->mapToGlobal(QPoint(0, 0)), control->size()).adjusted(-4, -4, 4, 4);
        if (!band.intersects(keep))
            continue;
        // The shorter way off it that stays in the window; below when neither does.
        const int down = keep.bottom() + 1 - band.top();
        // QRect edges are inclusive, hence the ones. A band from 100 to 199 over a control kept
        // clear from 180 to 219 needs 120 down or 20 up; up is taken if its new top, 80, is still
        // inside the window.
        const int up = band.bottom() - (keep.top() - 1);
        const bool roomBelow = band.bottom() + down <= room.bottom();
        const bool roomAbove = band.top() - up >= room.top();
        if (roomAbove && (!roomBelow || up < down))
            band.translate(0, -up);
        else
            band.translate(0, down);
    }
    if (band.topLeft() != frameGeometry().topLeft())
        move(band.topLeft());
}

void ProgressView::runWhenIdle(QObject *context, std::function<void()> task, const QString &key)
{
    // Tasks still queued also make a new one wait, otherwise it would overtake them.
    if (g_views.isEmpty() && g_idleTasks.empty()) {
        if (context)
            task();
        return;
    }
    if (!key.isEmpty()) {
        for (IdleTask &waiting : g_idleTasks) {
            if (waiting.key == key) {
                // The replacement keeps the place of the task it replaces instead of moving to the
                // end.
                waiting.context = context;
                waiting.task = std::move(task);
                return;
            }
        }
    }
    g_idleTasks.push_back({context, std::move(task), key});
    // While a view exists, its destructor will schedule the drain, so nothing is needed here.
    if (g_views.isEmpty())
        scheduleDrain();
}

void ProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    painter.setPen(Qt::white);
    if (!windowTitle().isEmpty()) {
        QFont bold = font();
        bold.setPointSize(bold.pointSize() + 1);
        bold.setWeight(QFont::Bold);
        painter.setFont(bold);
        const QRect band(0, m_titlePlaceholder->y(), width(), m_titlePlaceholder->height());
        painter.drawText(band, Qt::AlignCenter, windowTitle());
        painter.setFont(font());
    }
    const QRect band(0, m_textPlaceholder->y(), width(), m_textPlaceholder->height());
    painter.drawText(band, Qt::AlignCenter, m_text);
}

void ProgressView::changeEvent(QEvent *event)
{
    // Hiding the placeholder gives its row back to the layout, so a view without a title is
    // shorter.
    if (event->type() == QEvent::WindowTitleChange)
        m_titlePlaceholder->setVisible(!windowTitle().isEmpty());
    QDialog::changeEvent(event);
}

void ProgressView::processEvents(bool withUserInput)
{
    // Timers and posted events run in both modes, so any caller must expect other slots to run. A
    // drain that fires here finds g_views filled and leaves the tasks waiting.
    QCoreApplication::processEvents(withUserInput ? QEventLoop::AllEvents
                                                  : QEventLoop::ExcludeUserInputEvents);
}
