#include "commandlog.h"

#include "logger.h"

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
    return QFile::open(mode);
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
    m_line.append(text.toLocal8Bit());
    m_line.append('\n');
    QFile::write(m_line);
    QFile::flush();
}
