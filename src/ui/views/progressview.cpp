#include "progressview.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

namespace {
int g_liveViews = 0;

struct IdleTask
{
    QPointer<QObject> context;
    std::function<void()> task;
    QString key;
};
std::vector<IdleTask> g_idleTasks;
bool g_drainScheduled = false;

void drainIdleTasks();

void scheduleDrain()
{
    if (g_drainScheduled || g_idleTasks.empty())
        return;
    g_drainScheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        g_drainScheduled = false;
        drainIdleTasks();
    });
}

void drainIdleTasks()
{
    // One task at a time: a task may itself start a long operation, after which the rest wait
    // again for it to end.
    while (!g_idleTasks.empty() && g_liveViews == 0) {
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
    ++g_liveViews;
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setModal(true);

    const int lineHeight = fontMetrics().height();
    auto *layout = new QVBoxLayout(this);
    m_titlePlaceholder = new QWidget(this);
    m_titlePlaceholder->setFixedSize(32, lineHeight);
    m_textPlaceholder = new QWidget(this);
    m_textPlaceholder->setFixedSize(32, lineHeight);
    layout->addWidget(m_titlePlaceholder, 0, Qt::AlignHCenter);
    layout->addWidget(m_textPlaceholder, 0, Qt::AlignHCenter);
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
        connect(m_pause, &QPushButton::clicked, this, [this] {
            m_pause->setText(tr("PAUSING..."));
            m_paused = true;
        });
    }
    if (m_cancel || m_pause) {
        auto *row = new QHBoxLayout;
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
    --g_liveViews;
    if (g_liveViews == 0)
        scheduleDrain();
}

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
    processEvents(false);
}

QString ProgressView::text()
{
    return m_text;
}

void ProgressView::reject()
{
    m_cancelled = true;
    QDialog::reject();
}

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
    return g_liveViews > 0;
}

void ProgressView::runWhenIdle(QObject *context, std::function<void()> task, const QString &key)
{
    if (g_liveViews == 0 && g_idleTasks.empty()) {
        if (context)
            task();
        return;
    }
    if (!key.isEmpty()) {
        for (IdleTask &waiting : g_idleTasks) {
            if (waiting.key == key) {
                waiting.context = context;
                waiting.task = std::move(task);
                return;
            }
        }
    }
    g_idleTasks.push_back({context, std::move(task), key});
    if (g_liveViews == 0)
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
    if (event->type() == QEvent::WindowTitleChange)
        m_titlePlaceholder->setVisible(!windowTitle().isEmpty());
    QDialog::changeEvent(event);
}

void ProgressView::processEvents(bool withUserInput)
{
    QCoreApplication::processEvents(withUserInput ? QEventLoop::AllEvents
                                                  : QEventLoop::ExcludeUserInputEvents);
}
