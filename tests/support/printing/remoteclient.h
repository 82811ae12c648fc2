#pragma once
// A remote-control client for the tests: a real socket on the loopback address, and the waits
// for what the server answers (a whole JSON document, a line, some bytes, a closed connection).
// Each wait runs the event loop, so the server in the same process is served meanwhile.

#include <QByteArray>
#include <QList>

#include <memory>

class QTcpSocket;
class RemoteControl;

namespace RemoteClient {

constexpr int WaitMs = 5000;

// Connected, and taken by the server (in its list of clients); null when either failed.
std::unique_ptr<QTcpSocket> connect(const RemoteControl &remote);
// Writes the message and waits for everything the server answers to it: a whole JSON document
// or one line. An incomplete reply comes back marked "(no complete reply) ".
QByteArray exchange(QTcpSocket &socket, const QByteArray &message);
// The next whole JSON reply, compact ({"print":"finished"}); one not complete within the wait
// comes back marked "(no complete reply) ".
QByteArray jsonReply(QTcpSocket &socket, int waitMs = WaitMs);
// At least size bytes of replies (all that came within the wait).
QByteArray collect(QTcpSocket &socket, int size, int waitMs = WaitMs);
// The next count JSON replies (each indented object ends with a brace alone on its line).
QList<QByteArray> jsonReplies(QTcpSocket &socket, int count);
bool closedWithin(QTcpSocket &socket, int ms = WaitMs);

} // namespace RemoteClient
