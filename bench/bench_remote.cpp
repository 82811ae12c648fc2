// The remote-control server's round trips: 1 and 8 clients, each on a thread of its own with a
// blocking socket, send {"query":"pos"} and wait for the whole reply before sending the next.
// The server runs as in the program: on the GUI thread's event loop, with the log installed
// (log file, standard output into a scratch file, a shown log view). Its floor is a plain Qt
// echo server on the same event loop that answers each message with bytes of the same length,
// measured by the same clients in the same run. The two take turns, a few rounds each; every
// figure (p50, p99 and the longest round trip, in microseconds) is the median over the rounds.
//
// VELLACOR_BENCH_REMOTE_MS sets the length of one turn (default 1000 ms).
//
// Needs vellacor_ui on the benchmark's link line; without it this file builds to nothing.

#if __has_include("remotecontrol.h") && __has_include("logview.h")

#include "benchsupport.h"
#include "config.h"
#include "hardware.h"
#include "logger.h"
#include "logview.h"
#include "remotecontrol.h"
#include "robot.h"
#include "settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray Request = "{\"query\":\"pos\"}";
constexpr int Rounds = 5;
// Round trips of each client left out at the start of a turn (connection set-up, first layout).
constexpr int WarmUp = 200;

int turnMilliseconds()
{
    const int ms = qEnvironmentVariableIntValue("VELLACOR_BENCH_REMOTE_MS");
    return ms > 0 ? ms : 1000;
}

// One client: connects, then sends the request and reads the whole reply (replyBytes bytes)
// until told to stop, recording each round trip in nanoseconds.
void runClient(quint16 port, int replyBytes, const std::atomic<bool> &stop, std::vector<qint64> *latencies,
               QByteArray *firstReply)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return;
    }
    std::vector<char> buffer(size_t(std::max(replyBytes, 4096)));
    int done = 0;
    while (!stop) {
        const auto start = std::chrono::steady_clock::now();
        if (::write(fd, Request.constData(), size_t(Request.size())) != Request.size())
            break;
        int received = 0;
        // Without a known length (the first exchange with the server) a reply ends at "}\n".
        while (replyBytes > 0 ? received < replyBytes
                              : !(received >= 2 && buffer[size_t(received - 2)] == '}' &&
                                  buffer[size_t(received - 1)] == '\n')) {
            const ssize_t n = ::read(fd, buffer.data() + received, buffer.size() - size_t(received));
            if (n <= 0)
                break;
            received += int(n);
        }
        const auto end = std::chrono::steady_clock::now();
        if (firstReply) {
            *firstReply = QByteArray(buffer.data(), received);
            break;
        }
        if (received < replyBytes)
            break;
        if (++done > WarmUp)
            latencies->push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
    ::close(fd);
}

struct Figures
{
    double p50 = 0, p99 = 0, max = 0; // microseconds
    size_t roundTrips = 0;
};

// clients clients against the server at port for ms milliseconds, the GUI thread serving.
Figures turn(quint16 port, int replyBytes, int clients, int ms)
{
    std::atomic<bool> stop{false};
    std::vector<std::vector<qint64>> perClient(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    std::atomic<int> running{clients};
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            runClient(port, replyBytes, stop, &perClient[size_t(i)], nullptr);
            --running;
        });
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    stop = true;
    // The last requests are still to be answered.
    while (running > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    for (std::thread &thread : threads)
        thread.join();
    std::vector<qint64> all;
    for (const auto &latencies : perClient)
        all.insert(all.end(), latencies.begin(), latencies.end());
    Figures figures;
    figures.roundTrips = all.size();
    if (all.empty())
        return figures;
    std::sort(all.begin(), all.end());
    figures.p50 = all[all.size() / 2] / 1e3;
    figures.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)] / 1e3;
    figures.max = all.back() / 1e3;
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The program's pieces the server needs, and the log as the program has it.
class World
{
public:
    World()
    {
        const QString xdg = BenchSupport::scratchPath(QStringLiteral("remote-xdg"));
        const QString configDir = BenchSupport::scratchPath(QStringLiteral("remote-config"));
        QDir().mkpath(xdg);
        QDir().mkpath(configDir);
        m_savedXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(xdg));

        // The program's default flushing, whatever the shell says.
        m_savedFlush = qgetenv("VELLACOR_FLUSH");
        m_flushWasSet = qEnvironmentVariableIsSet("VELLACOR_FLUSH");
        qunsetenv("VELLACOR_FLUSH");
        m_previousHandler = qInstallMessageHandler(nullptr);
        qInstallMessageHandler(m_previousHandler);
        m_stdout = std::make_unique<BenchSupport::StdoutToScratch>(QStringLiteral("remote-stdout.txt"));
        // A fresh log per run: the benchmark's name is not the program's, so its log header
        // would not be taken for one of ours.
        const QString logPath = BenchSupport::scratchPath(QStringLiteral("remote.log"));
        QFile::remove(logPath);
        QFile::remove(commandLogPathFor(logPath));
        QByteArray program("vellacor"), option("-log_file"), file = QFile::encodeName(logPath);
        char *argv[] = {program.data(), option.data(), file.data()};
        m_log = startLogging(3, argv);

