// The remote-control server's connections under pressure, over real loopback sockets: the
// cap of 32 and the room a newcomer is given (so that a "stop" is never locked out), a burst of
// 500 connections at once, descriptors running short, and a reply of megabytes.

#include "config.h"
#include "coordinate.h"
#include "emulatedbus.h"
#include "hardware.h"
#include "position.h"
#include "project.h"
#include "remoteclient.h"
#include "remotecontrol.h"
#include "robot.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace RemoteClient;

namespace {
QVariantMap parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}
} // namespace

class TestRemoteConnections : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<RemoteControl> m_remote;

    // The simulated robot at (1000,2000,300), and the server.
    void startHardware()
    {
        Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
        m_hardware = std::make_unique<Hardware>();
        QVERIFY(m_hardware->initialize(3));
        m_hardware->robot()->goTo(Coordinate(1000, 2000, 300), true);
        m_hardware->robot()->waitForAxesStopped(AxisAll, nullptr);
    }
    void startServer()
    {
        m_remote = std::make_unique<RemoteControl>();
        QVERIFY(m_remote->isListening());
    }
    std::unique_ptr<QTcpSocket> connectClient() { return RemoteClient::connect(*m_remote); }

private slots:
    void initTestCase()
    {
        EmulatedBus::install();
        LogCapture::install();
    }

    void init()
    {
        TestEnvironment::instance()->resetConfig();
        m_project = std::make_unique<Project>();
        LogCapture::clear();
    }

    void cleanup()
    {
        m_remote.reset();
        m_hardware.reset();
        m_project.reset();
    }

    // At most MaxConnections at once. A newcomer waits while every connection is too new to
    // have been heard, then takes the place of the one quiet the longest.
    void connectionCap()
    {
        startHardware();
        startServer();
        RemoteControl::Limits limits;
        limits.newConnectionMs = 1000;
        m_remote->setLimits(limits);
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < RemoteControl::MaxConnections; ++i) {
            clients.push_back(connectClient());
            QVERIFY(clients.back());
        }
        auto waiting = std::make_unique<QTcpSocket>();
        waiting->connectToHost(QHostAddress(QHostAddress::LocalHost), m_remote->port());
        waiting->write("query pos\n");
        QTest::qWait(300);
        QCOMPARE(m_remote->clients().size(), RemoteControl::MaxConnections);
        QCOMPARE(waiting->bytesAvailable(), qint64(0));
        QVERIFY(LogCapture::containsMatch(
            QRegularExpression(QStringLiteral("^Remote server: 32 connections open; a new one waits"))));
        // All but the first keep talking: the first is the one closed for the newcomer.
        for (size_t i = 1; i < clients.size(); ++i)
            QCOMPARE(exchange(*clients[i], "query pos\n"), QByteArray("1000,2000,300\n"));
        QCOMPARE(collect(*waiting, 14), QByteArray("1000,2000,300\n"));
        QVERIFY(closedWithin(*clients.front(), WaitMs));
        for (size_t i = 1; i < clients.size(); ++i)
            QCOMPARE(clients[i]->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(m_remote->clients().size(), RemoteControl::MaxConnections);
        QVERIFY(LogCapture::containsMatch(QRegularExpression(
            QStringLiteral("^Remote client 127.0.0.1 closed: quiet for [0-9.]+ s, closed to make room"))));
    }

    // A full server of slow clients, each keeping a message unfinished with a byte now and
    // then, does not lock a "stop" out: the newcomer is answered at once, in place of the
    // connection quiet or stalled the longest.
    void stopGetsThroughAFullServer()
    {
        startHardware();
        startServer();
        RemoteControl::Limits limits;
        limits.newConnectionMs = 300;
        m_remote->setLimits(limits);
        // Answered, then quiet from the start.
        auto quiet = connectClient();
        QVERIFY(quiet);
        QCOMPARE(exchange(*quiet, "query pos\n"), QByteArray("1000,2000,300\n"));
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 1; i < RemoteControl::MaxConnections; ++i) {
            slow.push_back(connectClient());
            QVERIFY(slow.back());
        }
        // Client i begins its message at tick i and adds a byte at every tick after.
        const QByteArray message = "{\"query\": \"pos\"" + QByteArray(1000, ' ') + "}";
        int tick = 0;
        QTimer trickle;
        connect(&trickle, &QTimer::timeout, [&] {
            for (int i = 0; i <= tick && i < int(slow.size()); ++i) {
                if (slow[i]->state() == QAbstractSocket::ConnectedState)
                    slow[i]->write(message.mid(tick - i, 1));
            }
            ++tick;
        });
        trickle.start(40);
        QVERIFY(QTest::qWaitFor([&] { return tick > int(slow.size()) + 5; }, WaitMs));

        // The stop, split over two writes.
        const auto stop = [this] {
            auto client = std::make_unique<QTcpSocket>();
            client->connectToHost(QHostAddress(QHostAddress::LocalHost), m_remote->port());
            // The system completes the handshake; the server has not taken the connection yet.
            client->waitForConnected(WaitMs);
            client->write("{\"sto");
            client->flush();
            QTest::qWait(20);
            client->write("p\": 1}");
            QElapsedTimer answered;
            answered.start();
            QByteArray reply;
            const bool complete = QTest::qWaitFor(
                [&] {
                    reply += client->readAll();
                    return QJsonDocument::fromJson(reply).isObject();
                },
                WaitMs);
            return std::make_tuple(std::move(client), complete ? answered.elapsed() : qint64(-1), reply);
        };
        const auto open = [&] {
            QList<int> connected;
            for (int i = 0; i < int(slow.size()); ++i)
                if (slow[i]->state() == QAbstractSocket::ConnectedState)
                    connected << i;
            return connected;
        };
        QList<int> all;
        for (int i = 0; i < int(slow.size()); ++i)
            all << i;

        // Quiet the longest: the first client goes.
        auto first = stop();
        QVERIFY2(std::get<1>(first) >= 0 && std::get<1>(first) < 1000,
                 qPrintable(QString::number(std::get<1>(first))));
        QCOMPARE(std::get<2>(first), QByteArray("{\n}\n"));
        QVERIFY(closedWithin(*quiet, WaitMs));
        QCOMPARE(open(), all);

        // Then the message that has waited the longest.
        auto second = stop();
        QVERIFY2(std::get<1>(second) >= 0 && std::get<1>(second) < 1000,
                 qPrintable(QString::number(std::get<1>(second))));
        QVERIFY(closedWithin(*slow[0], WaitMs));
        all.removeOne(0);
        QCOMPARE(open(), all);
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral(
            "^Remote client 127.0.0.1 closed: message unfinished for [0-9.]+ s, closed to make room"))));

        // The newest is not pushed out by the next newcomer: it has not had its time yet.
        auto third = stop();
        QVERIFY(std::get<1>(third) >= 0);
        QCOMPARE(std::get<0>(second)->state(), QAbstractSocket::ConnectedState);
        all.removeOne(1);
        QCOMPARE(open(), all);
        QVERIFY(m_remote->clients().size() <= RemoteControl::MaxConnections);
    }

    // A burst of connections opened at once: the cap holds, the server's descriptors stay
    // bounded by it, every newcomer is answered or closed in turn (none is left hanging), and
    // a "stop" after the burst is answered at once. (The system's own queue overflows in such a
    // burst: some clients' first bytes come seconds late, and such a client may be closed as
    // the quietest before it has spoken.)
    void burstOfConnections()
    {
        startHardware();
        startServer();
        const int burst = 500;
        const auto descriptors = [] {
            return int(
                QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
        };
        const int before = descriptors();
        int most = 0;
        int mostDescriptors = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            most = std::max(most, int(m_remote->clients().size()));
            mostDescriptors = std::max(mostDescriptors, descriptors());
        });
        watch.start(5);
        std::vector<QByteArray> replies(burst);
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < burst; ++i) {
            clients.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket *client = clients.back().get();
            connect(client, &QTcpSocket::readyRead, this,
                    [&replies, client, i] { replies[i] += client->readAll(); });
            client->connectToHost(QHostAddress(QHostAddress::LocalHost), m_remote->port());
            client->write("query pos\n");
        }
        const QByteArray pos = "1000,2000,300\n";
        int answered = 0;
        const auto settled = [&] {
            answered = 0;
            int closed = 0;
            for (int i = 0; i < burst; ++i) {
                if (replies[i] == pos)
                    ++answered;
                else if (clients[i]->state() == QAbstractSocket::UnconnectedState)
                    ++closed;
            }
            return answered + closed == burst;
        };
        QVERIFY2(QTest::qWaitFor(settled, 60000), qPrintable(QStringLiteral("%1 answered").arg(answered)));
        watch.stop();
        std::printf(
            "REMOTE BURST: %d connections at once: %d answered, the rest closed; at most %d served at "
            "a time; descriptors %d -> at most %d (the clients' own %d included)\n",
            burst, answered, most, before, mostDescriptors, burst);
        std::fflush(stdout);
        QVERIFY2(most <= RemoteControl::MaxConnections, qPrintable(QString::number(most)));
        // The clients' own descriptors, the cap's and the newcomer the server holds back.
        QVERIFY2(mostDescriptors <= before + burst + RemoteControl::MaxConnections + 2,
                 qPrintable(QString::number(mostDescriptors - before)));
        // Nothing answered twice or wrongly.
        for (int i = 0; i < burst; ++i)
            QVERIFY(replies[i].isEmpty() || replies[i] == pos);
        QVERIFY(answered > 0);
        clients.clear();

        QTcpSocket stop;
        stop.connectToHost(QHostAddress(QHostAddress::LocalHost), m_remote->port());
        QVERIFY(stop.waitForConnected(WaitMs));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(exchange(stop, "{\"stop\": true}"), QByteArray("{\n}\n"));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    }

    // Descriptors run short (other parts of the program, a low limit): the server refuses a
    // connection rather than take the last ones, so that a save and the log still work.
    void descriptorsAreKeptInReserve()
    {
        startHardware();
        startServer();
        struct rlimit saved;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        const auto descriptors = [] {
            return int(
                QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size());
        };
        // Room for the reserve and a handful of connections (two descriptors each here).
        struct rlimit low = saved;
        low.rlim_cur = rlim_t(descriptors() + RemoteControl::ReservedDescriptors + 12);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
        struct Restore
        {
            struct rlimit limit;
            ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
        } restore{saved};

        std::vector<std::unique_ptr<QTcpSocket>> clients;
        bool refused = false;
        for (int i = 0; i < 20 && !refused; ++i) {
            auto client = std::make_unique<QTcpSocket>();
            client->connectToHost(QHostAddress(QHostAddress::LocalHost), m_remote->port());
            const int before = m_remote->clients().size();
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             return m_remote->clients().size() > before ||
                                    client->state() == QAbstractSocket::UnconnectedState;
                         },
                         WaitMs),
                     qPrintable(QStringLiteral("connection %1 neither served nor refused").arg(i)));
            refused = m_remote->clients().size() == before;
            if (!refused)
                clients.push_back(std::move(client));
        }
        QVERIFY(refused);
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral(
            "^Remote connection from 127.0.0.1 refused: fewer than 16 file descriptors left"))));
        // What the server left: enough to save a project (temporary file, rename) and to log.
        std::vector<int> opened;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            opened.push_back(fd);
        for (int fd : opened)
            ::close(fd);
        QVERIFY2(int(opened.size()) >= RemoteControl::ReservedDescriptors - 2,
                 qPrintable(QString::number(opened.size())));
        // The connections served are answered on.
        QCOMPARE(exchange(*clients.front(), "query pos\n"), QByteArray("1000,2000,300\n"));
    }

    // A reply of megabytes (the positions of a large project) is written whole; what bounds a
    // peer is how much of its earlier replies it leaves unread.
    void largeReplyIsWrittenWhole()
    {
        startHardware();
        // Long names: a reply of megabytes from a few thousand positions.
        const int count = 5000;
        const QString name = QStringLiteral("P%1 ") + QString(1000, QLatin1Char('n'));
        for (int i = 0; i < count; ++i)
            m_project->addPosition(new Position(name.arg(i), Coordinate(i, 2 * i, 3 * i)));
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        QByteArray bytes;
        client->write(R"j({"query": "positions"})j");
        QVERIFY(QTest::qWaitFor(
            [&] {
                bytes += client->readAll();
                return bytes.endsWith("}\n") && QJsonDocument::fromJson(bytes).isObject();
            },
            120000));
        QVERIFY2(bytes.size() > RemoteControl::MaxUnreadReplies, qPrintable(QString::number(bytes.size())));
        const QVariantList positions = parse(bytes).value(QStringLiteral("positions")).toList();
        QCOMPARE(positions.size(), count);
        for (int i = 0; i < count; ++i) {
            const QVariantMap entry = positions.at(i).toMap();
            QCOMPARE(entry.value(QStringLiteral("name")).toString(), name.arg(i));
            QCOMPARE(entry.value(QStringLiteral("coordinate")).toString(),
                     QStringLiteral("%1,%2,%3").arg(i).arg(2 * i).arg(3 * i));
        }
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);

        // A peer that asks on and never reads is closed.
        auto greedy = connectClient();
        QVERIFY(greedy);
        greedy->setReadBufferSize(1);
        QByteArray asks;
        for (int i = 0; i < 6; ++i)
            asks += R"j({"query": "positions"})j";
        greedy->write(asks);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return LogCapture::contains(QStringLiteral(
                    "Remote client 127.0.0.1 closed: more than 4194304 bytes of replies unread"));
            },
            120000));
    }
};

VELLACOR_TEST_MAIN(TestRemoteConnections)
#include "itst_remoteconnections.moc"
