#pragma once
// The command log: a text file that records every motion command of the robot, one
// timestamped line each. It never flushes on its own; the stream writes when its buffer fills
// and when the command log is destroyed at the end of the program.

#include <QFile>
#include <QTextStream>

class CommandLog : public QFile
{
    Q_OBJECT
public:
    CommandLog();
    ~CommandLog() override;
    static CommandLog *instance();

    bool open(const QString &path);
    void comment(const QString &text);
    void line(const QString &text);
    void flush();

private:
    void write(const QString &text);
    QTextStream m_stream;
};
