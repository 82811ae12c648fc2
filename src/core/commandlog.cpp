#include "commandlog.h"

#include "logger.h"

#include <QDebug>

namespace {
CommandLog *g_commandLog = nullptr;
}

CommandLog::CommandLog()
{
    g_commandLog = this;
    m_line.reserve(256);
}

CommandLog::~CommandLog()
{
    QFile::flush();
    if (g_commandLog == this)
        g_commandLog = nullptr;
}

CommandLog *CommandLog::instance()
{
    return g_commandLog;
}

bool CommandLog::open(const QString &path)
{
    return openWith(path, QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
}

bool CommandLog::openAppending(const QString &path)
{
    return openWith(path, QIODevice::WriteOnly | QIODevice::Text | QIODevice::Append);
}

bool CommandLog::openWith(const QString &path, OpenMode mode)
{
    if (isOpen())
        close();
    setFileName(path);
    if (!QFile::open(mode))
        return false;
    m_size = size();
    m_rotateAt = LogRotateBytes;
    return true;
}

void CommandLog::rotate()
{
    const QString path = fileName();
    if (moveLogAside(path, handle(), LogKind::CommandLog)) {
        const OpenMode mode = openMode();
        close();
        setFileName(path);
        if (!QFile::open(mode))
            qWarning().noquote() << QStringLiteral(
                                        "Command log %1 cannot be written; motion commands are not recorded")
                                        .arg(path);
    }
    // Refused (a ".1" that is not ours in the way): appended to, and tried again later.
    m_size = isOpen() ? size() : 0;
    m_rotateAt = m_size + LogRotateBytes;
}

void CommandLog::comment(const QString &text)
{
    write("# ", text);
}

void CommandLog::line(const QString &text)
{
    write("", text);
}

void CommandLog::flush()
{
    QFile::flush();
}

void CommandLog::write(const char *prefix, const QString &text)
{
    if (!isOpen())
        return;
    m_line.resize(0);
    appendLogTimestamp(m_line);
    m_line.append(": ", 2);
    m_line.append(prefix);
    m_line.append(boundedLogLine(text).toLocal8Bit());
    m_line.append('\n');
    // Between two lines, so none is split across the two files. The size is counted from the
    // one at opening: asking the file each line would cost a system call per line.
    if (m_size >= m_rotateAt) {
        rotate();
        if (!isOpen())
            return;
    }
    if (QFile::write(m_line) > 0)
        m_size += m_line.size();
    QFile::flush();
}
