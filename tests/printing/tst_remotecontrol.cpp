// The remote-control server: a real server on the loopback address with port 0 and clients in
// the same process (wire format, no reply to bad JSON, oversized bursts, two clients, client
// texts logged cut), and the dispatcher against the simulated robot, recording its moves, the
// emulated electronics board and a fake main window (command order, queries, settings and
// their checks, moves and their checks, safe moves, waits that let the program run and that a
// "stop" ends, patterns, the dispenser and its ranges, refusals that say why, refusal while a
// long operation runs, a surface search that throws). Connections under pressure:
// itst_remoteconnections.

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
#include "recordingrobot.h"
#include "remoteclient.h"
#include "remotecontrol.h"
#include "remotewindow.h"
#include "robot.h"
#include "runningprogress.h"
#include "surfacecalibration.h"
#include "testenvironment.h"
#include "virtualrobot.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

using namespace RemoteClient;

namespace {

// Stands in for the main window behind the RemoteWindow interface. A test registers one with
// RemoteWindow::setInstance, and the server then sends it prints, calibrations, waiting operations
// and stops. The lists and counters record what arrived. The public fields script what the next
// call does, so they must be set before the message that triggers it is sent.
class FakeWindow : public RemoteWindow
{
public:
    // The call is recorded first, so a test that waits for a non-empty prints list sees it even
    // when the print is then cancelled or fails. The outcome starts as finished and is overwritten
    // by a cancel or by a failure text. With both items at 0 and no failure, the print succeeds at
    // once without creating a progress.
    bool print(bool resume, bool useResumeOffset) override
    {
        prints.append({resume, useResumeOffset});
        outcome = PrintFinished;
        if (duringPrint)
            duringPrint();
        if (items > 0) {
            // A print whose progress lets time and events run, as the progress view does, until
            // it is cancelled or its items are done.
            RunningProgress progress;
            // The pointer refers to an object on this stack frame. It marks the window as busy and
            // gives cancelLongOperation something to cancel, so it has to be cleared before the
            // frame ends.
            running = &progress;
            if (started)
                started(progress);
            // setProgress returning false ends the loop, so a cancel leaves printed below items.
            // That difference is how stopDuringPrint tells a print that was cut short from one
            // that ran through its 100000 items.
            for (int item = 0; item < items && progress.setProgress(item, items); ++item)
                ++printed;
            // A cancelled print still stops its motors and lifts the head: time runs on.
            for (int step = 0; progress.cancelled() && step < 100; ++step)
                progress.setText(QStringLiteral("Cancelling"));
            // Cleared only after the cancelling steps. A reply to "stop" that reaches its client
            // during those steps still finds running set, which stopDuringPrint uses to prove that
            // the answer did not wait for the print to end.
            running = nullptr;
            if (progress.cancelled())
                outcome = PrintCancelled;
        }
        // The reason is put into the log alone: the interface hands back just false and the
        // outcome. The texts printReplies expects after "failed:" therefore have to be picked up
        // from this warning.
        if (!failure.isEmpty()) {
            qWarning().noquote() << failure;
            outcome = PrintFailed;
        }
        return outcome == PrintFinished;
    }
    bool calibrateDispenser(Dispenser *dispenser) override
    {
        calibrated.append(dispenser);
        return true;
    }
    // A remote command that waits runs under a progress that lets time and events run, as
    // the window's progress view does; started sees it first.
    bool runRemoteOperation(const QString &text, const std::function<void(Progress *)> &operation) override
    {
        // The text is kept so that a test can compare the exact wording shown to the operator, and
        // also that exactly one operation was started for one message.
        operations.append(text);
        RunningProgress progress;
        running = &progress;
        if (started)
            started(progress);
        operation(&progress);
        // Cleared before the result is formed, so the window is no longer busy once the operation
        // has returned. The return value is false after a cancel, and a stopped operation is
        // thereby told apart from one that ran to its end.
        running = nullptr;
        return !progress.cancelled();
    }
    // Busy has two sources: the flag a test sets to play an operator's print, and a progress that
    // is really running. With items at 0 a print sets neither, which refusedWhileBusy relies on.
    bool isBusy() const override { return busy || running; }
    PrintOutcome lastPrintOutcome() const override { return outcome; }
    bool cancelLongOperation() override
    {
        // Counted before the check, so a stop that finds nothing to cancel is counted too. The
        // return value tells the caller whether something was running.
        ++cancels;
        if (!running)
            return false;
        running->cancel();
        return true;
    }

    bool busy = false;
    // One pair for each print call, in call order: first the resume flag, then the use of the
    // resume offset. A remote print is expected to add a pair of two false values.
    QList<QPair<bool, bool>> prints;
    QList<Dispenser *> calibrated;
    // Stands for another client's message executed while the print's progress view
    // processes events.
    std::function<void()> duringPrint;
    // A print of this many items runs with a RunningProgress; started sees it first.
    int items = 0;
    // Items completed over the life of this window. It is not reset between prints.
    int printed = 0;
    std::function<void(RunningProgress &)> started;
    // Not owned. It is set while a print with items or a remote operation is on the stack, and
    // null otherwise.
    RunningProgress *running = nullptr;
    // A warning the print logs, and then it failed.
    QString failure;
    // Starts as failed, so asking for the last outcome before a first print does not report a
    // success.
    PrintOutcome outcome = PrintFailed;
    int cancels = 0;
    QStringList operations;
};

// The simulated robot of these tests: every move recorded, a stalled axis on request, and a
// surface search that takes virtual minutes, polling its progress between steps as the real
// one does. duringWait runs once, from inside the first wait on a stalled axis or the first
// step of such a search.
class TestRobot : public RecordingRobot
{
public:
    // The waits for a move poll this method, which makes it the place to step into a wait. The
    // hook runs only when some axis is still moving: with stalled axes that is the first poll
    // after the move began, so the test's action is known to happen during the move and not before
    // it.
    int movingAxes(int mask, bool ignoreLimits) override
    {
        const int moving = RecordingRobot::movingAxes(mask, ignoreLimits);
        if (moving)
            waiting();
        return moving;
    }
    bool findSurface(Electronics *electronics, Progress *progress, FindSurfaceCallback *callback) override
    {
        // Without slowSearch the search behaves as the recording robot does. The moves test uses
        // that path for its plain "find" message.
        if (!slowSearch)
            return RecordingRobot::findSurface(electronics, progress, callback);
        // 60000 steps of 10 ms are 600000 ms, ten minutes of the test clock, so a search that ends
        // early must have been cancelled. The hook comes before the progress check, and the cancel
        // is seen on this step or a later one, depending on when the "stop" has travelled through
        // the event loop. A null progress means the search cannot be cancelled and runs its full
        // length.
        for (int step = 0; step < 60000; ++step) {
            waiting();
            if (progress && progress->cancelled())
                return false;
            Clock::sleep(10);
        }
        return true;
    }
    // Runs the hook at most once for each time it is set. The action may let events run and so
    // come back into movingAxes; by then the hook is already empty, and the nested call returns at
    // once.
    void waiting()
    {
        if (!duringWait)
            return;
        // The function is moved into a local first, because clearing the static while its own
        // target is running would destroy the captures in use. A moved-from std::function has an
        // unspecified value, so it is set to null explicitly instead of being taken as empty.
        const std::function<void()> action = std::move(duringWait);
        duringWait = nullptr;
        action();
    }
    // Static, because the robot is made by the registered factory and not by the test. The values
    // outlive each robot, so cleanup has to put them back, or a slow search would leak into the
    // next test.
    static bool slowSearch;
    // Usually captures locals of the running test by reference. If the test ends before a wait
    // begins, the hook must not survive it; cleanup clears it for that reason.
    static std::function<void()> duringWait;
};
bool TestRobot::slowSearch = false;
std::function<void()> TestRobot::duringWait;

// A stage whose surface search asks the callback and then leaves the platen.
class ThrowingRobot : public TestRobot
{
public:
    // Asks the callback exactly once, records the answer, then ends by exception, so the
    // dispatcher has to deal with a search that does not return.
    bool findSurface(Electronics *, Progress *, FindSurfaceCallback *callback) override
    {
        // A missing callback is recorded as true. The false that surfaceSearchThatThrows expects
        // therefore shows two things: a callback was passed, and it declined to calibrate the
        // dispenser.
        answers.append(callback ? callback->calibrateDispenser() : true);
        throw Robot::OutsidePlaten;
    }
    // Collected across robots of this class, so a test clears it before use.
    static QList<bool> answers;
};
QList<bool> ThrowingRobot::answers;

// Text that is not a JSON object gives an empty map, as does an empty object. Where the difference
// matters, a test first checks isObject on the document.
QVariantMap parse(const QByteArray &json)
{
    return QJsonDocument::fromJson(json).object().toVariantMap();
}

// QJsonObject keeps its keys sorted, so the text does not depend on the order in which the server
// filled the reply. Expected texts have to list their keys alphabetically: "pos" comes before
// "refused".
QByteArray compact(const QVariant &result)
{
    return QJsonDocument(QJsonObject::fromVariantMap(result.toMap())).toJson(QJsonDocument::Compact);
}

// Writes below the test environment's own path and replaces a file of the same name. A file that
// cannot be opened aborts the whole program through qFatal, since the helper returns a path and
// has no way to fail a single test.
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

// Each test builds what it needs in a fixed order: emulated devices on the bus, then the settings,
// then startHardware, then startServer, then a window and clients. The first half talks over real
// sockets; the dispatcher half mostly calls execute through run, which skips the wire and the
// event loop. Tests over a socket need the event loop to turn, since server and client share one
// thread.
class TestRemoteControl : public QObject
{
    Q_OBJECT
private:
    // Installed once for the whole run and emptied before each test. Emulators added to it belong
    // to the bus, so the raw pointers tests keep to them are good until the next init.
    EmulatedBus *m_bus = nullptr;
    // Empty in tests that need no devices, so robot() may be used only after startHardware.
    std::unique_ptr<Hardware> m_hardware;
    std::unique_ptr<Project> m_project;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<RemoteControl> m_remote;
    // Held here and not in the test so that cleanup destroys it even when a check fails half way
    // through.
    std::unique_ptr<FakeWindow> m_window;

