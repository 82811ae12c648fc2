#pragma once
// The TCP server through which another program drives the instrument. Each connection's bytes
// are cut into messages (RemoteMessageReader): a JSON object, answered with an indented JSON
// object, or a text line, answered with one line and a line feed; messages of one connection
// are answered in order. Commands reach the project, the robot, the dispenser and the sensors,
// and the main window through RemoteWindow.
//
// Listens on the loopback address unless "remoteAddress" says otherwise ("any", or an address).

#include "remotemessagereader.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;
class RemoteWindow;
class Progress;
struct RemoteConnection;

class RemoteControl : public QObject
{
    Q_OBJECT
public:
    // The most bytes one message may have; a connection whose message grows past it is closed.
    static constexpr int MaxMessageSize = RemoteMessageReader::MaxMessageSize;
    // Arrays of names nested deeper than this are answered with null.
    static constexpr int MaxQueryDepth = 16;
    // Connections served at once. A newcomer beyond them is accepted in place of the connection
    // quiet (or stalled in an unfinished message) the longest, so a "stop" always gets through.
    static constexpr int MaxConnections = 32;
    // File descriptors the server leaves to the rest of the program (saving, the log, the
    // settings store): a connection that would take one of them is closed at once.
    static constexpr int ReservedDescriptors = 16;
    // The longest "duration" (s) of a remote "load", "unload", "dispense" or "spray".
    static constexpr double MaxDuration = 300;
    // Bytes of earlier replies a peer may leave unread: a connection that has more waiting when
    // its next message comes is closed. A single reply, however large, is always written.
    static constexpr qint64 MaxUnreadReplies = 4 * 1024 * 1024;

    // Time limits (ms): a message begun but not finished; a connection with nothing to say;
    // a text line without a line feed is taken whole once its sender is quiet this long; a
    // connection younger than newConnectionMs is not closed to make room (its first message
    // may not have been read yet).
    struct Limits
    {
        int stalledMessageMs = 10000;
        int idleMs = 300000;
        int unfinishedLineMs = 100;
        int newConnectionMs = 200;
    };

    // Starts listening on "remotePort" (0, the system's choice, when absent).
    explicit RemoteControl(QObject *parent = nullptr);
    ~RemoteControl() override;

    // The JSON dispatcher: the commands of the object in ascending key order; the result holds
    // the answers of "query", the outcome of "print" and "stop", and what was refused.
    QVariant execute(const QVariant &message);
    // The text form ("query <name>"); the empty text for anything else.
    QString executeLine(const QString &line);
    // A name, or a list of names (answered as an object keyed by the names).
    QVariant query(const QVariant &name);
    // Empty when the move was made (and, with "wait", ended); else why it was refused ("refused:
    // ..."), "cancelled" or why the wait failed.
    QString go(const QVariant &target, const QVariantMap &message);
    // Empty when stored; else why the value was refused (an unknown name too).
    QString setSetting(const QString &name, const QVariant &value);
    // Empty when done; else why it was refused or that it was cancelled.
    QString dispenserCommand(const QVariant &command, const QVariantMap &message);

    // The reply to one whole message as it came off the wire (JSON or text form); empty when
    // there is none to give.
    QByteArray answer(const QByteArray &message, bool json);

    // The registered main window, or null.
    static RemoteWindow *mainWindow();

    QTcpServer *server() const { return m_server; }
    bool isListening() const;
    // The port listened on (0 when not listening).
    quint16 port() const;
    const QList<QTcpSocket *> &clients() const { return m_clients; }
    Limits limits() const { return m_limits; }
    // For tests that cannot wait minutes; applies to connections accepted afterwards too.
    void setLimits(const Limits &limits) { m_limits = limits; }

private slots:
    void onNewConnection();
    void onDisconnected();
    void onReadyRead();

private:
    QVariant query(const QVariant &name, int depth);
    void openPattern(const QVariant &path, QVariantMap *result);
    void runCommand(const QString &key, const QVariant &value, const QVariantMap &message,
                    QVariantMap *result);
    // A long operation runs (a print or a calibration processing events, or a remote command
    // further up the stack): commands other than "query" and "stop" are refused.
    bool isBusy() const;
    // Cancels what runs: the window's long operation and the remote bursts; true when one was.
    bool cancelRunning();
    // Answers every complete message waiting on the connection, in order.
    void serve(QTcpSocket *socket);
    // Executes one message and writes its reply; false when the socket went away meanwhile.
    bool reply(QTcpSocket *socket, const QByteArray &message, bool json);
    void rearmTimers(QTcpSocket *socket);
    void closeConnection(QTcpSocket *socket, const QString &why);
    void accept(QTcpSocket *socket);
    // Closes the connection quiet or stalled the longest; false when none may be closed.
    bool makeRoom();
    // Lets go of a connection that has ended (once: later calls do nothing).
    void forget(QTcpSocket *socket);
    // Runs an operation that waits (a move, a search, a burst, a dwell) under a progress that
    // lets the program run on: the window's when there is one, else one that only "stop" ends.
    // False when it was cancelled.
    bool runUnderProgress(const QString &text, const std::function<void(Progress *)> &operation);

    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, RemoteConnection *> m_connections;
    // Sockets whose message is being executed, and those of them that disconnected meanwhile:
    // they are deleted only once their handler has returned.
    QSet<QTcpSocket *> m_serving;
    QSet<QTcpSocket *> m_gone;
    // The progresses of remote bursts and dwells that run (innermost last).
    QList<Progress *> m_running;
    int m_depth = 0;
    // Takes a newcomer that waits beyond the cap once a connection may be closed for it.
    QTimer *m_acceptRetry = nullptr;
    bool m_capReached = false;
    Limits m_limits;
};
