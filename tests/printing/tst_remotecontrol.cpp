// The remote-control server: a real server on the loopback address with port 0 and clients in
// the same process (wire format, no reply to bad JSON, oversized bursts, two clients), and the
// dispatcher against the simulated robot, the emulated electronics board and a fake main
// window (command order, queries, settings and their checks, moves and their checks, patterns,
// the dispenser, refusal while a long operation runs, a surface search that throws).

#include "clock.h"
#include "config.h"
#include "dispenser.h"
#include "dispensercalibration.h"
#include "electronics.h"
#include "electronicsemulator.h"
#include "emulatedbus.h"
#include "fakethumdevice.h"
#include "hardware.h"
#include "humiditysensor.h"
#include "pattern.h"
#include "position.h"
#include "project.h"
#include "remotecontrol.h"
#include "remotewindow.h"
#include "robot.h"
#include "surfacecalibration.h"
#include "testenvironment.h"
#include "virtualrobot.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace {

const int WaitMs = 5000;

class FakeWindow : public RemoteWindow
{
public:
    bool print(bool resume, bool useResumeOffset) override
    {
        prints.append({resume, useResumeOffset});
        if (duringPrint)
            duringPrint();
        return true;
    }
    bool calibrateDispenser(Dispenser *dispenser) override
    {
        calibrated.append(dispenser);
        return true;
    }
    bool isBusy() const override { return busy; }

    bool busy = false;
    QList<QPair<bool, bool>> prints;
    QList<Dispenser *> calibrated;
    // Stands for another client's message executed while the print's progress view
    // processes events.
    std::function<void()> duringPrint;
};

// A stage whose surface search asks the callback and then leaves the platen.
class ThrowingRobot : public VirtualRobot
{
public:
    bool findSurface(Electronics *, Progress *, FindSurfaceCallback *callback) override
    {
        answers.append(callback ? callback->calibrateDispenser() : true);
        throw Robot::OutsidePlaten;
    }
    static QList<bool> answers;
};
QList<bool> ThrowingRobot::answers;

QVariantMap parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

QByteArray compact(const QVariant &result)
{
    return QJsonDocument(QJsonObject::fromVariantMap(result.toMap())).toJson(QJsonDocument::Compact);
}

QString writeFile(const QString &name, const QByteArray &body)
{
    const QString path = TestEnvironment::instance()->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(body);
    return path;
}

} // namespace

class TestRemoteControl : public QObject
{
    Q_OBJECT
private:
    EmulatedBus *m_bus = nullptr;
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<RemoteControl> m_remote;
    std::unique_ptr<FakeWindow> m_window;

    // The devices with the simulated robot at (1000,2000,300), and the server.
    void startHardware(const QString &model = QStringLiteral("Virtual"))
    {
        Config::instance()->setValue(QStringLiteral("product"), model);
        m_hardware = std::make_unique<Hardware>();
        QVERIFY(m_hardware->initialize(3));
        robot()->goTo(Coordinate(1000, 2000, 300), true);
        robot()->waitForAxesStopped(AxisAll, nullptr);
    }
    void startServer()
    {
        m_remote = std::make_unique<RemoteControl>();
        QVERIFY(m_remote->isListening());
    }
    Robot *robot() const { return m_hardware->robot(); }
    QVariantMap run(const QByteArray &json) { return m_remote->execute(parse(json)).toMap(); }

    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_remote->port());
        if (!socket->waitForConnected(WaitMs))
            return nullptr;
        // The server has taken the connection once it is in its list.
        const int before = m_remote->clients().size();
        if (!QTest::qWaitFor([&] { return m_remote->clients().size() > before; }, WaitMs))
            return nullptr;
        return socket;
    }
    // Everything the server answers to one message: a whole JSON document, or one line.
    static QByteArray exchange(QTcpSocket &socket, const QByteArray &message)
    {
        socket.write(message);
        QByteArray reply;
        const bool complete = QTest::qWaitFor(
            [&] {
                reply += socket.readAll();
                if (reply.startsWith('{'))
                    return QJsonDocument::fromJson(reply).isObject();
                return reply.endsWith('\n');
            },
            WaitMs);
        return complete ? reply : QByteArray("(no complete reply) ") + reply;
    }