    // The devices with the simulated robot at (1000,2000,300), and the server.
    void startHardware(const QString &model = QStringLiteral("Virtual"))
    {
        // The model name has to be in the settings before initialize, which creates the robot
        // registered under it. Emulated boards must be on the bus by then as well: without one
        // there is no dispenser, which refusalsSayWhy checks.
        Config::instance()->setValue(QStringLiteral("product"), model);
        m_hardware = std::make_unique<Hardware>();
        QVERIFY(m_hardware->initialize(3));
        // Brings the head to the place that the expected texts call "1000,2000,300", and waits, so
        // no test begins with the stage under way. A test that compares recorded moves clears the
        // record afterwards, because this move is in it.
        robot()->goTo(Coordinate(1000, 2000, 300), true);
        robot()->waitForAxesStopped(AxisAll, nullptr);
    }
    // With the test settings the port is 0, so the system picks a free one and clients ask the
    // server for it. The check uses QVERIFY, which returns from the enclosing function, so helpers
    // like this one return void.
    void startServer()
    {
        m_remote = std::make_unique<RemoteControl>();
        QVERIFY(m_remote->isListening());
    }
    // The cast is unchecked. It holds because the models these tests register create a TestRobot
    // or a class derived from it.
    TestRobot *robot() const { return static_cast<TestRobot *>(m_hardware->robot()); }
    // Runs one message straight through the dispatcher and returns its reply as a map. An accepted
    // command with nothing to tell gives an empty map. No events are processed between two calls,
    // so a queued move stays queued until something polls the robot.
    QVariantMap run(const QByteArray &json) { return m_remote->execute(parse(json)).toMap(); }

    std::unique_ptr<QTcpSocket> connectClient() { return RemoteClient::connect(*m_remote); }
    // A calibrated surface whose centre is (125000,120000).
    void calibrateSurface()
    {
        // From the values below, the centre in X is 100000 + 50000 / 2 = 125000 and in Y 100000 +
        // 40000 / 2 = 120000. These are the coordinates that the "surface" rows of goMovesSafely
        // and moves expect.
        Config::instance()->setValue(QStringLiteral("surface/type"), 1);
        m_surface = std::make_unique<SurfaceCalibration>();
        m_surface->setProperty(QStringLiteral("ul"), Coordinate(100000, 100000).toVariant());
        m_surface->setProperty(QStringLiteral("ur"), Coordinate(150000, 100000).toVariant());
        m_surface->setProperty(QStringLiteral("size"), Coordinate(50000, 40000).toVariant());
    }

private slots:
    void initTestCase()
    {
        // The bus and the log capture have to be in place before the first device is opened or the
        // first line is logged.
        m_bus = EmulatedBus::install();
        LogCapture::install();
        // The simulated robot, recording: its settings file is "Virtual.xml" as before.
        Robot::registerModel(QStringLiteral("Virtual"), [] { return static_cast<Robot *>(new TestRobot); });
    }

    void init()
    {
        // Each test starts without emulated devices, with fresh settings and without dispenser
        // statistics from an earlier one. The log is cleared last, so that lines written by this
        // preparation cannot satisfy or break a test's log checks.
        m_bus->clear();
        TestEnvironment::instance()->resetConfig();
        QFile::remove(Dispenser::statisticsPath());
        ThumDevice::setFactory(nullptr);
        m_project = std::make_unique<Project>();
        LogCapture::clear();
    }