        // Another benchmark's store and hardware serve as well, where they exist already.
        if (!Config::instance()) {
            m_settings.reset(SettingsStore::open());
            m_settings->clear();
            m_config = std::make_unique<Config>(m_settings.get(), configDir);
            m_config->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
        }
        if (!Hardware::instance()) {
            m_hardware = std::make_unique<Hardware>();
            m_hardware->initialize(1);
        }
        m_view = std::make_unique<LogView>();
        m_view->resize(900, 300);
        m_view->show();
        QCoreApplication::processEvents();
        m_remote = std::make_unique<RemoteControl>();

        QObject::connect(&m_echo, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_echo.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(m_reply);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_echo.listen(QHostAddress(QHostAddress::LocalHost), 0);

        // The reply's length, from the server itself; the echo answers with as many bytes.
        std::atomic<bool> stop{false};
        QByteArray first;
        std::thread probe([&] { runClient(m_remote->port(), 0, stop, nullptr, &first); });
        while (first.isEmpty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.join();
        m_reply = QByteArray(first.size(), 'x');
    }

    ~World()
    {
        m_remote.reset();
        m_view.reset();
        m_hardware.reset();
        m_config.reset();
        m_settings.reset();
        m_log.reset();
        closeLogFile();
        m_stdout.reset();
        qInstallMessageHandler(m_previousHandler);
        qputenv("XDG_CONFIG_HOME", m_savedXdg);
        if (m_flushWasSet)
            qputenv("VELLACOR_FLUSH", m_savedFlush);
    }

    quint16 remotePort() const { return m_remote->port(); }
    quint16 echoPort() const { return m_echo.serverPort(); }
    int replyBytes() const { return m_reply.size(); }

private:
    QByteArray m_savedXdg, m_savedFlush;
    bool m_flushWasSet = false;
    QtMessageHandler m_previousHandler = nullptr;
    std::unique_ptr<BenchSupport::StdoutToScratch> m_stdout;
    std::unique_ptr<LogSetup> m_log;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<Config> m_config;
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<LogView> m_view;
    std::unique_ptr<RemoteControl> m_remote;
    QTcpServer m_echo;
    QByteArray m_reply;
};

// Figures per client count: server and echo, measured together once.
struct Measured
{
    Figures server, echo;
};

const Measured &measured(int clients)
{
    static std::map<int, Measured> done;
    auto found = done.find(clients);
    if (found != done.end())
        return found->second;
    std::vector<double> s50, s99, sMax, e50, e99, eMax;
    size_t serverTrips = 0, echoTrips = 0;
    {
        World world;
        const int ms = turnMilliseconds();
        for (int round = 0; round < Rounds; ++round) {
            const Figures echo = turn(world.echoPort(), world.replyBytes(), clients, ms);
            const Figures server = turn(world.remotePort(), world.replyBytes(), clients, ms);
            e50.push_back(echo.p50);
            e99.push_back(echo.p99);
            eMax.push_back(echo.max);
            s50.push_back(server.p50);
            s99.push_back(server.p99);
            sMax.push_back(server.max);
            echoTrips += echo.roundTrips;
            serverTrips += server.roundTrips;
        }
    }
    Measured m;
    m.server = {median(s50), median(s99), median(sMax), serverTrips};
    m.echo = {median(e50), median(e99), median(eMax), echoTrips};
    return done.emplace(clients, m).first->second;
}

enum Statistic { P50, P99, Max };

void report(benchmark::State &state, bool echo, Statistic statistic)
{
    const int clients = int(state.range(0));
    const Measured &m = measured(clients);
    const Figures &f = echo ? m.echo : m.server;
    const double us = statistic == P50 ? f.p50 : statistic == P99 ? f.p99 : f.max;
    for (auto _ : state)
        state.SetIterationTime(us / 1e6);
    state.counters["round_trips"] = double(f.roundTrips);
    if (f.roundTrips == 0)
        state.SkipWithError("no round trip completed");
}

void RemoteQueryP50(benchmark::State &state)
{
    report(state, false, P50);
}
void RemoteQueryP50Floor(benchmark::State &state)
{
    report(state, true, P50);
}
void RemoteQueryP99(benchmark::State &state)
{
    report(state, false, P99);
}
void RemoteQueryP99Floor(benchmark::State &state)
{
    report(state, true, P99);
}
void RemoteQueryMax(benchmark::State &state)
{
    report(state, false, Max);
}
void RemoteQueryMaxFloor(benchmark::State &state)
{
    report(state, true, Max);
}

} // namespace

#define REMOTE_FIGURE(name)                                                                                  \
    BENCHMARK(name)->Arg(1)->Arg(8)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond)
REMOTE_FIGURE(RemoteQueryP50);
REMOTE_FIGURE(RemoteQueryP50Floor);
REMOTE_FIGURE(RemoteQueryP99);
REMOTE_FIGURE(RemoteQueryP99Floor);
REMOTE_FIGURE(RemoteQueryMax);
REMOTE_FIGURE(RemoteQueryMaxFloor);
#undef REMOTE_FIGURE

#endif
