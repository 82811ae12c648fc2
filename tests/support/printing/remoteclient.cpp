/*
 * Lets a test speak to the remote-control server over a TCP socket and wait for its answers.
 * connect() supplies the socket that the other functions use. The reading functions empty its
 * buffer into a local array on each check, so bytes that arrive together with the awaited reply
 * are not left for the next call.
 */
#include "remoteclient.h"

#include "remotecontrol.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

namespace RemoteClient {

std::unique_ptr<QTcpSocket> connect(const RemoteControl &remote)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), remote.port());
    if (!socket->waitForConnected(WaitMs))
        return nullptr;
    // Known by its own port: a count of the clients would be fooled by others leaving meanwhile.
    const quint16 port = socket->localPort();
    // waitForConnected() can succeed before the server has accepted the connection; our local port
    // is the peer port seen from its side.
    const auto taken = [&] {
        const QList<QTcpSocket *> clients = remote.clients();
        return std::any_of(clients.cbegin(), clients.cend(),
                           [port](const QTcpSocket *client) { return client->peerPort() == port; });
    };
    if (!QTest::qWaitFor(taken, WaitMs))
        return nullptr;
    return socket;
}

QByteArray exchange(QTcpSocket &socket, const QByteArray &message)
{
    socket.write(message);
    QByteArray reply;
    const bool complete = QTest::qWaitFor(
        [&] {
            // Replies can arrive in pieces, so they are gathered until complete; a first byte '{'
            // decides between a JSON document and a line.
            reply += socket.readAll();
            if (reply.startsWith('{'))
                return QJsonDocument::fromJson(reply).isObject();
            return reply.endsWith('\n');
        },
        WaitMs);
    return complete ? reply : QByteArray("(no complete reply) ") + reply;
}

QByteArray jsonReply(QTcpSocket &socket, int waitMs)
{
    QByteArray reply;
    const bool complete = QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return QJsonDocument::fromJson(reply).isObject();
        },
        waitMs);
    if (!complete)
        return QByteArray("(no complete reply) ") + reply;
    return QJsonDocument::fromJson(reply).toJson(QJsonDocument::Compact);
}

QByteArray collect(QTcpSocket &socket, int size, int waitMs)
{
    QByteArray reply;
    (void)QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return reply.size() >= size;
        },
        waitMs);
    // A timeout is not marked here: the caller gets what came, perhaps nothing.
    return reply;
}

QList<QByteArray> jsonReplies(QTcpSocket &socket, int count)
{
    QByteArray bytes;
    (void)QTest::qWaitFor(
        [&] {
            bytes += socket.readAll();
            return bytes.count("\n}\n") >= count;
        },
        WaitMs);
    QList<QByteArray> replies;
    // With terminators at offsets 10 and 24, the first reply is bytes 0 to 12, start becomes 13
    // and the second reply ends at byte 26. An unfinished tail is dropped.
    for (int start = 0, end; (end = bytes.indexOf("\n}\n", start)) >= 0; start = end + 3)
        replies << bytes.mid(start, end + 3 - start);
    return replies;
}

bool closedWithin(QTcpSocket &socket, int ms)
{
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
}

} // namespace RemoteClient
