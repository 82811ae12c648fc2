// The remote-control server under load over real loopback sockets: eight clients pipelining
// queries for a while, measured beside a bare Qt TCP echo server in the same run, and many
// connections opened and closed without descriptors or memory piling up.

#include "config.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "remoteclient.h"
#include "remotecontrol.h"
#include "robot.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

QtMessageHandler g_previous = nullptr;

// Every message is logged; at thousands a second the test output is not the place for them.
void quiet(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtInfoMsg && type != QtDebugMsg && g_previous)
        g_previous(type, context, message);
}

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
}

#if defined(__SANITIZE_ADDRESS__)
#define VELLACOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLACOR_ASAN 1
#endif
#endif
#ifdef VELLACOR_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// The memory the process holds: its resident size; under AddressSanitizer, whose quarantine
// keeps freed blocks resident for a while (so the resident size follows how much was freed,
// not what is kept), the bytes still allocated.
qint64 residentKiB()
{
#ifdef VELLACOR_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes() / 1024);
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// One client: writes a request, waits for the whole reply, checks it, writes the next.
class Client : public QObject
{
public:
    Client(quint16 port, QByteArray request, QByteArray reply)
        : m_request(std::move(request))
        , m_reply(std::move(reply))
    {
        connect(&m_socket, &QTcpSocket::connected, this, &Client::send);
        connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
            m_received += m_socket.readAll();
            if (m_received.size() < m_reply.size())
                return;
            latencies.push_back(m_clock.nsecsElapsed());
            if (m_received != m_reply)
                ++mismatches;
            m_received.clear();
            ++roundTrips;
            if (running)
                send();
        });
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }
    void send()
    {
        m_clock.start();
        m_socket.write(m_request);
    }

    bool running = true;
    int roundTrips = 0;
    int mismatches = 0;
    std::vector<qint64> latencies;

private:
    QTcpSocket m_socket;
    QByteArray m_request;
    QByteArray m_reply;
    QByteArray m_received;
    QElapsedTimer m_clock;
};

struct Figures
{
    double perSecond = 0;
    double p99Ms = 0;
    int roundTrips = 0;
    int mismatches = 0;
    int slowest = 0;
};

Figures drive(quint16 port, const QByteArray &request, const QByteArray &reply, int clients, int ms)
{
    std::vector<std::unique_ptr<Client>> all;
    for (int i = 0; i < clients; ++i)
        all.push_back(std::make_unique<Client>(port, request, reply));
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (auto &client : all)
        client->running = false;
    // Replies still on their way.
    QTest::qWait(200);
    const double seconds = elapsed.elapsed() / 1000.0;
    Figures figures;
    std::vector<qint64> latencies;
    figures.slowest = INT_MAX;
    for (auto &client : all) {
        figures.roundTrips += client->roundTrips;
        figures.mismatches += client->mismatches;
        figures.slowest = std::min(figures.slowest, client->roundTrips);
        latencies.insert(latencies.end(), client->latencies.begin(), client->latencies.end());
    }
    std::sort(latencies.begin(), latencies.end());
    figures.perSecond = figures.roundTrips / seconds;
    if (!latencies.empty())
        figures.p99Ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] / 1e6;
    return figures;
}

} // namespace

class TestRemoteLoad : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<RemoteControl> m_remote;

private slots:
    void initTestCase()
    {
        EmulatedBus::install();
        g_previous = qInstallMessageHandler(quiet);
        Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
        m_hardware = std::make_unique<Hardware>();
        QVERIFY(m_hardware->initialize(3));
        m_hardware->robot()->goTo(Coordinate(1000, 2000, 300), true);
        m_hardware->robot()->waitForAxesStopped(AxisAll, nullptr);
        m_remote = std::make_unique<RemoteControl>();
        QVERIFY(m_remote->isListening());
    }

    void cleanupTestCase()
    {
        m_remote.reset();
        m_hardware.reset();
    }

    // Eight clients, each writing a text query and a JSON query together and waiting for both
    // replies in order; the same bytes against a bare echo server give the floor.
    void eightClientsAgainstAnEcho()
    {
        const int ms = qEnvironmentVariableIntValue("VELLACOR_LOAD_MS") > 0
                           ? qEnvironmentVariableIntValue("VELLACOR_LOAD_MS")
                           : 10000;
        const QByteArray request = "query pos\n{\"query\": \"position\"}\n";
        const QByteArray reply = "1000,2000,300\n{\n    \"position\": \"1000,2000,300\"\n}\n";

        QTcpServer echo;
        QVERIFY(echo.listen(QHostAddress(QHostAddress::LocalHost), 0));
        connect(&echo, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = echo.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, socket,
                        [socket] { socket->write(socket->readAll()); });
        });
        const Figures floor = drive(echo.serverPort(), request, request, 8, ms);
        const Figures server = drive(m_remote->port(), request, reply, 8, ms);

        std::printf("REMOTE LOAD: 8 clients, %d ms each; a round trip is two pipelined requests\n"
                    "  echo:   %8.0f round trips/s, p99 %.3f ms\n"
                    "  server: %8.0f round trips/s, p99 %.3f ms (%.2fx the echo's p99, %.2fx its rate)\n",
                    ms, floor.perSecond, floor.p99Ms, server.perSecond, server.p99Ms,
                    floor.p99Ms > 0 ? server.p99Ms / floor.p99Ms : 0.0,
                    server.perSecond > 0 ? floor.perSecond / server.perSecond : 0.0);
        std::fflush(stdout);
        // Nothing lost, nothing out of order, nobody starved.
        QCOMPARE(server.mismatches, 0);
        QCOMPARE(floor.mismatches, 0);
        QVERIFY(server.slowest > 0);
        QVERIFY(floor.slowest > 0);
    }

    // Connections opened and closed again and again leave no descriptor and no memory behind.
    void manyConnectionsOpenedAndClosed()
    {
        const auto round = [this](int count) {
            for (int i = 0; i < count; ++i) {
                const auto socket = RemoteClient::connect(*m_remote);
                QVERIFY(socket);
                QCOMPARE(RemoteClient::exchange(*socket, "query pos\n"), QByteArray("1000,2000,300\n"));
                socket->disconnectFromHost();
                QVERIFY(QTest::qWaitFor([&] { return m_remote->clients().isEmpty(); }, RemoteClient::WaitMs));
            }
            // The server lets its sockets go from the event loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QTest::qWait(50);
        };
        round(50);
        const int descriptors = openDescriptors();
        const qint64 memory = residentKiB();
        round(200);
        const int descriptorsAfter = openDescriptors();
        const qint64 memoryAfter = residentKiB();
        std::printf(
            "REMOTE CONNECTIONS: 200 opened and closed: descriptors %d -> %d, resident %lld -> %lld KiB\n",
            descriptors, descriptorsAfter, memory, memoryAfter);
        std::fflush(stdout);
        QCOMPARE(descriptorsAfter, descriptors);
        QVERIFY2(memoryAfter - memory < 2048, qPrintable(QString::number(memoryAfter - memory)));
    }
};

VELLACOR_TEST_MAIN(TestRemoteLoad)
#include "itst_remoteload.moc"
