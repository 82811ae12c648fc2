#pragma once
// The command log: a text file that records every motion command of the robot, one
// timestamped line each. Every line reaches the file as it is written, so the record of the
// last moves survives a crash or a kill. A text is written as one line of bounded length
// (boundedLogLine), and a command log past LogRotateBytes moves to "<name>.1" between two lines.

#include <QByteArray>
#include <QFile>

class CommandLog : public QFile
{
    Q_OBJECT
public:
    CommandLog();
    ~CommandLog() override;
    static CommandLog *instance();

    // Opens path write-only, truncating it.
    bool open(const QString &path);
    // Opens path for appending: start-up keeps the lines of earlier runs (it has checked that
    // the file is a command log of ours).
    bool openAppending(const QString &path);
    void comment(const QString &text);
    void line(const QString &text);
    void flush();

private:
    bool openWith(const QString &path, OpenMode mode);
    void write(const char *prefix, const QString &text);
    void rotate();
    QByteArray m_line;
    qint64 m_size = 0;
    qint64 m_rotateAt = 0;
};