    void cleanup()
    {
        // The hooks go first, since tearing down the robot may poll it.
        TestRobot::slowSearch = false;
        TestRobot::duringWait = nullptr;
        // The server is destroyed before the window, the hardware and the project that its
        // commands act on, so that no client message can reach it once one of them is gone.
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
        // An invalid variant stands for a setting that is not there at all, which differs from one
        // holding some text.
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
        // The same address is expected in every row. A text that is no address is warned about and
        // the server still listens on the loopback address, not on all interfaces.
        QCOMPARE(m_remote->server()->serverAddress(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(m_remote->port() != 0);
        // Limits the connections Qt holds ready but not yet accepted. It is no limit on clients:
        // twoClientsGetTheirOwnReplies keeps two open.
        QCOMPARE(m_remote->server()->maxPendingConnections(), 1);
        QCOMPARE(LogCapture::containsMatch(QRegularExpression(QStringLiteral("not an address"))), warning);
    }

    void listenFailureIsReported()
    {
        // The blocker holds a port the system chose, so the server's attempt on the same port
        // fails on any machine. It has to stay alive until the server has been constructed.
        QTcpServer blocker;
        QVERIFY(blocker.listen(QHostAddress(QHostAddress::LocalHost), 0));
        Config::instance()->setValue(QStringLiteral("remotePort"), int(blocker.serverPort()));
        RemoteControl remote;
        QVERIFY(!remote.isListening());
        // Port 0 here means that there is no server; a listening one reports the real number the
        // system gave it.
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
        // The text form answers with the bare value and a line feed. What it cannot answer, such
        // as an unknown name, an object or an array, gives an empty line, so a client that waits
        // for a line is not left hanging. Only a message whose first byte is a brace is JSON,
        // hence the empty reply to a JSON text after a blank.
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
        // An empty line, then a JSON message: each is answered.
        QTest::newRow("JSON after a line break")
            << QByteArray("\n{\"query\": \"pos\"}") << QByteArray("\n{\n    \"pos\": \"1000,2000,300\"\n}\n");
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
        // The names are lower case on purpose. The server lower-cases the line before looking up a
        // name, so "safePickupHeight" itself could not be reached by this form.
        QFETCH(QByteArray, reply);
        // Lower-case copies of settings the text form can reach.
        Config::instance()->setValue(QStringLiteral("safepickupheight"), 30000.0);
        Config::instance()->setValue(QStringLiteral("useslowsurfaceapproach"), false);
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        client->write(message);
        QCOMPARE(collect(*client, reply.size()), reply);
        QVERIFY(LogCapture::contains(QStringLiteral("Remote connection from 127.0.0.1")));
        // The first message, its line break and carriage return written as escapes.
        const int end = message.indexOf('\n');
        QString logged = QString::fromUtf8(end < 0 ? message : message.left(end + 1));
        logged.replace(QLatin1Char('\r'), QLatin1String("\\r"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
        QVERIFY2(LogCapture::contains(QStringLiteral("Remote message: ") + logged),
                 qPrintable(LogCapture::messages().join('\n')));
    }

    void jsonReplies_data()
    {
        // JSON replies are indented objects keyed by the name that was asked for, with a final
        // line feed. A message without a known query or command gets an empty object. Keys are
        // matched with their case: "Query" is not "query".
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

    // A remote "go" is a safe move: up to the travel height where the head is, across in X and
    // Y, down to the target's height; one straight move only where "direct" asks for it, and
    // never for "home". The moves the stage was told, in order, from (1000,2000,300) with the
    // safe height 30000 below the platen's top (40000).
    void goMovesSafely_data()
    {
        // The number after each target is a mask of the axes told to move: 3 for X and Y, 4 for Z,
        // 7 for the three together.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("moves");
        // The first leg keeps X and Y and changes the height from 300 to 30000. Rows that stay
        // over the same point, such as "Z only", do without it.
        const QString lift = QStringLiteral("moveTo (1000,2000,30000) 4");
        const QStringList safe = {lift, QStringLiteral("moveTo (10000,20000,3000) 3"),
                                  QStringLiteral("moveTo (10000,20000,3000) 4")};
        QTest::newRow("three numbers")
            << QByteArray(R"j({"go": "(10000,20000,3000)", "wait": true})j") << safe;
        QTest::newRow("direct false")
            << QByteArray(R"j({"go": "(10000,20000,3000)", "direct": false, "wait": true})j") << safe;
        QTest::newRow("as pos answers")
            << QByteArray(R"j({"go": "10000,20000,3000", "wait": true})j") << safe;
        // Served by the robot's poll instead of the wait.
        QTest::newRow("without wait") << QByteArray(R"j({"go": "(10000,20000,3000)"})j") << safe;
        // Two numbers give no height, so the last leg returns to the 300 the head had before the
        // lift, and not to 0.
        QTest::newRow("two numbers: back to the height it had")
            << QByteArray(R"j({"go": "(10000,20000)", "wait": true})j")
            << QStringList{lift, QStringLiteral("moveTo (10000,20000,300) 3"),
                           QStringLiteral("moveTo (10000,20000,300) 4")};
        QTest::newRow("direct") << QByteArray(
                                       R"j({"go": "(10000,20000,3000)", "direct": true, "wait": true})j")
                                << QStringList{QStringLiteral("moveTo (10000,20000,3000) 7")};
        QTest::newRow("Z only") << QByteArray(R"j({"go": "(1000,2000,5000)", "wait": true})j")
                                << QStringList{QStringLiteral("moveTo (1000,2000,5000) 4")};
        // Home lies at the travel height already, so the descent falls away and two moves are
        // left. "direct" is given here to show that it changes nothing for this target.
        QTest::newRow("home, direct asked")
            << QByteArray(R"j({"go": "home", "direct": true, "wait": true})j")
            << QStringList{lift, QStringLiteral("moveTo (5000,5000,30000) 3")};
        QTest::newRow("surface") << QByteArray(R"j({"go": "surface", "wait": true})j")
                                 << QStringList{lift, QStringLiteral("moveTo (125000,120000,30000) 3")};
        QTest::newRow("surface, direct") << QByteArray(R"j({"go": "surface", "direct": true, "wait": true})j")
                                         << QStringList{QStringLiteral("moveTo (125000,120000,30000) 7")};
        QTest::newRow("safe height") << QByteArray(R"j({"go": "safe_height", "wait": true})j")
                                     << QStringList{lift};
    }

    void goMovesSafely()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, moves);
        calibrateSurface();
        startHardware();
        startServer();
        // Forgets the moves startHardware made, so the list below begins with the remote command.
        robot()->clear();
        auto client = connectClient();
        QVERIFY(client);
        // Split as a client library may send it.
        client->write(message.left(9));
        client->flush();
        QTest::qWait(20);
        QCOMPARE(exchange(*client, message.mid(9)), QByteArray("{\n}\n"));
        // The reply alone does not mean the stage has arrived: the row without "wait" is answered
        // while moves are still queued. Waiting here lets the robot's poll hand them out one by
        // one.
        QVERIFY(
            QTest::qWaitFor([&] { return robot()->moveQueue().isEmpty() && !robot()->isMoving(); }, WaitMs));
        QStringList told;
        for (const RecordingRobot::Call &call : robot()->calls(RecordingRobot::Call::MoveTo))
            told << call.text();
        QCOMPARE(told, moves);
    }

    // A remote move that waits, and a surface search, let the program run: they wait under
    // the window's progress (or, without a window, the server's own), so a "stop" from another
    // connection is read and answered while they run, and ends them with the motors stopped.
    void waitsLetTheProgramRun_data()
    {
        // Both ways of waiting have to give the same replies, so the two messages are run with and
        // without a registered window.
        QTest::addColumn<bool>("window");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("text");
        for (const bool window : {true, false}) {
            const char *where = window ? "under the window" : "without a window";
            QTest::addRow("go and wait, %s", where)
                << window << QByteArray(R"j({"go": "(10000,20000,3000)", "wait": true})j")
                << QStringLiteral("Moving (remote control)...");
            QTest::addRow("find surface, %s", where) << window << QByteArray(R"j({"find": "surface"})j")
                                                     << QStringLiteral("Finding Surface (remote control)...");
        }
    }

    void waitsLetTheProgramRun()
    {
        QFETCH(bool, window);
        QFETCH(QByteArray, message);
        QFETCH(QString, text);
        m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        // Slow, so that no move's deadline ends the wait before the stop does.
        Config::instance()->setValue(QStringLiteral("manualVelocity"), Coordinate(100, 100, 100).toVariant());
        // The axes are stalled only after startHardware, whose own move has to finish.
        startHardware();
        startServer();
        robot()->stalledAxes = AxisAll;
        TestRobot::slowSearch = true;
        if (window) {
            m_window = std::make_unique<FakeWindow>();
            RemoteWindow::setInstance(m_window.get());
        }
        // Two connections are needed, because the one that sent the waiting command gets its reply
        // when that command has ended.
        auto waiting = connectClient();
        auto stopping = connectClient();
        QVERIFY(waiting && stopping);
        // Arrival is noted from readyRead, since the test reads the waiting client first and its
        // reading order would say nothing about which reply came first. Each name is entered once,
        // even if a reply comes in several pieces.
        QStringList order;
        for (QTcpSocket *client : {waiting.get(), stopping.get()}) {
            const QString name =
                client == waiting.get() ? QStringLiteral("waiting") : QStringLiteral("stopping");
            connect(client, &QTcpSocket::readyRead, this, [&order, name] {
                if (!order.contains(name))
                    order << name;
            });
        }
        // Once the stage is stalled in the move, or the search has begun.
        TestRobot::duringWait = [&] { stopping->write("{\"stop\": 1}\n"); };
        // Sent only after the hook is set. The other way round, the first wait could pass before
        // there is anything to run.
        waiting->write(message);
        const QByteArray reply = collect(*waiting, 10, 20000);
        // The expected key is cut out of the message, between its first two quotes: for the "go"
        // message, mid(2, 2) gives "go", and the reply must be {"go":"cancelled"}.
        QCOMPARE(compact(parse(reply)),
                 QByteArray("{\"") + message.mid(2, message.indexOf('"', 2) - 2) + "\":\"cancelled\"}");
        QCOMPARE(compact(parse(collect(*stopping, 10))),
                 QByteArray(R"j({"stop":"cancelled the running operation"})j"));
        QCOMPARE(order, (QStringList{QStringLiteral("stopping"), QStringLiteral("waiting")}));
        // Nothing runs on: the motors are stopped and nothing is queued.
        QCOMPARE(robot()->movingAxes(AxisAll, false), 0);
        QVERIFY(robot()->moveQueue().isEmpty());
        // A wait that ran into its deadline would log this warning. Its absence shows that the
        // stop ended the wait.
        QVERIFY(!LogCapture::containsMatch(QRegularExpression(QStringLiteral("^MOTION TIME-OUT"))));
        if (window)
            QCOMPARE(m_window->operations, QStringList{text});
        // The connection whose command was cancelled is still open and is answered as before.
        QCOMPARE(exchange(*waiting, "query pos\n").isEmpty(), false);
    }

    void twoClientsGetTheirOwnReplies()
    {
        startHardware();
        startServer();
        auto first = connectClient();
        auto second = connectClient();
        QVERIFY(first && second);
        QCOMPARE(m_remote->clients().size(), 2);
        // The two requests use different forms, JSON and text, so a reply sent to the wrong client
        // could not pass for the right one.
        first->write(R"j({"query": "limits"})j");
        second->write("query pos");
        QVERIFY(QTest::qWaitFor([&] { return second->canReadLine(); }, WaitMs));
        QCOMPARE(second->readAll(), QByteArray("1000,2000,300\n"));
        QByteArray reply;
        QVERIFY(QTest::qWaitFor(
            [&] {
                // A reply may arrive in pieces. They are gathered until they parse as one object,
                // as no length is sent ahead.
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
        // A QPointer becomes null when its object is deleted, so it shows that the server's socket
        // was freed and not merely taken off the list.
        QPointer<QTcpSocket> served = m_remote->clients().first();
        client->disconnectFromHost();
        QVERIFY(QTest::qWaitFor([&] { return m_remote->clients().isEmpty(); }, WaitMs));
        QVERIFY(LogCapture::contains(QStringLiteral("Remote client disconnected: 127.0.0.1")));
        // The server lets go of a connection that has ended.
        QVERIFY(QTest::qWaitFor([&] { return served.isNull(); }, WaitMs));

        // More than a message may hold, in one go: refused unread, and the connection closed.
        auto flooder = connectClient();
        QVERIFY(flooder);
        // The eleven bytes in front and the two behind bring the message to 13 bytes over the
        // limit.
        QByteArray flood = "{\"query\": \"";
        flood += QByteArray(RemoteControl::MaxMessageSize, 'x');
        flood += "\"}";
        flooder->write(flood);
        QVERIFY(
            QTest::qWaitFor([&] { return flooder->state() == QAbstractSocket::UnconnectedState; }, WaitMs));
        QVERIFY(LogCapture::containsMatch(
            QRegularExpression(QStringLiteral("^Remote message of more than .* refused"))));
        // The refusal is written to the log alone; the client sees nothing but the closed
        // connection.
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
        // Watched from here because the connection ends while the command it sent is still on the
        // call stack.
        QPointer<QTcpSocket> served = m_remote->clients().first();
        // The print's progress view processes events; meanwhile the client goes away.
        bool left = false;
        // Runs inside the print. abort drops the connection at once, and the nested wait lets the
        // server notice it before the print returns.
        m_window->duringPrint = [&] {
            client->abort();
            left = QTest::qWaitFor([&] { return m_remote->clients().isEmpty(); }, WaitMs);
        };
        client->write(R"j({"print": 1})j");
        // The print runs to its end inside the event processing of this wait, so when the
        // condition is next looked at, left already has its value.
        QVERIFY(QTest::qWaitFor([&] { return !m_window->prints.isEmpty(); }, WaitMs));
        QVERIFY(left);
        // Nothing is written to the closed connection, and the socket is let go afterwards.
        QVERIFY(QTest::qWaitFor([&] { return served.isNull(); }, WaitMs));
        auto next = connectClient();
        QVERIFY(next);
        QCOMPARE(exchange(*next, "query pos"), QByteArray("1000,2000,300\n"));
    }

    // Messages joined in one write or split over several, the way client libraries send them;
    // every complete message is answered, in order, and nothing else is.
    void framing_data()
    {
        // Each entry of writes becomes one write to the socket. The replies are joined into one
        // text, which checks their number, their order and that nothing stands between them.
        QTest::addColumn<QByteArrayList>("writes");
        QTest::addColumn<QByteArray>("replies");
        const QByteArray pos = "{\n    \"pos\": \"1000,2000,300\"\n}\n";
        const QByteArray limits = "{\n    \"limits\": {\n        \"max\": \"300000,300000,40000\",\n"
                                  "        \"min\": \"0,0,0\"\n    }\n}\n";
        QTest::newRow("two JSON requests in one write")
            << QByteArrayList{R"j({"query": "pos"}{"query": "limits"})j"} << pos + limits;
        QTest::newRow("one JSON request in two writes")
            << QByteArrayList{R"j({"query": )j", R"j("pos"})j"} << pos;
        QTest::newRow("one JSON request a byte at a time") << [] {
            QByteArrayList bytes;
            for (char c : QByteArray(R"j({"query": "pos"})j"))
                bytes << QByteArray(1, c);
            return bytes;
        }() << pos;
        // The second line asks for an object, which the text form answers with an empty line:
        // hence the two line feeds at the end.
        QTest::newRow("two lines in one write")
            << QByteArrayList{"query pos\nquery limits\n"} << QByteArray("1000,2000,300\n\n");
        // The server must not answer "que" by itself. It would count as an unknown word and put an
        // empty line in front of the position. The 30 ms pause between the writes has to stay
        // shorter than the time the server gives a line without a line feed.
        QTest::newRow("one line in two writes")
            << QByteArrayList{"que", "ry pos\r\n"} << QByteArray("1000,2000,300\n");
        QTest::newRow("JSON lines") << QByteArrayList{"{\"query\": \"pos\"}\r\n{\"query\": \"limits\"}\n"}
                                    << pos + limits;
        // A line break that follows an object belongs to it and is not answered, while an empty
        // line at the very start of a connection is, as textLines shows.
        QTest::newRow("line break written after the object")
            << QByteArrayList{R"j({"query": "pos"})j", "\n", "query pos\n"} << pos + "1000,2000,300\n";
        // The name asked for is a}"{b once unescaped. Counting braces without regard to strings
        // and escaped quotes would end the first object inside that name.
        QTest::newRow("braces and quotes inside strings")
            << QByteArrayList{"{\"query\": \"a}\\\"{b\"}{\"query\": \"pos\"}"}
            << QByteArray("{\n    \"a}\\\"{b\": null\n}\n") + pos;
        QTest::newRow("JSON and a line together")
            << QByteArrayList{"{\"query\": [\"limits\"]}query position\n"} << limits + "1000,2000,300\n";
        QTest::newRow("a line without a line feed, alone")
            << QByteArrayList{"query pos"} << QByteArray("1000,2000,300\n");
    }

    void framing()
    {
        QFETCH(QByteArrayList, writes);
        QFETCH(QByteArray, replies);
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        for (const QByteArray &bytes : writes) {
            client->write(bytes);
            client->flush();
            // Separate segments: the server sees each write on its own.
            if (writes.size() > 1)
                QTest::qWait(writes.size() > 4 ? 2 : 30);
        }
        // Reads just as many bytes as are expected, so a surplus reply stays unread for the check
        // below.
        QCOMPARE(collect(*client, replies.size()), replies);
        // And nothing more.
        QTest::qWait(300);
        QCOMPARE(client->readAll(), QByteArray());
    }

    // A message begun and not finished waits within a time limit; a silent client is closed
    // after the idle limit; others are served meanwhile.
    void slowAndSilentClients()
    {
        startHardware();
        startServer();
        // The limits are shortened for the test but keep their order: the one for an unfinished
        // message is well below the idle one, so the elapsed time tells which of them closed the
        // connection.
        RemoteControl::Limits limits;
        limits.stalledMessageMs = 600;
        limits.idleMs = 1500;
        m_remote->setLimits(limits);
        auto slow = connectClient();
        auto silent = connectClient();
        auto other = connectClient();
        QVERIFY(slow && silent && other);
        QElapsedTimer timer;
        timer.start();
        const QByteArray message = R"j({"query": "pos"})j";
        int sent = 0;
        // The message has 16 bytes and would take at least 1.5 s at this pace. The limit of 0.6 s
        // closes the connection after about six of them, so the loop normally ends through the
        // state and not through the size.
        while (slow->state() == QAbstractSocket::ConnectedState && sent < message.size()) {
            // One byte every 100 ms, slower than the message's limit allows.
            slow->write(message.mid(sent++, 1));
            QCOMPARE(exchange(*other, "query pos\n"), QByteArray("1000,2000,300\n"));
            QTest::qWait(100);
        }
        QVERIFY(slow->state() != QAbstractSocket::ConnectedState);
        // Bytes keep coming every 100 ms, so a limit counted from the last byte would not strike.
        // Closing at 600 ms or later shows that time runs from the start of the message, and under
        // 1400 ms rules out the idle limit of 1500 ms.
        QVERIFY2(timer.elapsed() >= 600 && timer.elapsed() < 1400,
                 qPrintable(QString::number(timer.elapsed())));
        QVERIFY(slow->readAll().isEmpty());
        QVERIFY(LogCapture::contains(
            QStringLiteral("Remote client 127.0.0.1 closed: message unfinished after 0.6 s")));
        QVERIFY(closedWithin(*silent, 3000));
        QVERIFY(LogCapture::contains(QStringLiteral("Remote client 127.0.0.1 closed: idle for 1.5 s")));
        // The one that kept talking was idle for less than the limit only since its last reply.
        QVERIFY(closedWithin(*other, 3000));
        QTRY_COMPARE(m_remote->clients().size(), 0);
    }

    // Bad input from outside: each gets an error reply or a closed connection; nothing moves,
    // no setting changes, no burst runs, and the server answers on.
    void garbage_data()
    {
        QTest::addColumn<QByteArray>("message");
        // The words "error" and "refused" are also the keys looked for in the reply: "error" for a
        // message that is not acceptable JSON, "refused" for a sound message whose command was
        // turned down. "moves" marks the row whose move is carried out. Other rows need just an
        // object as the answer.
        QTest::addColumn<QString>("outcome"); // "error", "refused", "line" or "closed"
        const int depth = 500;
        QTest::newRow("deeply nested query")
            << QByteArray(R"j({"query": )j") + QByteArray(depth, '[') + QByteArray(depth, ']') + "}"
            << "";
        // 60000 bytes in all, below the size limit, so it is the depth that gets it turned down
        // and not the length.
        QTest::newRow("deeply nested object") << QByteArray(30000, '{') + QByteArray(30000, '}') << "error";
        // An object that is not finished gets no reply; the server waits for the rest until the
        // limit for unfinished messages closes the connection.
        QTest::newRow("brace alone") << QByteArray("{") << "closed";
        QTest::newRow("truncated JSON")
            << QByteArray(R"j({"go": "(10000,20000,3000)", "wait": tr)j") << "closed";
        // A bracket that does not fit ends the message as an error at once. Waiting for the
        // missing brace would end in a closed connection instead.
        QTest::newRow("unbalanced close") << QByteArray(R"j({"query": "pos"]])j") << "error";
        // The length is given because the text holds zero bytes; without it, QByteArray would stop
        // at the first one. The first byte is no brace, so the whole is taken as an unknown text
        // line.
        QTest::newRow("binary") << QByteArray("\xff\xfe\x00query pos\x00\x01\x02\n", 16) << "line";
        QTest::newRow("binary after a brace") << QByteArray("{\xff\xfe\x00\x01}", 6) << "error";
        // Eleven bytes in front and two behind: 11 + (MaxMessageSize - 12) + 2 is one byte more
        // than the limit.
        QTest::newRow("64 KiB + 1") << "{\"query\": \"" +
                                           QByteArray(RemoteControl::MaxMessageSize - 12, 'x') + "\"}"
                                    << "closed";
        QTest::newRow("64 KiB + 1 line") << QByteArray(RemoteControl::MaxMessageSize, 'x') + "\n"
                                         << "closed";
        // Taking either of the two values would hide the other from the sender, so the message as
        // a whole is an error. The voltage check at the end of garbage shows that the second "set"
        // did not run.
        QTest::newRow("a key twice") << QByteArray(R"j({"set": {"x": 0}, "set": {"dispensingVoltage": 3}})j")
                                     << "error";
        // The escape stands for the letter u, so both keys are "query" once decoded. Comparing the
        // raw bytes of the keys would miss it.
        QTest::newRow("a key twice, escaped")
            << QByteArray(R"j({"query": ["pos"], "q\u0075ery": "pos"})j") << "error";
        // NaN and Infinity are not JSON, so these two fail in the parser, before a command sees
        // them. The target "nan,nan,nan" is a valid string and gets as far as being refused by
        // "go".
        QTest::newRow("NaN") << QByteArray(R"j({"set": {"dispensingVoltage": NaN}})j") << "error";
        QTest::newRow("Infinity") << QByteArray(R"j({"dispenser": "spray", "duration": Infinity})j")
                                  << "error";
        QTest::newRow("1e400") << QByteArray(R"j({"dispenser": "dispense", "duration": 1e400})j") << "";
        QTest::newRow("huge target") << QByteArray(R"j({"go": "(1e300,1e300,1e300)", "wait": true})j")
                                     << "refused";
        QTest::newRow("NaN target") << QByteArray(R"j({"go": "nan,nan,nan", "wait": true})j") << "refused";
        // Each value is legal JSON but of the wrong type or meaning for most places it is put in.
        // The two comparisons inside pick out the places where it is right: true for "direct", and
        // an empty object for "set", which then has nothing to change.
        for (const char *value : {"null", "true", "1", "[]", "{}", "[\"home\"]", "\"x\""}) {
            QTest::addRow("go %s", value)
                << QStringLiteral(R"j({"go": %1, "wait": true})j").arg(value).toUtf8() << "refused";
            QTest::addRow("go with direct %s", value)
                << QStringLiteral(R"j({"go": "(10000,20000,3000)", "direct": %1})j").arg(value).toUtf8()
                << (qstrcmp(value, "true") == 0 ? "moves" : "refused");
            QTest::addRow("set %s", value) << QStringLiteral(R"j({"set": %1})j").arg(value).toUtf8()
                                           << (qstrcmp(value, "{}") == 0 ? "" : "refused");
            // A number is a fair value for the fields below.
            if (qstrcmp(value, "1") == 0)
                continue;
            QTest::addRow("set a voltage to %s", value)
                << QStringLiteral(R"j({"set": {"dispensingVoltage": %1}})j").arg(value).toUtf8() << "refused";
            for (const char *command : {"dispense", "spray"}) {
                for (const char *field : {"duration", "voltage", "frequency"}) {
                    QTest::addRow("%s with %s %s", command, field, value)
                        << QStringLiteral(R"j({"dispenser": "%1", "%2": %3})j")
                               .arg(QLatin1String(command), QLatin1String(field), QLatin1String(value))
                               .toUtf8()
                        << "refused";
                }
            }
            QTest::addRow("dispenser %s", value)
                << QStringLiteral(R"j({"dispenser": %1, "duration": 1})j").arg(value).toUtf8() << "refused";
        }
    }

    void garbage()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, outcome);
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        // A known value, set before the hardware starts, against which the last checks can see
        // whether a message changed it.
        Config::instance()->setValue(QStringLiteral("dispensingVoltage"), 12.0);
        startHardware();
        startServer();
        RemoteControl::Limits limits;
        limits.stalledMessageMs = 300;
        m_remote->setLimits(limits);
        // The count is taken after startup, so commands the devices exchange on their own do not
        // look like a burst.
        const int bursts = board->commandCount('g');
        auto client = connectClient();
        QVERIFY(client);
        client->write(message);
        if (outcome == QLatin1String("closed")) {
            QVERIFY(closedWithin(*client, WaitMs));
            QVERIFY(client->readAll().isEmpty());
        } else if (outcome == QLatin1String("line")) {
            QCOMPARE(collect(*client, 1), QByteArray("\n"));
        } else {
            QByteArray answer;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    answer += client->readAll();
                    return QJsonDocument::fromJson(answer).isObject();
                },
                WaitMs));
            // A huge message must not be echoed in full: even 60000 bytes of input get a reply
            // below 4096 bytes.
            QVERIFY(answer.size() < 4096);
            const QVariantMap reply = parse(answer);
            if (outcome == QLatin1String("error") || outcome == QLatin1String("refused"))
                QVERIFY2(reply.contains(outcome), answer.constData());
        }
        // Nothing moved (but the one move asked for properly), nothing changed, and the server
        // answers on.
        auto next = connectClient();
        QVERIFY(next);
        QCOMPARE(exchange(*next, "query pos\n"), outcome == QLatin1String("moves")
                                                     ? QByteArray("10000,20000,3000\n")
                                                     : QByteArray("1000,2000,300\n"));
        QCOMPARE(m_hardware->electronics()->dispenser()->dispensingVoltage(), 12.0);
        QCOMPARE(board->commandCount('g'), bursts);
    }

    // Every client text the server logs (the message, a path, a name, a target) is a short
    // prefix with its length, its line breaks escaped: one short line per message.
    void clientTextsAreLoggedCut_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QStringList>("lines");
        // A logged text is cut to 80 characters. The message begins with eleven characters before
        // the name, so 69 letters of the name are left; its full length is 11 + 60000 + 2 = 60013
        // bytes.
        const QString n69(69, QLatin1Char('n'));
        QTest::newRow("long query name")
            << "{\"query\": \"" + QByteArray(60000, 'n') + "\"}"
            << QStringList{"Remote message: {\"query\": \"" + n69 + "... (60013 bytes)"};
        QTest::newRow("long path")
            << "{\"open\": \"/" + QByteArray(60000, 'p') + "\"}"
            << QStringList{"LOADING PATTERN: /" + QString(79, QLatin1Char('p')) + "... (60001 characters)",
                           QStringLiteral("Remote open refused: the path is longer than 4095 bytes")};
        // The cut counts characters before they are escaped: five for "/tmp/" and 75 line feeds
        // make 80, although each line feed then takes two characters in the log. The full length
        // is 5 + 15000 + 9 = 15014.
        QTest::newRow("path of line feeds")
            << "{\"open\": \"/tmp/" + QByteArray("\\n").repeated(15000) + "x.pattern\"}"
            << QStringList{"LOADING PATTERN: /tmp/" + QString(QStringLiteral("\\n")).repeated(75) +
                               "... (15014 characters)",
                           QStringLiteral("Remote open refused: the path holds control characters")};
        // Missing: the refusal names the path, cut as well.
        QTest::newRow("missing file")
            << "{\"open\": \"/" + QByteArray(3000, 'm') + "\"}"
            << QStringList{"LOADING PATTERN: /" + QString(79, QLatin1Char('m')) + "... (3001 characters)",
                           "Remote open refused: /" + QString(79, QLatin1Char('m')) +
                               "... (3016 characters)"};
        QTest::newRow("unknown setting")
            << "{\"set\": {\"" + QByteArray(60000, 'k') + "\": 1}}"
            << QStringList{"UNKNOWN SETTING: " + QString(80, QLatin1Char('k')) + "... (60000 characters)"};
        // The count is 2 + 60000 + 6 = 60008 characters. The text is a well-formed target with X
        // at -1, so it is refused for lying outside the platen and not for its length.
        QTest::newRow("target outside the platen")
            << "{\"go\": \"(-" + QByteArray(60000, '0') + "1,2,3)\"}"
            << QStringList{"Remote go refused: (-" + QString(78, QLatin1Char('0')) +
                           "... (60008 characters) is not a target inside the platen"};
        QTest::newRow("text line with CR LF and a tab")
            << QByteArray("query\tpos\r\n")
            << QStringList{QStringLiteral("Remote message: query\\tpos\\r\\n")};
    }

