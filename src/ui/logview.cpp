#include "logview.h"

#include "logger.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

LogView::LogView(QWidget *parent)
    : QWidget(parent)
{
    m_edit = new QTextEdit(this);
    m_edit->setReadOnly(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);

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
}

LogView::~LogView() = default;

void LogView::addMessage(QtMsgType type, const QString &message)
{
    QString text;
    switch (type) {
    case QtFatalMsg:
        text = QStringLiteral("FATAL: ") + message;
        break;
    case QtWarningMsg:
        text = QStringLiteral("WARNING: ") + message;
        break;
    default:
        text = message;
        break;
    }
    // Inserted as plain text, so a message holding "<" or "&" is never read as markup.
    QScrollBar *bar = m_edit->verticalScrollBar();
    const bool following = bar->value() == bar->maximum();
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    if (m_hasLines)
        cursor.insertBlock();
    cursor.insertText(text);
    m_hasLines = true;
    if (following)
        bar->setValue(bar->maximum());
}

void LogView::clear()
{
    m_edit->clear();
    m_hasLines = false;
}

QString LogView::text() const
{
    return m_edit->toPlainText();
}
