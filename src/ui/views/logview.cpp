#include "logview.h"

#include "logger.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

LogView::LogView(QWidget *parent)
    : QWidget(parent)
{
    // The plain-text edit lays out only what is visible and drops whole lines cheaply from the
    // top, which a rich-text document cannot do at this rate.
    m_edit = new QPlainTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setUndoRedoEnabled(false);
    m_edit->setMaximumBlockCount(MaximumLines);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(FlushMilliseconds);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flush);

    // Following is the operator's choice: scrolling up stops it, scrolling back to the bottom
    // resumes it. A range that grows (new lines, a layout that shows the view for the first
    // time after a restart) keeps a following view at the bottom.
    QScrollBar *bar = m_edit->verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar] {
        // The action's value is applied after this signal; read it once it has been.
        QTimer::singleShot(0, this, [this, bar] { m_following = bar->value() >= bar->maximum(); });
    });
    connect(bar, &QAbstractSlider::sliderReleased, this,
            [this, bar] { m_following = bar->value() >= bar->maximum(); });
    connect(bar, &QAbstractSlider::rangeChanged, this, [this, bar] {
        if (m_following)
            bar->setValue(bar->maximum());
    });

    // attach() connects and takes the buffer under the Logger's lock, so a message logged on
    // another thread between the two steps is neither lost nor shown twice. The connection is
    // queued automatically for messages from other threads.
    Logger *logger = Logger::instance();
    if (!logger)
        return;
    const QVector<Logger::Record> records =
        logger->attach(this, [this](QtMsgType type, const QString &message) { addMessage(type, message); });
    for (const Logger::Record &record : records)
        addMessage(record.type, record.message);
    flush();
}

LogView::~LogView() = default;

void LogView::addMessage(QtMsgType type, const QString &message)
{
    switch (type) {
    case QtFatalMsg:
        m_pending.append(QStringLiteral("FATAL: ") + message);
        break;
    case QtWarningMsg:
        m_pending.append(QStringLiteral("WARNING: ") + message);
        break;
    default:
        m_pending.append(message);
        break;
    }
    // Lines the view would drop at once are not kept waiting either.
    if (m_pending.size() > MaximumLines)
        m_pending.erase(m_pending.begin(), m_pending.begin() + (m_pending.size() - MaximumLines));
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void LogView::flush()
{
    m_flushTimer.stop();
    if (m_pending.isEmpty())
        return;
    QScrollBar *bar = m_edit->verticalScrollBar();
    // Inserted as plain text in one edit, so a message holding "<" or "&" is never read as
    // markup and the batch is laid out once.
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    if (m_hasLines)
        cursor.insertBlock();
    cursor.insertText(m_pending.join(QLatin1Char('\n')));
    cursor.endEditBlock();
    m_pending.clear();
    m_hasLines = true;
    if (m_following)
        bar->setValue(bar->maximum());
}

void LogView::clear()
{
    m_pending.clear();
    m_flushTimer.stop();
    m_edit->clear();
    m_hasLines = false;
    m_following = true;
}

QString LogView::text() const
{
    const_cast<LogView *>(this)->flush();
    return m_edit->toPlainText();
}

int LogView::lineCount() const
{
    const_cast<LogView *>(this)->flush();
    return m_hasLines ? m_edit->document()->blockCount() : 0;
}