    void clientTextsAreLoggedCut()
    {
        QFETCH(QByteArray, message);
        QFETCH(QStringList, lines);
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        // Split in two, as a client library may send a long message.
        client->write(message.left(message.size() / 2));
        client->flush();
        QTest::qWait(20);
        // The reply's content does not matter here, only that one came, because by then the lines
        // about this message have been logged.
        QVERIFY(!exchange(*client, message.mid(message.size() / 2)).startsWith("(no complete reply)"));
        for (const QString &line : lines)
            QVERIFY2(LogCapture::contains(line), qPrintable(line.left(300) + QLatin1String("\nnot in\n") +
                                                            LogCapture::messages().join('\n').left(3000)));
        // The limit holds for the whole log and not just for the expected lines. The longest of
        // those is the one with escaped line feeds: 22 characters, then 150, then 22 for the
        // length, 194 in all.
        for (const QString &line : LogCapture::messages()) {
            QVERIFY2(line.size() < 200, qPrintable(line.left(300)));
            QVERIFY(!line.contains(QLatin1Char('\n')));
        }
    }

    // The reply to a print says how it ended.
    void printReplies_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("withWindow");
        QTest::addColumn<QByteArray>("reply");
        // The window's warning loses its own beginning, "PRINT FAILED:" or "Cannot print:", and
        // the rest follows "failed:" in the reply. Without a window the server gives a reason of
        // its own.
        QTest::newRow("finished") << QString() << true << QByteArray(R"j({"print":"finished"})j");
        QTest::newRow("failed") << QStringLiteral("PRINT FAILED: surface not found") << true
                                << QByteArray(R"j({"print":"failed: surface not found"})j");
        QTest::newRow("refused by the window") << QStringLiteral("Cannot print: no pattern.") << true
                                               << QByteArray(R"j({"print":"failed: no pattern."})j");
        QTest::newRow("no window") << QString() << false
                                   << QByteArray(R"j({"print":"failed: no main window"})j");
    }

