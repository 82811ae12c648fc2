#include "logview.h"

#include "logger.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

LogView::LogView(QWidget *parent)
    : QWidget(parent)
{
    // The plain-text edit lays out only what is visible and drops whole lines cheaply from the
    // top, which a rich-text document cannot do at this rate.
    m_edit = new QPlainTextEdit(this);
    m_edit->setReadOnly(true);
    m_edit->setUndoRedoEnabled(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);

    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flushBatch);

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
    const QString line = boundedLogLine(message);
    switch (type) {
    case QtFatalMsg:
        m_pending.append(QStringLiteral("FATAL: ") + line);
        break;
    case QtWarningMsg:
        m_pending.append(QStringLiteral("WARNING: ") + line);
        break;
    default:
        m_pending.append(line);
        break;
    }
    // Lines the view would drop at once are not kept waiting either.
    if (m_pending.size() > MaximumLines) {
        m_pending.removeFirst();
        ++m_skipped;
    }
    startFlushTimer();
}

void LogView::startFlushTimer()
{
    if (m_flushTimer.isActive())
        return;
    const qint64 pauseLeft = m_sinceBatch.isValid() ? m_pauseMs - m_sinceBatch.elapsed() : 0;
    m_flushTimer.start(int(std::max<qint64>(FlushMilliseconds, pauseLeft)));
}

void LogView::flush()
{
    m_flushTimer.stop();
    insertPending();
}

void LogView::flushBatch()
{
    if (m_pending.size() > BatchLines) {
        const int skipped = m_pending.size() - BatchLines;
        m_pending.erase(m_pending.begin(), m_pending.begin() + skipped);
        m_skipped += skipped;
    }
    QElapsedTimer took;
    took.start();
    insertPending();
    // Wall-clock time: the pause is about the GUI thread's share, not the instrument's clock.
    m_pauseMs = took.nsecsElapsed() * PauseFactor / 1000000;
    m_sinceBatch.start();
}

void LogView::insertPending()
{
    if (m_pending.isEmpty())
        return;
    if (m_skipped > 0)
        m_pending.prepend(QStringLiteral("... %1 lines skipped here (the log file has them)").arg(m_skipped));
    m_skipped = 0;
    QScrollBar *bar = m_edit->verticalScrollBar();
    QTextDocument *document = m_edit->document();
    // Inserted as plain text in one edit, so a message holding "<" or "&" is never read as
    // markup and the batch is laid out once.
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(document->characterCount() - 1);
    if (m_hasLines)
        cursor.insertBlock();
    cursor.insertText(m_pending.join(QLatin1Char('\n')));
    m_pending.clear();
    m_hasLines = true;
    // The oldest lines go in the same edit, selected by position: stepping the cursor over
    // them block by block, as the document's own block limit does, lays out every line it
    // drops.
    const int excess = document->blockCount() - MaximumLines;
    if (excess > 0) {
        cursor.setPosition(0);
        cursor.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    if (m_following)
        bar->setValue(bar->maximum());
}

void LogView::clear()
{
    m_pending.clear();
    m_skipped = 0;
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
