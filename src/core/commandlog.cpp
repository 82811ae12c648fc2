#include "commandlog.h"

#include <QDateTime>

namespace {
CommandLog *g_commandLog = nullptr;
}

CommandLog::CommandLog()
{
    g_commandLog = this;
}

CommandLog::~CommandLog()
{
    m_stream.flush();
    if (g_commandLog == this)
        g_commandLog = nullptr;
}

CommandLog *CommandLog::instance()
{
    return g_commandLog;
}

bool CommandLog::open(const QString &path)
{
    if (isOpen()) {
        m_stream.flush();
        close();
    }
    setFileName(path);
    const bool ok = QFile::open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
    m_stream.setDevice(ok ? this : nullptr);
    return ok;
}

void CommandLog::comment(const QString &text)
{
    write(QStringLiteral("# ") + text);
}

void CommandLog::line(const QString &text)
{
    write(text);
}

void CommandLog::flush()
{
    m_stream.flush();
}

void CommandLog::write(const QString &text)
{
    if (!m_stream.device())
        return;
    m_stream << QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"))
             << ": " << text << '\n';
}