private slots:
    void initTestCase()
    {
        m_bus = EmulatedBus::install();
        LogCapture::install();
    }

    void init()
    {
        m_bus->clear();
        TestEnvironment::instance()->resetConfig();
        QFile::remove(Dispenser::statisticsPath());
        ThumDevice::setFactory(nullptr);
        m_project = std::make_unique<Project>();
        LogCapture::clear();
    }

    void cleanup()
    {
        m_remote.reset();
        m_window.reset();
        m_surface.reset();
        m_hardware.reset();
        m_project.reset();
        ThumDevice::setFactory(nullptr);
    }

    // ---- The server and the wire ----

    void listensOnLoopback_data()
    {
        QTest::addColumn<QVariant>("address");
        QTest::addColumn<bool>("warning");
        QTest::newRow("absent") << QVariant() << false;
        QTest::newRow("localhost") << QVariant(QStringLiteral("localhost")) << false;
        QTest::newRow("loopback text") << QVariant(QStringLiteral("127.0.0.1")) << false;
        QTest::newRow("not an address") << QVariant(QStringLiteral("every.where")) << true;
    }

    void listensOnLoopback()
    {
        QFETCH(QVariant, address);
        QFETCH(bool, warning);
        if (address.isValid())
            Config::instance()->setValue(QStringLiteral("remoteAddress"), address);
        startServer();
        QVERIFY(LogCapture::contains(QStringLiteral("Initializing remote server on port 0")));
        QCOMPARE(m_remote->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(m_remote->port() != 0);
        QCOMPARE(m_remote->server()->maxPendingConnections(), 1);
        QCOMPARE(LogCapture::containsMatch(QRegularExpression(QStringLiteral("not an address"))), warning);
    }

    void listenFailureIsReported()
    {
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress(QHostAddress::LocalHost), 0));
        Config::instance()->setValue(QStringLiteral("remotePort"), int(blocker.serverPort()));
        RemoteControl remote;
        QVERIFY(!remote.isListening());
        QCOMPARE(remote.port(), quint16(0));
        QVERIFY(LogCapture::contains(
            QStringLiteral("Initializing remote server on port %1").arg(blocker.serverPort())));
        QVERIFY(LogCapture::containsMatch(
            QRegularExpression(QStringLiteral("^Unable to init remote server: .+"))));
        // It stays usable without a server.
        QCOMPARE(remote.executeLine(QStringLiteral("query pos")), QString());
    }

    void textLines_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("query pos") << QByteArray("query pos") << QByteArray("1000,2000,300\n");
        QTest::newRow("capitals, blanks, CR LF")
            << QByteArray("  QUERY POS \r\n") << QByteArray("1000,2000,300\n");
        QTest::newRow("position") << QByteArray("query position\n") << QByteArray("1000,2000,300\n");
        QTest::newRow("two blanks") << QByteArray("query  pos") << QByteArray("\n");
        QTest::newRow("query alone") << QByteArray("query") << QByteArray("\n");
        QTest::newRow("other word") << QByteArray("hello") << QByteArray("\n");
        QTest::newRow("square bracket") << QByteArray("[\"query\"]") << QByteArray("\n");
        QTest::newRow("JSON after a blank") << QByteArray(" {\"query\": \"pos\"}") << QByteArray("\n");
        QTest::newRow("JSON after a line break") << QByteArray("\n{\"query\": \"pos\"}") << QByteArray("\n");
        QTest::newRow("unknown name") << QByteArray("query nonesuch") << QByteArray("\n");
        // The whole line is lower-cased: the camel-case name is not found.
        QTest::newRow("name lower-cased") << QByteArray("query printingVelocity") << QByteArray("\n");
        QTest::newRow("number") << QByteArray("query safepickupheight") << QByteArray("30000\n");
        QTest::newRow("bool") << QByteArray("query useslowsurfaceapproach") << QByteArray("false\n");
        QTest::newRow("object") << QByteArray("query limits") << QByteArray("\n");
        QTest::newRow("array") << QByteArray("query positions") << QByteArray("\n");
    }

    void textLines()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        // Lower-case copies of settings the text form can reach.
        Config::instance()->setValue(QStringLiteral("safepickupheight"), 30000.0);
        Config::instance()->setValue(QStringLiteral("useslowsurfaceapproach"), false);
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(exchange(*client, message), reply);
        QVERIFY(LogCapture::contains(QStringLiteral("Remote connection from 127.0.0.1")));
        QVERIFY(LogCapture::contains(QStringLiteral("Remote message: ") + QString::fromUtf8(message)));
    }

    void jsonReplies_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("position") << QByteArray(R"j({"query": "pos"})j")
                                  << QByteArray("{\n    \"pos\": \"1000,2000,300\"\n}\n");
        QTest::newRow("array") << QByteArray(R"j({"query": ["limits", "humidity"]})j")
                               << QByteArray("{\n    \"humidity\": null,\n    \"limits\": {\n"
                                             "        \"max\": \"300000,300000,40000\",\n"
                                             "        \"min\": \"0,0,0\"\n    }\n}\n");
        QTest::newRow("no query") << QByteArray(R"j({"mode": "manual"})j") << QByteArray("{\n}\n");
        QTest::newRow("not a command") << QByteArray(R"j({"Query": "pos"})j") << QByteArray("{\n}\n");
        QTest::newRow("positions") << QByteArray(R"j({"query": "positions"})j")
                                   << QByteArray("{\n    \"positions\": [\n    ]\n}\n");
    }

    void jsonReplies()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(exchange(*client, message), reply);
    }

    void goHomeAndWaitRepliesOnceStopped()
    {
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(exchange(*client, R"j({"go": "home", "wait": true})j"), QByteArray("{\n}\n"));
        QCOMPARE(robot()->readPosition(), robot()->homePosition());
        QVERIFY(robot()->moveQueue().isEmpty());
    }

    void invalidJsonGetsNoReply()
    {
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        client->write("{\"query\": \"pos\"");
        QVERIFY(QTest::qWaitFor(
            [] { return LogCapture::contains(QStringLiteral("Remote message: {\"query\": \"pos\"")); },
            WaitMs));
        // Whatever the server had answered to the bad message would come first.
        QCOMPARE(exchange(*client, "query pos"), QByteArray("1000,2000,300\n"));
        QCOMPARE(client->bytesAvailable(), qint64(0));
    }

    void twoClientsGetTheirOwnReplies()
    {
        startHardware();
        startServer();
        auto first = connectClient();
        auto second = connectClient();
        QVERIFY(first && second);
        QCOMPARE(m_remote->clients().size(), 2);
        first->write(R"j({"query": "limits"})j");
        second->write("query pos");
        QVERIFY(QTest::qWaitFor([&] { return second->canReadLine(); }, WaitMs));
        QCOMPARE(second->readAll(), QByteArray("1000,2000,300\n"));
        QByteArray reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                reply += first->readAll();
                return QJsonDocument::fromJson(reply).isObject();
            },
            WaitMs));
        QVERIFY(parse(reply).contains(QStringLiteral("limits")));

        // The server going away closes every connection.
        m_remote.reset();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return first->state() == QAbstractSocket::UnconnectedState &&
                       second->state() == QAbstractSocket::UnconnectedState;
            },
            WaitMs));
    }

    void disconnectsAndOversizedMessages()
    {
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        QPointer<QTcpSocket> served = m_remote->clients().first();
        client->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return m_remote->clients().isEmpty(); }, WaitMs));
        QVERIFY(LogCapture::contains(QStringLiteral("Remote client disconnected: 127.0.0.1")));
        // The server lets go of a connection that has ended.
        QVERIFY(QTest::qWaitFor([&] { return served.isNull(); }, WaitMs));

        // More than a message may hold, in one go: refused unread, and the connection closed.
        auto flooder = connectClient();
        QVERIFY(flooder);
        QByteArray flood = "{\"query\": \"";
        flood += QByteArray(RemoteControl::MaxMessageSize, 'x');
        flood += "\"}";
        flooder->write(flood);
        QVERIFY(
            QTest::qWaitFor([&] { return flooder->state() == QAbstractSocket::UnconnectedState; }, WaitMs));
        QVERIFY(LogCapture::containsMatch(
            QRegularExpression(QStringLiteral("^Remote message of more than .* refused"))));
        QVERIFY(flooder->readAll().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return m_remote->clients().isEmpty(); }, WaitMs));

        // Others are served on.
        auto next = connectClient();
        QVERIFY(next);
        QCOMPARE(exchange(*next, "query pos"), QByteArray("1000,2000,300\n"));
    }

    void clientLeavesDuringARemotePrint()
    {
        startHardware();
        startServer();
        m_window = std::make_unique<FakeWindow>();
        RemoteWindow::setInstance(m_window.get());
        auto client = connectClient();
        QVERIFY(client);
        QPointer<QTcpSocket> served = m_remote->clients().first();
        // The print's progress view processes events; meanwhile the client goes away.
        bool left = false;
        m_window->duringPrint = [&] {
            client->abort();
            left = QTest::qWaitFor([&] { return m_remote->clients().isEmpty(); }, WaitMs);
        };
        client->write(R"j({"print": 1})j");
        QVERIFY(QTest::qWaitFor([&] { return !m_window->prints.isEmpty(); }, WaitMs));
        QVERIFY(left);
        // Nothing is written to the closed connection, and the socket is let go afterwards.
        QVERIFY(QTest::qWaitFor([&] { return served.isNull(); }, WaitMs));
        auto next = connectClient();
        QVERIFY(next);
        QCOMPARE(exchange(*next, "query pos"), QByteArray("1000,2000,300\n"));
    }

    void hostileMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("reply");
        const int depth = 500;
        QTest::newRow("deeply nested query")
            << QByteArray(R"j({"query": )j") + QByteArray(depth, '[') + QByteArray(depth, ']') + "}" << true;
        QTest::newRow("brace alone") << QByteArray("{") << false;
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\x00query pos\x00", 13) << true;
        QTest::newRow("number out of range")
            << QByteArray(R"j({"set": {"safePickupHeight": 1e400}})j") << false;
        QTest::newRow("go to a huge target")
            << QByteArray(R"j({"go": "(1e300,1e300,1e300)", "wait": true})j") << true;
        QTest::newRow("values of the wrong kind")
            << QByteArray(
                   R"j({"close": {}, "dispenser": [], "find": null, "go": {}, "mode": [], "open": {},)j"
                   R"j( "set": {"printingVelocity": {}}, "query": {}})j")
            << true;
    }

    void hostileMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, reply);
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        client->write(message);
        QVERIFY(QTest::qWaitFor(
            [] { return LogCapture::containsMatch(QRegularExpression(QStringLiteral("^Remote message: "))); },
            WaitMs));
        if (reply) {
            QByteArray answer;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    answer += client->readAll();
                    return answer.startsWith('{') ? QJsonDocument::fromJson(answer).isObject()
                                                  : answer.endsWith('\n');
                },
                WaitMs));
            QVERIFY(answer.size() < 4096);
        }
        // Nothing moved or changed, and the server answers on.
        QCOMPARE(exchange(*client, "query pos"), QByteArray("1000,2000,300\n"));
        QCOMPARE(robot()->property(QStringLiteral("safePickupHeight")), QVariant(30000.0));
    }

    // ---- The dispatcher ----

    void commandsRunInKeyOrder()
    {
        startHardware();
        startServer();
        // "go" sorts before "stop": the queued safe move is dropped again.
        run(R"j({"stop": 1, "go": "home"})j");
        QVERIFY(robot()->moveQueue().isEmpty());
        QCOMPARE(robot()->readPosition(), Coordinate(1000, 2000, 300));

        run(R"j({"go": "home"})j");
        QVERIFY(!robot()->moveQueue().isEmpty());
        // An array query answers the message; "stop" after it is not carried out.
        QCOMPARE(compact(run(R"j({"query": ["pos"], "stop": true})j")),
                 QByteArray(R"j({"pos":"1000,2000,300"})j"));
        QVERIFY(!robot()->moveQueue().isEmpty());
        // A single query answers and the stop runs.
        QCOMPARE(compact(run(R"j({"query": "pos", "stop": true})j")),
                 QByteArray(R"j({"pos":"1000,2000,300"})j"));
        QVERIFY(robot()->moveQueue().isEmpty());
    }

    void queries_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("position") << QByteArray(R"j({"query": "position"})j")
                                  << QByteArray(R"j({"position":"1000,2000,300"})j");
        QTest::newRow("limits") << QByteArray(R"j({"query": "limits"})j")
                                << QByteArray(R"j({"limits":{"max":"300000,300000,40000","min":"0,0,0"}})j");
        QTest::newRow("unknown name")
            << QByteArray(R"j({"query": "nonesuch"})j") << QByteArray(R"j({"nonesuch":null})j");
        QTest::newRow("number setting") << QByteArray(R"j({"query": "safePickupHeight"})j")
                                        << QByteArray(R"j({"safePickupHeight":30000})j");
        QTest::newRow("Coordinate setting") << QByteArray(R"j({"query": "printingVelocity"})j")
                                            << QByteArray(R"j({"printingVelocity":"(10000,10000,5000)"})j");
        QTest::newRow("dispenser setting") << QByteArray(R"j({"query": "dispensingVoltage"})j")
                                           << QByteArray(R"j({"dispensingVoltage":12})j");
        QTest::newRow("no sensor") << QByteArray(R"j({"query": ["humidity", "temperature"]})j")
                                   << QByteArray(R"j({"humidity":null,"temperature":null})j");
        QTest::newRow("nested array")
            << QByteArray(R"j({"query": ["pos", ["limits"]]})j")
            << QByteArray(R"j({"":{"limits":{"max":"300000,300000,40000","min":"0,0,0"}},)j"
                          R"j("pos":"1000,2000,300"})j");
        QTest::newRow("hardware")
            << QByteArray(R"j({"query": "hardware"})j")
            << QByteArray(R"j({"hardware":{"electronics":"BOARD 1.0","humidity_sensor":false,)j"
                          R"j("relay":false,"robot":"Virtual"}})j");
        QTest::newRow("positions") << QByteArray(R"j({"query": "positions"})j")
                                   << QByteArray(R"j({"positions":[{"coordinate":"10,20,30","name":"Here"},)j"
                                                 R"j({"coordinate":"-5,6,0","name":"There"}]})j");
    }

    void queries()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, result);
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        board->setVersion("BOARD 1.0");
        Config::instance()->setValue(QStringLiteral("dispensingVoltage"), 12.0);
        startHardware();
        QVERIFY(m_hardware->electronics()->dispenser());
        m_project->addPosition(new Position(QStringLiteral("Here"), Coordinate(10, 20, 30)));
        m_project->addPosition(new Position(QStringLiteral("There"), Coordinate(-5.5, 6.9)));
        startServer();
        QCOMPARE(compact(run(message)), result);
    }

    void queriesWithoutDevices()
    {
        Hardware hardware;
        QVERIFY(hardware.initialize(0));
        startServer();
        QCOMPARE(
            compact(run(R"j({"query": ["pos", "limits", "positions", "hardware", "printingVelocity"]})j")),
            QByteArray(R"j({"hardware":{"electronics":"","humidity_sensor":false,"relay":false,"robot":""},)j"
                       R"j("limits":null,"pos":null,"positions":[],"printingVelocity":null})j"));
        // Commands that need a robot do nothing.
        QCOMPARE(compact(run(R"j({"go": "home", "wait": true, "stop": 1, "mode": "print"})j")),
                 QByteArray("{}"));
    }

    void sensorQueries()
    {
        auto script = FakeThumDevice::install();
        script->defaultStatus = 0;
        script->temperature = 20.5;
        script->humidity = 45.2;
        startHardware();
        QVERIFY(m_hardware->humiditySensor()->isConnected());
        m_hardware->humiditySensor()->pollOnce();
        startServer();
        QCOMPARE(compact(run(R"j({"query": ["humidity", "temperature"]})j")),
                 QByteArray(R"j({"humidity":"45.2","temperature":"68.9"})j"));
        QCOMPARE(run(R"j({"query": "hardware"})j")
                     .value(QStringLiteral("hardware"))
                     .toMap()
                     .value(QStringLiteral("humidity_sensor")),
                 QVariant(true));
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("log");
        const QVariant velocity = Coordinate(10000, 10000, 5000).toVariant();
        const QString refused = QStringLiteral("^Remote setting refused: ");
        QTest::newRow("Coordinate") << QByteArray(R"j({"set": {"printingVelocity": "(1,2,3)"}})j")
                                    << "printingVelocity" << Coordinate(1, 2, 3).toVariant() << QString();
        QTest::newRow("Coordinate from two numbers")
            << QByteArray(R"j({"set": {"printingVelocity": "(1,2)"}})j") << "printingVelocity"
            << Coordinate(1, 2, 0).toVariant() << QString();
        QTest::newRow("Coordinate that does not parse")
            << QByteArray(R"j({"set": {"printingVelocity": "fast"}})j") << "printingVelocity" << velocity
            << refused;
        QTest::newRow("Coordinate not finite")
            << QByteArray(R"j({"set": {"printingVelocity": "(inf,1,1)"}})j") << "printingVelocity" << velocity
            << refused;
        QTest::newRow("Coordinate as a number") << QByteArray(R"j({"set": {"printingVelocity": 5}})j")
                                                << "printingVelocity" << velocity << refused;
        QTest::newRow("number") << QByteArray(R"j({"set": {"safePickupHeight": 25000}})j")
                                << "safePickupHeight" << QVariant(25000.0) << QString();
        QTest::newRow("number as text") << QByteArray(R"j({"set": {"safePickupHeight": "26000"}})j")
                                        << "safePickupHeight" << QVariant(26000.0) << QString();
        QTest::newRow("number from a word") << QByteArray(R"j({"set": {"safePickupHeight": "high"}})j")
                                            << "safePickupHeight" << QVariant(30000.0) << refused;
        QTest::newRow("null") << QByteArray(R"j({"set": {"safePickupHeight": null}})j") << "safePickupHeight"
                              << QVariant(30000.0) << refused;
        QTest::newRow("bool") << QByteArray(R"j({"set": {"useSlowSurfaceApproach": true}})j")
                              << "useSlowSurfaceApproach" << QVariant(true) << QString();
        QTest::newRow("bool from a word") << QByteArray(R"j({"set": {"useSlowSurfaceApproach": "yes"}})j")
                                          << "useSlowSurfaceApproach" << QVariant(false) << refused;
        QTest::newRow("whole number") << QByteArray(R"j({"set": {"surfaceFindingMaxErrors": 150}})j")
                                      << "surfaceFindingMaxErrors" << QVariant(150.0) << QString();
        QTest::newRow("fraction for a count") << QByteArray(R"j({"set": {"surfaceFindingMaxErrors": 1.5}})j")
                                              << "surfaceFindingMaxErrors" << QVariant(200) << refused;
        QTest::newRow("unknown") << QByteArray(R"j({"set": {"nonesuch": 1}})j") << "nonesuch" << QVariant()
                                 << QStringLiteral("^UNKNOWN SETTING: nonesuch$");
        QTest::newRow("listen address") << QByteArray(R"j({"set": {"remoteAddress": "any"}})j")
                                        << "remoteAddress" << QVariant() << refused;
        QTest::newRow("not an object") << QByteArray(R"j({"set": "safePickupHeight"})j") << "safePickupHeight"
                                       << QVariant(30000.0) << QString();
    }

    void settings()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        QFETCH(QString, log);
        startHardware();
        startServer();
        QCOMPARE(run(message), QVariantMap());
        const QVariant stored = robot()->property(name);
        if (expected.userType() == Coordinate::typeId())
            QCOMPARE(Coordinate::fromVariant(stored), expected.value<Coordinate>());
        else
            QCOMPARE(stored, expected);
        if (log.isEmpty())
            QVERIFY2(LogCapture::warnings().isEmpty(), qPrintable(LogCapture::warnings().join('\n')));
        else
            QVERIFY2(LogCapture::containsMatch(QRegularExpression(log)),
                     qPrintable(LogCapture::messages().join('\n')));
    }

    void moves_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<Coordinate>("position");
        QTest::addColumn<bool>("refused");
        const Coordinate start(1000, 2000, 300);
        QTest::newRow("three numbers") << QByteArray(R"j({"go": "(10000,20000,3000)", "wait": true})j")
                                       << Coordinate(10000, 20000, 3000) << false;
        QTest::newRow("direct") << QByteArray(R"j({"go": "(10000,20000,3000)", "direct": true})j")
                                << Coordinate(10000, 20000, 3000) << false;
        QTest::newRow("two numbers: Z 0") << QByteArray(R"j({"go": "(10000,20000)", "wait": true})j")
                                          << Coordinate(10000, 20000, 0) << false;
        QTest::newRow("outside the platen")
            << QByteArray(R"j({"go": "(400000,20000,3000)", "wait": true})j") << start << true;
        QTest::newRow("below the platen")
            << QByteArray(R"j({"go": "(10000,20000,-1)", "wait": true})j") << start << true;
        QTest::newRow("not finite") << QByteArray(R"j({"go": "(nan,20000,3000)", "wait": true})j") << start
                                    << true;
        QTest::newRow("array") << QByteArray(R"j({"go": ["(10000,20000,3000)"], "wait": true})j") << start
                               << false;
        QTest::newRow("no coordinate") << QByteArray(R"j({"go": "there", "wait": true})j") << start << false;
        QTest::newRow("home") << QByteArray(R"j({"go": "home", "wait": true, "direct": true})j")
                              << Coordinate(5000, 5000, 30000) << false;
        QTest::newRow("safe height") << QByteArray(R"j({"go": "safe_height", "wait": true})j")
                                     << Coordinate(1000, 2000, 30000) << false;
        QTest::newRow("surface") << QByteArray(R"j({"go": "surface", "wait": true})j")
                                 << Coordinate(125000, 120000, 30000) << false;
        QTest::newRow("find surface")
            << QByteArray(R"j({"find": "surface"})j") << Coordinate(1000, 2000, 10042) << false;
        QTest::newRow("find another thing") << QByteArray(R"j({"find": "floor"})j") << start << false;
    }

    void moves()
    {
        QFETCH(QByteArray, message);
        QFETCH(Coordinate, position);
        QFETCH(bool, refused);
        Config::instance()->setValue(QStringLiteral("surface/type"), 1);
        m_surface = std::make_unique<SurfaceCalibration>();
        m_surface->setProperty(QStringLiteral("ul"), Coordinate(100000, 100000).toVariant());
        m_surface->setProperty(QStringLiteral("ur"), Coordinate(150000, 100000).toVariant());
        m_surface->setProperty(QStringLiteral("size"), Coordinate(50000, 40000).toVariant());
        startHardware();
        startServer();
        QCOMPARE(run(message), QVariantMap());
        robot()->waitForAxesStopped(AxisAll, nullptr);
        const Coordinate at = robot()->readPosition();
        QCOMPARE(Coordinate::toString(at), Coordinate::toString(position));
        QCOMPARE(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^Remote go refused: "))),
                 refused);
    }

    void surfaceWithoutCalibrationStays()
    {
        startHardware();
        startServer();
        run(R"j({"go": "surface", "wait": true})j");
        QCOMPARE(robot()->readPosition(), Coordinate(1000, 2000, 300));
    }

    void motionModes()
    {
        startHardware();
        startServer();
        run(R"j({"mode": "print"})j");
        QCOMPARE(robot()->motionMode(), int(Robot::PrintingMode));
        run(R"j({"mode": "surface_finding"})j");
        QCOMPARE(robot()->motionMode(), int(Robot::SurfaceFindingMode));
        // Command words must be JSON strings.
        run(R"j({"mode": 0})j");
        run(R"j({"mode": "Manual"})j");
        QCOMPARE(robot()->motionMode(), int(Robot::SurfaceFindingMode));
        run(R"j({"mode": "manual"})j");
        QCOMPARE(robot()->motionMode(), int(Robot::ManualMode));
    }

    void openAndClosePatterns()
    {
        startServer();
        const QString path = writeFile(
            QStringLiteral("dots.pattern"),
            "<?xml version=\"1.0\"?>\n<pattern><solutionlayer><solutionname>A</solutionname></solutionlayer>"
            "<point><solution>A</solution><x>1</x><y>2</y></point></pattern>\n");
        QSignalSpy loaded(m_project.get(), &Project::patternAdded);
        run(QStringLiteral(R"j({"open": "%1"})j").arg(path).toUtf8());
        QCOMPARE(m_project->patterns().size(), 1);
        Pattern *pattern = m_project->patterns().first();
        QCOMPARE(m_project->selectedPattern(), pattern);
        QCOMPARE(pattern->path(), path);
        QCOMPARE(pattern->itemCount(), 1);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(LogCapture::contains(QStringLiteral("LOADING PATTERN: ") + path));

        // Without layers (or without a file) nothing is added.
        const QString empty =
            writeFile(QStringLiteral("empty.pattern"), "<?xml version=\"1.0\"?>\n<pattern/>\n");
        run(QStringLiteral(R"j({"open": "%1"})j").arg(empty).toUtf8());
        run(R"j({"open": "/nonexistent/none.pattern"})j");
        QCOMPARE(m_project->patterns().size(), 1);
        QCOMPARE(m_project->selectedPattern(), pattern);

        run(R"j({"close": true})j");
        QVERIFY(m_project->patterns().isEmpty());
        run(R"j({"close": true})j");
        QVERIFY(m_project->patterns().isEmpty());
    }

    void dispenserCommands_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<bool>("burst");
        QTest::newRow("load without duration")
            << QByteArray(R"j({"dispenser": "load"})j") << qint64(0) << false;
        QTest::newRow("load") << QByteArray(R"j({"dispenser": "load", "duration": 5})j") << qint64(5000)
                              << false;
        QTest::newRow("unload") << QByteArray(R"j({"dispenser": "unload", "duration": 1})j") << qint64(1000)
                                << true;
        QTest::newRow("dispense") << QByteArray(R"j({"dispenser": "dispense", "duration": 2})j")
                                  << qint64(2000) << true;
        QTest::newRow("spray") << QByteArray(R"j({"dispenser": "spray", "duration": 3, "voltage": 10})j")
                               << qint64(3000) << true;
        QTest::newRow("negative duration")
            << QByteArray(R"j({"dispenser": "dispense", "duration": -2})j") << qint64(0) << false;
        QTest::newRow("negative voltage")
            << QByteArray(R"j({"dispenser": "spray", "duration": 1, "voltage": -3})j") << qint64(0) << false;
        QTest::newRow("other word") << QByteArray(R"j({"dispenser": "pour", "duration": 2})j") << qint64(0)
                                    << false;
    }

    void dispenserCommands()
    {
        QFETCH(QByteArray, message);
        QFETCH(qint64, milliseconds);
        QFETCH(bool, burst);
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        startHardware();
        QVERIFY(m_hardware->electronics()->dispenser());
        startServer();
        // "g" switches the output relay to the waveform: a burst.
        const int bursts = board->commandCount('g');
        const qint64 before = Clock::now();
        QCOMPARE(run(message), QVariantMap());
        const qint64 elapsed = Clock::now() - before;
        QVERIFY2(elapsed >= milliseconds && elapsed < milliseconds + 1000,
                 qPrintable(QString::number(elapsed)));
        QCOMPARE(board->commandCount('g') > bursts, burst);
        QCOMPARE(LogCapture::containsMatch(
                     QRegularExpression(QStringLiteral("^Remote dispenser command refused"))),
                 message.contains("-"));
    }

    void windowCommands()
    {
        m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        startHardware();
        startServer();
        // No window: the print does nothing, and the calibration is the program's own
        // presentation (the user interface's hook, or the headless procedure).
        run(R"j({"print": true})j");
        QList<QPair<Dispenser *, QObject *>> presented;
        DispenserCalibration::setPresenter([&](Dispenser *dispenser, QObject *window) {
            presented.append({dispenser, window});
            return true;
        });
        run(R"j({"dispenser": "calibrate"})j");
        DispenserCalibration::setPresenter(nullptr);
        QCOMPARE(presented,
                 (QList<QPair<Dispenser *, QObject *>>{{m_hardware->electronics()->dispenser(), nullptr}}));
        m_window = std::make_unique<FakeWindow>();
        RemoteWindow::setInstance(m_window.get());
        QCOMPARE(RemoteControl::mainWindow(), m_window.get());
        run(R"j({"print": 1})j");
        QCOMPARE(m_window->prints, (QList<QPair<bool, bool>>{{false, false}}));
        run(R"j({"dispenser": "calibrate"})j");
        QCOMPARE(m_window->calibrated, QList<Dispenser *>{m_hardware->electronics()->dispenser()});
        // A window going away unregisters itself.
        m_window.reset();
        QCOMPARE(RemoteControl::mainWindow(), nullptr);
    }

    void refusedWhileBusy()
    {
        startHardware();
        startServer();
        m_window = std::make_unique<FakeWindow>();
        RemoteWindow::setInstance(m_window.get());

        // A print of the operator's runs: only queries and the stop get through.
        robot()->goTo(Coordinate(5000, 5000, 30000), false);
        m_window->busy = true;
        const QVariantMap result = run(
            R"j({"go": "(10000,20000,3000)", "print": 1, "mode": "print", "set": {"safePickupHeight": 1},)j"
            R"j("close": 1, "query": "pos"})j");
        QCOMPARE(compact(result), QByteArray(R"j({"pos":"1000,2000,300"})j"));
        QVERIFY(m_window->prints.isEmpty());
        QCOMPARE(robot()->property(QStringLiteral("safePickupHeight")), QVariant(30000.0));
        QVERIFY(robot()->motionMode() != int(Robot::PrintingMode));
        for (const char *command : {"go", "print", "mode", "set", "close"})
            QVERIFY2(LogCapture::contains(
                         QStringLiteral("Remote command \"%1\" refused: another operation is running")
                             .arg(command)),
                     command);
        QVERIFY(!robot()->moveQueue().isEmpty());
        run(R"j({"stop": 1})j");
        QVERIFY(robot()->moveQueue().isEmpty());

        // A remote print: a message arriving while it runs is not let in.
        m_window->busy = false;
        QVariantMap inner;
        m_window->duringPrint = [&] {
            inner = run(R"j({"go": "(10000,20000,3000)", "query": "pos"})j");
            m_window->busy = true;
        };
        LogCapture::clear();
        run(R"j({"print": 1, "wait": true})j");
        QCOMPARE(m_window->prints.size(), 1);
        QCOMPARE(compact(inner), QByteArray(R"j({"pos":"1000,2000,300"})j"));
        QVERIFY(LogCapture::contains(
            QStringLiteral("Remote command \"go\" refused: another operation is running")));
        QCOMPARE(robot()->readPosition(), Coordinate(1000, 2000, 300));
        // Once the print has ended, commands run again.
        m_window->busy = false;
        run(R"j({"go": "(10000,20000,3000)", "wait": true})j");
        QCOMPARE(robot()->readPosition(), Coordinate(10000, 20000, 3000));
    }

    void surfaceSearchThatThrows()
    {
        Robot::registerModel(QStringLiteral("Throwing Test"), [] { return new ThrowingRobot; });
        Config::instance()->setValue(QStringLiteral("platenMin"), Coordinate(0, 0, 0).toVariant());
        Config::instance()->setValue(QStringLiteral("platenMax"),
                                     Coordinate(300000, 300000, 40000).toVariant());
        ThrowingRobot::answers.clear();
        m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        startHardware(QStringLiteral("Throwing Test"));
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        // The search is over, the rest of the message still runs and the reply is written.
        const QByteArray reply = exchange(*client, R"j({"find": "surface", "query": "pos"})j");
        QCOMPARE(parse(reply).value(QStringLiteral("pos")), QVariant(QStringLiteral("1000,2000,300")));
        QCOMPARE(ThrowingRobot::answers, QList<bool>{false});
        QVERIFY(LogCapture::contains(
            QStringLiteral("Remote command \"find\" stopped: the head would leave the platen")));
        QCOMPARE(exchange(*client, "query pos"), QByteArray("1000,2000,300\n"));
    }
};

VELLACOR_TEST_MAIN(TestRemoteControl)
#include "tst_remotecontrol.moc"