    void printReplies()
    {
        QFETCH(QString, failure);
        QFETCH(bool, withWindow);
        QFETCH(QByteArray, reply);
        startHardware();
        startServer();
        m_window = std::make_unique<FakeWindow>();
        m_window->failure = failure;
        if (withWindow)
            RemoteWindow::setInstance(m_window.get());
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(compact(parse(exchange(*client, R"j({"print": 1})j"))), reply);
    }

    // A "stop" from another connection reaches a print that runs inside its progress's event
    // processing, is answered at once, and the print's own reply says it was cancelled.
    void stopDuringPrint()
    {
        startHardware();
        startServer();
        m_window = std::make_unique<FakeWindow>();
        RemoteWindow::setInstance(m_window.get());
        auto printing = connectClient();
        auto stopping = connectClient();
        QVERIFY(printing && stopping);
        QByteArray stopReply;
        bool stopAnsweredDuringPrint = false;
        // Far more items than can run before the stop takes effect, so the print cannot end by
        // itself and pass for a cancelled one.
        m_window->items = 100000;
        // The stop is scheduled from inside the print's own progress, so it is sent while the
        // print is on the stack and not before or after it.
        m_window->started = [&](RunningProgress &progress) {
            progress.at(500, [&] { stopping->write(R"j({"stop": true})j"); });
        };
        connect(stopping.get(), &QTcpSocket::readyRead, [&] {
            stopReply += stopping->readAll();
            // Looks at the window at the moment the reply arrives. Checked after the print's reply
            // had been read, it would be false in any case.
            stopAnsweredDuringPrint = m_window->running != nullptr;
        });
        printing->write(R"j({"print": 1})j");
        QByteArray printReply = collect(*printing, 10, 20000);
        QVERIFY(QJsonDocument::fromJson(printReply).isObject());
        QCOMPARE(compact(parse(printReply)), QByteArray(R"j({"print":"cancelled"})j"));
        QCOMPARE(compact(parse(stopReply)), QByteArray(R"j({"stop":"cancelled the running operation"})j"));
        QVERIFY(stopAnsweredDuringPrint);
        // One stop leads to one cancel; the print's end must not cause a second.
        QCOMPARE(m_window->cancels, 1);
        QVERIFY2(m_window->printed < 1000, qPrintable(QString::number(m_window->printed)));
    }

    // A remote burst runs through a progress that "stop" ends.
    void stopDuringDispense_data()
    {
        QTest::addColumn<QByteArray>("message");
        // 300 is the longest duration a remote command may ask for, so the three commands are
        // accepted and leave the most time for the stop.
        QTest::newRow("dispense") << QByteArray(R"j({"dispenser": "dispense", "duration": 300})j");
        QTest::newRow("spray") << QByteArray(R"j({"dispenser": "spray", "duration": 300})j");
        QTest::newRow("load") << QByteArray(R"j({"dispenser": "load", "duration": 300})j");
    }

