#pragma once
// The TCP server through which another program drives the instrument: each readable burst of
// a connection is one message, a JSON object (answered with an indented JSON object) or a text
// line (answered with one line and a line feed). Commands reach the project, the robot, the
// dispenser and the sensors, and the main window through RemoteWindow.
//
// Listens on the loopback address unless "remoteAddress" says otherwise ("any", or an address).

#include <QList>
#include <QObject>
#include <QSet>
#include <QVariant>

class QTcpServer;
class QTcpSocket;
class RemoteWindow;

class RemoteControl : public QObject
{
    Q_OBJECT
public:
    // The most bytes one message may have; a connection that sends more in one burst is closed.
    static constexpr int MaxMessageSize = 64 * 1024;
    // Arrays of names nested deeper than this are answered with null.
    static constexpr int MaxQueryDepth = 16;

    // Starts listening on "remotePort" (0, the system's choice, when absent).
    explicit RemoteControl(QObject *parent = nullptr);
    ~RemoteControl() override;

    // The JSON dispatcher: the commands of the object in ascending key order; the result holds
    // the answers of "query".
    QVariant execute(const QVariant &message);
    // The text form ("query <name>"); the empty text for anything else.
    QString executeLine(const QString &line);
    // A name, or a list of names (answered as an object keyed by the names).
    QVariant query(const QVariant &name);
    void go(const QVariant &target, const QVariantMap &message);
    void setSetting(const QString &name, const QVariant &value);
    void dispenserCommand(const QVariant &command, const QVariantMap &message);

    // The registered main window, or null.
    static RemoteWindow *mainWindow();

    QTcpServer *server() const { return m_server; }
    bool isListening() const;
    // The port listened on (0 when not listening).
    quint16 port() const;
    const QList<QTcpSocket *> &clients() const { return m_clients; }

private slots:
    void onNewConnection();
    void onDisconnected();
    void onReadyRead();

private:
    QVariant query(const QVariant &name, int depth);
    void runCommand(const QString &key, const QVariant &value, const QVariantMap &message,
                    QVariantMap *result);
    // A long operation runs (a print or a calibration processing events, or a remote command
    // further up the stack): commands other than "query" and "stop" are refused.
    bool isBusy() const;

    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    // Sockets whose message is being executed, and those of them that disconnected meanwhile:
    // they are deleted only once their handler has returned.
    QSet<QTcpSocket *> m_serving;
    QSet<QTcpSocket *> m_gone;
    int m_depth = 0;
};