    void stopDuringDispense()
    {
        QFETCH(QByteArray, message);
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        startHardware();
        startServer();
        auto bursting = connectClient();
        auto stopping = connectClient();
        QVERIFY(bursting && stopping);
        // Once the burst has begun, from inside its event processing.
        QTimer poll;
        // The message is logged when the server takes it up, before the burst blocks it. A tick
        // that finds the line therefore runs either just after the message or inside the burst's
        // event processing. The message is short enough to be logged uncut, so the full text can
        // be searched for.
        connect(&poll, &QTimer::timeout, [&] {
            if (LogCapture::contains(QStringLiteral("Remote message: ") + QString::fromUtf8(message))) {
                poll.stop();
                stopping->write("{\"stop\": 1}\n");
            }
        });
        poll.start(5);
        // Time is read from the test clock. Less than 300000 ms gone means that the burst did not
        // run its full 300 s.
        const qint64 before = Clock::now();
        bursting->write(message);
        const QByteArray reply = collect(*bursting, 10, 20000);
        QCOMPARE(compact(parse(reply)), QByteArray(R"j({"dispenser":"cancelled"})j"));
        QVERIFY(Clock::now() - before < 300000);
        QCOMPARE(compact(parse(collect(*stopping, 10))),
                 QByteArray(R"j({"stop":"cancelled the running operation"})j"));
        // The waveform is off again.
        QCOMPARE(exchange(*bursting, "query pos\n"), QByteArray("1000,2000,300\n"));
        Q_UNUSED(board);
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

        // Nothing processes events after run, so the queued legs stay in place and the queue can
        // be used to see whether a later "stop" was carried out.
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
        // The inner array is answered by an object of its own beside the other names, so one level
        // of nesting in the question gives one in the reply.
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
        // Set before startHardware, which is when the version that "hardware" reports is read from
        // the board.
        board->setVersion("BOARD 1.0");
        Config::instance()->setValue(QStringLiteral("dispensingVoltage"), 12.0);
        startHardware();
        QVERIFY(m_hardware->electronics()->dispenser());
        m_project->addPosition(new Position(QStringLiteral("Here"), Coordinate(10, 20, 30)));
        // The reply gives this position as "-5,6,0". Fractions are cut off towards zero, as
        // rounding down would give -6 and rounding to the nearest 7, and the height left out here
        // is 0.
        m_project->addPosition(new Position(QStringLiteral("There"), Coordinate(-5.5, 6.9)));
        startServer();
        QCOMPARE(compact(run(message)), result);
    }

    void queriesWithoutDevices()
    {
        // No devices are asked for, so there is no robot at all, which is a different case from a
        // robot without a board.
        Hardware hardware;
        QVERIFY(hardware.initialize(0));
        startServer();
        QCOMPARE(
            compact(run(R"j({"query": ["pos", "limits", "positions", "hardware", "printingVelocity"]})j")),
            QByteArray(R"j({"hardware":{"electronics":"","humidity_sensor":false,"relay":false,"robot":""},)j"
                       R"j("limits":null,"pos":null,"positions":[],"printingVelocity":null})j"));
        // Commands that need a robot are refused, and say why; a stop has nothing to stop.
        QCOMPARE(
            compact(run(R"j({"go": "home", "wait": true, "stop": 1, "mode": "print", "find": "surface"})j")),
            QByteArray(R"j({"refused":{"find":"refused: no robot","go":"refused: no robot",)j"
                       R"j("mode":"refused: no robot"}})j"));
    }

    void sensorQueries()
    {
        // The fake sensor has to be installed before the hardware starts, or the sensor would be
        // looked for elsewhere.
        auto script = FakeThumDevice::install();
        script->defaultStatus = 0;
        script->temperature = 20.5;
        script->humidity = 45.2;
        startHardware();
        QVERIFY(m_hardware->humiditySensor()->isConnected());
        // Takes one reading directly, so the values are there without waiting for the sensor's
        // regular poll.
        m_hardware->humiditySensor()->pollOnce();
        startServer();
        // The sensor speaks Celsius and the reply Fahrenheit: 20.5 * 9 / 5 + 32 = 68.9. Both
        // values are sent as texts with one decimal.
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
        // A refused row expects the value the setting had before, an accepted one the new value in
        // the setting's own type. The log column is a pattern for the line the refusal must leave;
        // where it is empty, no warning at all is allowed.
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("log");
        const QVariant velocity = Coordinate(10000, 10000, 5000).toVariant();
        const QString refusedLog = QStringLiteral("^Remote setting refused: ");
        QTest::newRow("velocity") << QByteArray(R"j({"set": {"printingVelocity": "(1,2,3)"}})j")
                                  << "printingVelocity" << Coordinate(1, 2, 3).toVariant() << false
                                  << QString();
        // A third number left out reads as 0, which is no valid speed for Z. The step size further
        // down takes the same "(1,2)" and keeps the 0, so the check depends on the setting and not
        // on the text.
        QTest::newRow("velocity with Z 0") << QByteArray(R"j({"set": {"printingVelocity": "(1,2)"}})j")
                                           << "printingVelocity" << velocity << true << refusedLog;
        QTest::newRow("velocity that does not parse")
            << QByteArray(R"j({"set": {"printingVelocity": "fast"}})j") << "printingVelocity" << velocity
            << true << refusedLog;
        QTest::newRow("velocity not finite") << QByteArray(R"j({"set": {"printingVelocity": "(inf,1,1)"}})j")
                                             << "printingVelocity" << velocity << true << refusedLog;
        QTest::newRow("velocity as a number") << QByteArray(R"j({"set": {"printingVelocity": 5}})j")
                                              << "printingVelocity" << velocity << true << refusedLog;
        QTest::newRow("negative velocity")
            << QByteArray(R"j({"set": {"manualVelocity": "(-5,-5,-5)"}})j") << "manualVelocity"
            << Coordinate(20000, 20000, 10000).toVariant() << true << refusedLog;
        QTest::newRow("zero velocity") << QByteArray(R"j({"set": {"printingVelocity": "(0,0,0)"}})j")
                                       << "printingVelocity" << velocity << true << refusedLog;
        // This and the rows down to the listen address concern values that a client may read but
        // not set: the platen, the safe height, home, the server's own port and address, and the
        // robot model.
        QTest::newRow("platen box")
            << QByteArray(R"j({"set": {"platenMin": "(-1000000000,-1000000000,-1000000000)"}})j")
            << "platenMin" << Coordinate(0, 0, 0).toVariant() << true << refusedLog;
        QTest::newRow("safe height") << QByteArray(R"j({"set": {"safePickupHeight": 0}})j")
                                     << "safePickupHeight" << QVariant(30000.0) << true << refusedLog;
        QTest::newRow("home") << QByteArray(R"j({"set": {"home": "(1,1,1)"}})j") << "home"
                              << Coordinate(5000, 5000, 30000).toVariant() << true << refusedLog;
        QTest::newRow("remote port") << QByteArray(R"j({"set": {"remotePort": 80}})j") << "remotePort"
                                     << QVariant(4000) << true << refusedLog;
        QTest::newRow("robot model") << QByteArray(R"j({"set": {"product": "Dropwright Tarn"}})j")
                                     << "product" << QVariant(QStringLiteral("Virtual")) << true
                                     << refusedLog;
        QTest::newRow("listen address")
            << QByteArray(R"j({"set": {"remoteAddress": "any"}})j") << "remoteAddress"
            << QVariant(QStringLiteral("localhost")) << true << refusedLog;
        QTest::newRow("double from an integer")
            << QByteArray(R"j({"set": {"dispensingDuration": 2}})j") << "dispensingDuration" << QVariant(2.0)
            << false << QString();
        QTest::newRow("double from a text") << QByteArray(R"j({"set": {"sprayingVoltage": "7.5"}})j")
                                            << "sprayingVoltage" << QVariant(7.5) << false << QString();
        QTest::newRow("voltage out of range") << QByteArray(R"j({"set": {"dispensingVoltage": 25}})j")
                                              << "dispensingVoltage" << QVariant(12.0) << true << refusedLog;
        QTest::newRow("number from a word") << QByteArray(R"j({"set": {"dispensingVoltage": "high"}})j")
                                            << "dispensingVoltage" << QVariant(12.0) << true << refusedLog;
        QTest::newRow("null") << QByteArray(R"j({"set": {"dispensingVoltage": null}})j")
                              << "dispensingVoltage" << QVariant(12.0) << true << refusedLog;
        QTest::newRow("bool") << QByteArray(R"j({"set": {"useSlowSurfaceApproach": true}})j")
                              << "useSlowSurfaceApproach" << QVariant(true) << false << QString();
        QTest::newRow("bool from a word")
            << QByteArray(R"j({"set": {"useSlowSurfaceApproach": "yes"}})j") << "useSlowSurfaceApproach"
            << QVariant(false) << true << refusedLog;
        QTest::newRow("int from a number")
            << QByteArray(R"j({"set": {"surfaceFindingMaxErrors": 150}})j") << "surfaceFindingMaxErrors"
            << QVariant(150) << false << QString();
        QTest::newRow("int from a text") << QByteArray(R"j({"set": {"surfaceFindingMaxErrors": "7"}})j")
                                         << "surfaceFindingMaxErrors" << QVariant(7) << false << QString();
        QTest::newRow("fraction for a count")
            << QByteArray(R"j({"set": {"surfaceFindingMaxErrors": 1.5}})j") << "surfaceFindingMaxErrors"
            << QVariant(200) << true << refusedLog;
        QTest::newRow("count out of range")
            << QByteArray(R"j({"set": {"surfaceFindingMaxErrors": 0}})j") << "surfaceFindingMaxErrors"
            << QVariant(200) << true << refusedLog;
        QTest::newRow("unknown") << QByteArray(R"j({"set": {"nonesuch": 1}})j") << "nonesuch" << QVariant()
                                 << true << QStringLiteral("^UNKNOWN SETTING: nonesuch$");
        QTest::newRow("step with four numbers")
            << QByteArray(R"j({"set": {"smallStepSize": "(1,2,3,4)"}})j") << "smallStepSize"
            << Coordinate(100, 100, 10).toVariant() << true << refusedLog;
        QTest::newRow("step with two numbers: Z 0")
            << QByteArray(R"j({"set": {"smallStepSize": "(1,2)"}})j") << "smallStepSize"
            << Coordinate(1, 2, 0).toVariant() << false << QString();
        QTest::newRow("not an object") << QByteArray(R"j({"set": "dispensingVoltage"})j")
                                       << "dispensingVoltage" << QVariant(12.0) << true << QString();
    }

    void settings()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        QFETCH(bool, refused);
        QFETCH(QString, log);
        // Known old values for the rows that must find these settings unchanged. They are stored
        // before the server starts.
        Config::instance()->setValue(QStringLiteral("remotePort"), 4000);
        Config::instance()->setValue(QStringLiteral("remoteAddress"), QStringLiteral("localhost"));
        Config::instance()->setValue(QStringLiteral("dispensingVoltage"), 12.0);
        m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        startHardware();
        Dispenser *dispenser = m_hardware->electronics()->dispenser();
        QVERIFY(dispenser);
        startServer();
        const QVariantMap result = run(message);
        QCOMPARE(result.contains(QStringLiteral("refused")), refused);
        // A refusal is the single entry of the reply, and an accepted setting leaves the reply
        // empty.
        QCOMPARE(result.size(), refused ? 1 : 0);
        // Read back as a client of the store would: through the robot, else the dispenser.
        QVariant stored = robot()->property(name, QVariant());
        if (!stored.isValid())
            stored = dispenser->property(name, QVariant());
        if (expected.userType() == Coordinate::typeId())
            QCOMPARE(Coordinate::fromVariant(stored), expected.value<Coordinate>());
        else
            QCOMPARE(stored, expected);
        // QVariant compares numbers of different types as equal, so 2 and 2.0 would pass the
        // comparison above. The type is checked separately because later reads and writes of the
        // setting go by it.
        if (expected.isValid() && expected.userType() != Coordinate::typeId())
            QCOMPARE(stored.userType(), expected.userType());
        if (log.isEmpty())
            QVERIFY2(LogCapture::warnings().isEmpty(), qPrintable(LogCapture::warnings().join('\n')));
        else
            QVERIFY2(LogCapture::containsMatch(QRegularExpression(log)),
                     qPrintable(LogCapture::messages().join('\n')));
    }

    // A double keeps its type: after an integer, a fraction is still taken.
    void settingKeepsItsType()
    {
        m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        startHardware();
        startServer();
        // An empty reply means that the setting was taken.
        QCOMPARE(run(R"j({"set": {"sprayingDuration": 26}})j"), QVariantMap());
        QCOMPARE(run(R"j({"set": {"sprayingDuration": 25.5}})j"), QVariantMap());
        QCOMPARE(m_hardware->electronics()->dispenser()->sprayingDuration(), 25.5);
        QCOMPARE(compact(run(R"j({"query": "sprayingDuration"})j")),
                 QByteArray(R"j({"sprayingDuration":25.5})j"));
    }

    void moves_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<Coordinate>("position");
        QTest::addColumn<bool>("refused");
        // The place startHardware leaves the head at, and so the expected position of the refused
        // rows: a refusal must not move the stage even part of the way.
        const Coordinate start(1000, 2000, 300);
        QTest::newRow("three numbers") << QByteArray(R"j({"go": "(10000,20000,3000)", "wait": true})j")
                                       << Coordinate(10000, 20000, 3000) << false;
        QTest::newRow("direct") << QByteArray(R"j({"go": "(10000,20000,3000)", "direct": true})j")
                                << Coordinate(10000, 20000, 3000) << false;
        // Two numbers move X and Y; the head keeps its height.
        QTest::newRow("two numbers") << QByteArray(R"j({"go": "(10000,20000)", "wait": true})j")
                                     << Coordinate(10000, 20000, 300) << false;
        QTest::newRow("four numbers")
            << QByteArray(R"j({"go": "(10000,20000,3000,4)", "wait": true})j") << start << true;
        QTest::newRow("one number") << QByteArray(R"j({"go": "(10000)", "wait": true})j") << start << true;
        QTest::newRow("unbalanced") << QByteArray("{\"go\": \"(10000,20000,3000\", \"wait\": true}") << start
                                    << true;
        QTest::newRow("empty number")
            << QByteArray(R"j({"go": "(10000,,3000)", "wait": true})j") << start << true;
        // The limits reply gives 300000 as the largest X, so 400000 is refused. The target is not
        // pulled back to the edge, which would send the head to a place nobody asked for.
        QTest::newRow("outside the platen")
            << QByteArray(R"j({"go": "(400000,20000,3000)", "wait": true})j") << start << true;
        QTest::newRow("below the platen")
            << QByteArray(R"j({"go": "(10000,20000,-1)", "wait": true})j") << start << true;
        QTest::newRow("not finite") << QByteArray(R"j({"go": "(nan,20000,3000)", "wait": true})j") << start
                                    << true;
        QTest::newRow("array") << QByteArray(R"j({"go": ["(10000,20000,3000)"], "wait": true})j") << start
                               << true;
        // Apart from the named places home, surface and safe_height, a word has to read as a
        // coordinate.
        QTest::newRow("no coordinate") << QByteArray(R"j({"go": "there", "wait": true})j") << start << true;
        // The text a "pos" query answers.
        QTest::newRow("as pos answers") << QByteArray(R"j({"go": "10000,20000,3000", "wait": true})j")
                                        << Coordinate(10000, 20000, 3000) << false;
        QTest::newRow("as pos answers, negative")
            << QByteArray(R"j({"go": "-1,20000,3000", "wait": true})j") << start << true;
        QTest::newRow("two bare numbers") << QByteArray(R"j({"go": "10000,20000", "wait": true})j")
                                          << Coordinate(10000, 20000, 300) << false;
        QTest::newRow("four bare numbers")
            << QByteArray(R"j({"go": "10000,20000,3000,4", "wait": true})j") << start << true;
        QTest::newRow("number") << QByteArray(R"j({"go": 5, "wait": true})j") << start << true;
        QTest::newRow("direct as a word")
            << QByteArray(R"j({"go": "(10000,20000,3000)", "direct": "yes"})j") << start << true;
        QTest::newRow("home") << QByteArray(R"j({"go": "home", "wait": true, "direct": true})j")
                              << Coordinate(5000, 5000, 30000) << false;
        QTest::newRow("safe height") << QByteArray(R"j({"go": "safe_height", "wait": true})j")
                                     << Coordinate(1000, 2000, 30000) << false;
        QTest::newRow("surface") << QByteArray(R"j({"go": "surface", "wait": true})j")
                                 << Coordinate(125000, 120000, 30000) << false;
        QTest::newRow("find surface")
            << QByteArray(R"j({"find": "surface"})j") << Coordinate(1000, 2000, 10042) << false;
        QTest::newRow("find another thing") << QByteArray(R"j({"find": "floor"})j") << start << true;
    }

    void moves()
    {
        QFETCH(QByteArray, message);
        QFETCH(Coordinate, position);
        QFETCH(bool, refused);
        calibrateSurface();
        startHardware();
        startServer();
        const QVariantMap result = run(message);
        QCOMPARE(result.contains(QStringLiteral("refused")), refused);
        // The "direct" row does not ask to wait, so its move may still be under way when run
        // returns.
        robot()->waitForAxesStopped(AxisAll, nullptr);
        const Coordinate at = robot()->readPosition();
        QCOMPARE(Coordinate::toString(at), Coordinate::toString(position));
    }

    void surfaceWithoutCalibrationStays()
    {
        startHardware();
        startServer();
        // Without a calibration there is no centre to go to, so the command is refused instead of
        // using coordinates from an empty one.
        QCOMPARE(compact(run(R"j({"go": "surface", "wait": true})j")),
                 QByteArray(R"j({"refused":{"go":"refused: the surface is not calibrated"}})j"));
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
        // The smallest pattern that counts: one solution layer and one point that uses it, which
        // gives the item count of 1 below.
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
        // Neither attempt may disturb what is open: the first pattern stays in the list and stays
        // selected.
        run(QStringLiteral(R"j({"open": "%1"})j").arg(empty).toUtf8());
        run(R"j({"open": "/nonexistent/none.pattern"})j");
        QCOMPARE(m_project->patterns().size(), 1);
        QCOMPARE(m_project->selectedPattern(), pattern);

        run(R"j({"close": true})j");
        QVERIFY(m_project->patterns().isEmpty());
        // Closing with nothing open changes nothing.
        run(R"j({"close": true})j");
        QVERIFY(m_project->patterns().isEmpty());
    }

    void dispenserCommands_data()
    {
        // The second column is the time the command must take on the test clock, and the third
        // says whether the dispenser is driven. "load" with a duration takes its time without a
        // burst, and so has 5000 ms and false.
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
        // The bound of a remote duration is five minutes.
        QTest::newRow("longest spray")
            << QByteArray(R"j({"dispenser": "spray", "duration": 300})j") << qint64(300000) << true;
        // Half a second over the bound is refused outright: the expected time of 0 shows that the
        // duration is not shortened to 300 s.
        QTest::newRow("spray beyond the bound")
            << QByteArray(R"j({"dispenser": "spray", "duration": 300.5})j") << qint64(0) << false;
        QTest::newRow("huge dwell") << QByteArray(R"j({"dispenser": "load", "duration": 1e300})j")
                                    << qint64(0) << false;
        QTest::newRow("duration as a text")
            << QByteArray(R"j({"dispenser": "dispense", "duration": "2"})j") << qint64(0) << false;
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
        const QVariantMap result = run(message);
        const qint64 elapsed = Clock::now() - before;
        // Whatever did not run is refused in the reply.
        QCOMPARE(result.isEmpty(), burst || milliseconds > 0 || message.contains("\"load\"}"));
        // The second of slack covers switching the board on and off. A burst that ran twice, or
        // for the default duration, would in these rows fall outside it or be caught by the burst
        // count.
        QVERIFY2(elapsed >= milliseconds && elapsed < milliseconds + 1000,
                 qPrintable(QString::number(elapsed)));
        QCOMPARE(board->commandCount('g') > bursts, burst);
        QCOMPARE(result.contains(QStringLiteral("refused")), !result.isEmpty());
    }

    // The options of a remote burst keep the ranges "set" keeps for the dispenser's own values
    // (200000 to 600000 Hz, 0 to 20 V, 0 to 300 s); 0 takes the dispenser's own value. Over the
    // wire, each value both as an option and as a setting.
    void dispenserOptionsKeepTheRangesOfSet_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("option");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("accepted");
        const QString dispense = QStringLiteral("dispense");
        const QString spray = QStringLiteral("spray");
        for (const QString &command : {dispense, spray}) {
            const QByteArray c = command.toUtf8();
            // 1e-300 is there because 0 has a meaning of its own: a value that is merely close to
            // 0 must be refused by the range and not be taken for the dispenser's own frequency.
            for (double hz : {1.0, 0.5, 199999.0, 1e-300, 600001.0, -200000.0})
                QTest::addRow("%s at %g Hz", c.constData(), hz) << command << "frequency" << hz << false;
            for (double hz : {200000.0, 450000.0, 600000.0, 0.0})
                QTest::addRow("%s at %g Hz", c.constData(), hz) << command << "frequency" << hz << true;
            for (double v : {25.0, 20.5, -1.0})
                QTest::addRow("%s at %g V", c.constData(), v) << command << "voltage" << v << false;
            for (double v : {20.0, 5.0})
                QTest::addRow("%s at %g V", c.constData(), v) << command << "voltage" << v << true;
        }
        QTest::newRow("dispense for 400 s") << dispense << "duration" << 400.0 << false;
        QTest::newRow("spray for 300.5 s") << spray << "duration" << 300.5 << false;
        QTest::newRow("spray for 2 s") << spray << "duration" << 2.0 << true;
    }

    void dispenserOptionsKeepTheRangesOfSet()
    {
        QFETCH(QString, command);
        QFETCH(QString, option);
        QFETCH(double, value);
        QFETCH(bool, accepted);
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        // Spraying needs a drive voltage. Without one the burst fails for that reason, as
        // unloadWithoutADriveSaysWhy shows, and the rows about other options would test the wrong
        // thing.
        Config::instance()->setValue(QStringLiteral("sprayingVoltage"), 10.0);
        startHardware();
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        QVariantMap options{{QStringLiteral("dispenser"), command}, {option, value}};
        // A short burst for the rows that do not test the duration themselves, so that an accepted
        // option shows as a burst on the board.
        if (option != QLatin1String("duration"))
            options.insert(QStringLiteral("duration"), 1);
        const QByteArray message =
            QJsonDocument(QJsonObject::fromVariantMap(options)).toJson(QJsonDocument::Compact);
        const int bursts = board->commandCount('g');
        // Joined with a query in one write: two replies, in order.
        client->write(message + R"j({"query": "pos"})j");
        const QList<QByteArray> replies = RemoteClient::jsonReplies(*client, 2);
        QCOMPARE(replies.size(), 2);
        const QVariantMap answer = parse(replies.first());
        QCOMPARE(parse(replies.last()).value(QStringLiteral("pos")),
                 QVariant(QStringLiteral("1000,2000,300")));
        // Both sides are checked, the board and the reply, so a burst that ran and was called
        // refused would fail too.
        QCOMPARE(board->commandCount('g') > bursts, accepted);
        QCOMPARE(answer.isEmpty() || !answer.contains(QStringLiteral("refused")), accepted);

        // The same value as the setting it stands for.
        if (value == 0)
            return;
        // Builds the name of the matching setting: "spray" with "frequency" becomes
        // "sprayingFrequency". A value of 0 has returned above, since it means the dispenser's own
        // value just as an option and has no counterpart here.
        const QString setting =
            (command == QLatin1String("spray") ? QStringLiteral("spraying") : QStringLiteral("dispensing")) +
            option.at(0).toUpper() + option.mid(1);
        const QVariantMap set{{QStringLiteral("set"), QVariantMap{{setting, value}}}};
        const QVariantMap setReply = parse(exchange(
            *client, QJsonDocument(QJsonObject::fromVariantMap(set)).toJson(QJsonDocument::Compact)));
        QCOMPARE(!setReply.contains(QStringLiteral("refused")), accepted);
    }

    // A command that did nothing never answers as if it had: no board, no robot, an unknown
    // setting each say "refused:" and why.
    void refusalsSayWhy_data()
    {
        QTest::addColumn<bool>("board");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("reply");
        const QByteArray noBoard = "\"refused: no electronics board\"";
        // 25 V is out of range as well, but the reply names the missing board. That comes first,
        // since without a board there is no dispenser whose range could be checked; the same holds
        // for the 400 s below.
        QTest::newRow("voltage out of range, no board")
            << false << QByteArray(R"j({"set": {"dispensingVoltage": 25}})j")
            << R"j({"refused":{"set":{"dispensingVoltage":)j" + noBoard + "}}}";
        QTest::newRow("voltage, no board") << false << QByteArray(R"j({"set": {"sprayingVoltage": 5}})j")
                                           << R"j({"refused":{"set":{"sprayingVoltage":)j" + noBoard + "}}}";
        QTest::newRow("dispense, no board")
            << false << QByteArray(R"j({"dispenser": "dispense", "duration": 400})j")
            << R"j({"refused":{"dispenser":)j" + noBoard + "}}";
        QTest::newRow("spray, no board") << false << QByteArray(R"j({"dispenser": "spray"})j")
                                         << R"j({"refused":{"dispenser":)j" + noBoard + "}}";
        QTest::newRow("calibrate, no board") << false << QByteArray(R"j({"dispenser": "calibrate"})j")
                                             << R"j({"refused":{"dispenser":)j" + noBoard + "}}";
        // The message also holds a good setting. The reply lists the unknown name alone, so one
        // bad name does not make the others count as refused.
        for (const bool board : {false, true})
            QTest::addRow("unknown setting, %s", board ? "with a board" : "no board")
                << board << QByteArray(R"j({"set": {"nonesuch": 1, "manualVelocity": "(1,2,3)"}})j")
                << QByteArray(R"j({"refused":{"set":{"nonesuch":"refused: unknown setting"}}})j");
        QTest::newRow("dispense too long")
            << true << QByteArray(R"j({"dispenser": "dispense", "duration": 400})j")
            << QByteArray(
                   "{\"refused\":{\"dispenser\":\"refused: \\\"duration\\\" must be a number from 0 up "
                   "to 300, or 0 for the dispenser's own\"}}");
    }

    void refusalsSayWhy()
    {
        QFETCH(bool, board);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, reply);
        // Added before startHardware, and null in the rows without a board, where there is no
        // count to check.
        auto *emulator = board ? m_bus->add(std::make_unique<ElectronicsEmulator>(1)) : nullptr;
        startHardware();
        QCOMPARE(m_hardware->electronics()->dispenser() != nullptr, board);
        startServer();
        auto client = connectClient();
        QVERIFY(client);
        QCOMPARE(compact(parse(exchange(*client, message))), reply);
        if (emulator)
            QCOMPARE(emulator->commandCount('g'), 0);
    }

    void unloadWithoutADriveSaysWhy()
    {
        auto *board = m_bus->add(std::make_unique<ElectronicsEmulator>(1));
        startHardware();
        startServer();
        // Takes away the drive that an unload needs. The command itself is well formed, so it is
        // accepted, and the failure appears when the burst is attempted.
        Config::instance()->setValue(QStringLiteral("sprayingVoltage"), 0.0);
        const int bursts = board->commandCount('g');
        const QVariantMap result = run(R"j({"dispenser": "unload", "duration": 1})j");
        QCOMPARE(board->commandCount('g'), bursts);
        const QString reply = QJsonDocument::fromVariant(result).toJson(QJsonDocument::Compact);
        // The dispenser's own text follows "failed:" in the reply, so the client learns the cause
        // without reading the log.
        QVERIFY2(reply.contains(QStringLiteral("failed: SPRAY REFUSED")), qPrintable(reply));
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
        // The presenter is global and its lambda refers to the local list, so it is removed again
        // as soon as the command has run.
        DispenserCalibration::setPresenter([&](Dispenser *dispenser, QObject *window) {
            presented.append({dispenser, window});
            return true;
        });
        run(R"j({"dispenser": "calibrate"})j");
        DispenserCalibration::setPresenter(nullptr);
        // The second value is the window: null, since none is registered yet. Once there is one,
        // the calibration goes to the window's own method, as the lines below check.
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
        // Every refused command is answered, and says why.
        const QByteArray busy = "\"refused: the instrument is busy (a print or calibration is running)\"";
        // One message mixes refused commands with a query. The query is answered beside the
        // refusals, and "refused" lists each command under its own key.
        QCOMPARE(compact(result),
                 QByteArray(R"j({"pos":"1000,2000,300","refused":{"close":)j" + busy + ",\"go\":" + busy +
                            ",\"mode\":" + busy + ",\"print\":" + busy + ",\"set\":" + busy + "}}"));
        QVERIFY(m_window->prints.isEmpty());
        // Still the value from before, so "set" was turned down before it changed anything.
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
        // busy is false while the inner message runs, and a print without items sets no progress,
        // so the window reports that it is free. The refusal has to come from the server's own
        // knowledge that it is in the middle of a command.
        m_window->duringPrint = [&] {
            inner = run(R"j({"go": "(10000,20000,3000)", "query": "pos"})j");
            m_window->busy = true;
        };
        // The first half of the test logged the same refusal of "go"; without clearing, the check
        // below would find the old line.
        LogCapture::clear();
        run(R"j({"print": 1, "wait": true})j");
        QCOMPARE(m_window->prints.size(), 1);
        QCOMPARE(compact(inner), QByteArray(R"j({"pos":"1000,2000,300","refused":{"go":)j" + busy + "}}"));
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
        // The platen is given explicitly for the newly registered model. It has the size that the
        // limits queries show elsewhere, so the start position lies inside it.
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
        // The same connection is answered again, so the exception did not leave the server marked
        // as busy or the socket unusable.
        QCOMPARE(exchange(*client, "query pos"), QByteArray("1000,2000,300\n"));
    }
};

VELLACOR_TEST_MAIN(TestRemoteControl)
#include "tst_remotecontrol.moc"
