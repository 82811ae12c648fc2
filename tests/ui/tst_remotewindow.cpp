// The main window's side of the remote control: a remote "go" that waits, and a remote burst,
// run under the window's progress view, over a real loopback connection. The window runs on
// meanwhile, and the view's Cancel, Escape, the window's Stop and a remote "stop" each end the
// wait: the motors are stopped and the client is told "cancelled".

#include "electronicsemulator.h"
#include "hardware.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalwatchdog.h"
#include "printfixture.h"
#include "progressview.h"
#include "project.h"
#include "remotecontrol.h"
#include "robot.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// Checks how the main window carries a remote command that makes its client wait, and that the
// operator can always break in. The data rows pair a message with the progress text it must show
// and a way to end it. The test sends the message, and a timer running inside the window's event
// processing finds the view with that text and acts once. The reply, the robot, the relay and the
// log are then compared with a cleanly cancelled operation. Server, window and client sockets are
// created on the same thread, so waits for replies must keep processing events.
class TestRemoteWindow : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PrintFixture> m_fixture;
    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalWatchdog> m_watchdog;
    std::unique_ptr<RemoteControl> m_remote;

    // Hands the caller a connected socket, or null if no connection came within five seconds. The
    // port is asked of the server that init() started, so init() must have run first.
    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_remote->port());
        // This wait blocks without running the event loop. It can still succeed, because the
        // system completes the connection for a listening socket before the server accepts it.
        return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
    }
    // Returns the reply in compact form, or an empty array if no complete JSON object came in
    // time, so a missing reply shows up as a failed comparison.
    static QByteArray jsonReply(QTcpSocket &socket, int ms = 30000)
    {
        QByteArray reply;
        // Waiting this way processes events, which lets the window and the server work. The result
        // is not needed: the parse below tells whether the reply was complete.
        QTest::qWaitFor(
            [&] {
                // Pieces are added together, because one read may hold part of an object. Two
                // objects in a row would not parse, so a socket should carry one reply per call.
                reply += socket.readAll();
                return QJsonDocument::fromJson(reply).isObject();
            },
            ms);
        return QJsonDocument::fromJson(reply).toJson(QJsonDocument::Compact);
    }

private slots:
    void initTestCase() { LogCapture::install(); }

    void init()
    {
        m_fixture = std::make_unique<PrintFixture>();
        PrintFixture::setOption(QStringLiteral("project/autoSave"), 0);
        // Slow moves: no move's deadline ends a wait before the operator does.
        PrintFixture::setOption(QStringLiteral("manualVelocity"), Coordinate(100, 100, 100).toVariant());
        m_logger = std::make_unique<Logger>();
        m_surface = std::make_unique<SurfaceCalibration>();
        m_window = std::make_unique<MainWindow>();
        m_watchdog = std::make_unique<ModalWatchdog>();
        m_window->show();
        m_remote = std::make_unique<RemoteControl>();
        QVERIFY(m_remote->isListening());
        LogCapture::clear();
    }

    void cleanup()
    {
        // Saved now because the watchdog is about to go, and judged at the end so that a failure
        // cannot cut the teardown short.
        const QStringList unexpected = m_watchdog->unexpected();
        m_remote.reset();
        m_watchdog.reset();
        m_window.reset();
        m_surface.reset();
        m_logger.reset();
        m_fixture.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(", ")));
    }

    void waitEndsAsTheOperatorSays_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("how");
        // Waiting is what holds the client until the move ends, and so gives the operator
        // something to cancel.
        const QByteArray go = R"j({"go": "(10000,20000,3000)", "wait": true})j";
        const QString moving = QStringLiteral("Moving (remote control)...");
        for (const char *how : {"Cancel", "Escape", "the window's Stop", "a remote stop"})
            QTest::addRow("go and wait, ended by %s", how) << go << moving << QString::fromLatin1(how);
        QTest::newRow("dispense, ended by Cancel")
            << QByteArray(R"j({"dispenser": "dispense", "duration": 300})j")
            << QStringLiteral("Dispensing (remote control)...") << QStringLiteral("Cancel");
    }

    void waitEndsAsTheOperatorSays()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, text);
        QFETCH(QString, how);
        ProbedRobot *robot = m_fixture->robot();
        QVERIFY(robot);
        robot->place(Coordinate(1000, 2000, 300));
        // Keeps arrival from ending the wait, leaving that to the operator's act.
        robot->stalledAxes = AxisAll;
        QAction *stop = m_window->findChild<QAction *>(QStringLiteral("abortAction"));
        QVERIFY(stop);
        auto client = connectClient();
        auto stopping = connectClient();
        QVERIFY(client && stopping);

        // Once the view is up, from inside its event processing: the window is alive.
        bool acted = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            for (ProgressView *view : m_window->findChildren<ProgressView *>()) {
                // Passes over views for other operations and hidden ones, and does nothing more
                // once the act is done.
                if (acted || view->text() != text || !view->isVisible())
                    continue;
                acted = true;
                if (how == QLatin1String("Cancel"))
                    view->cancelButton()->click();
                else if (how == QLatin1String("Escape"))
                    QTest::keyClick(view, Qt::Key_Escape);
                else if (how == QLatin1String("the window's Stop"))
                    stop->trigger();
                else
                    stopping->write("{\"stop\": 1}\n");
            }
        });
        poll.start(0);
        client->write(message);
        // Works for both messages: the key of {"dispenser": ... starts at index 2 and its closing
        // quote is at 11, so nine characters are taken.
        const QByteArray key = message.mid(2, message.indexOf('"', 2) - 2);
        QCOMPARE(jsonReply(*client), "{\"" + key + "\":\"cancelled\"}");
        QVERIFY(acted);
        // The stop is itself a command and gets its own answer on its own connection, besides the
        // "cancelled" the waiting client receives.
        if (how == QLatin1String("a remote stop"))
            QCOMPARE(jsonReply(*stopping), QByteArray(R"j({"stop":"cancelled the running operation"})j"));
        // The motors are stopped, nothing is queued, and the window is free again.
        QCOMPARE(robot->busyAxes, 0);
        QVERIFY(key != "go" || robot->stops > 0);
        QVERIFY(robot->moveQueue().isEmpty());
        QVERIFY(!ProgressView::isLongOperationRunning());
        // Matters most for the dispense row: cancelling must also end the relay's waveform on the
        // emulated board.
        QVERIFY(!m_fixture->board()->relayWaveform());
        QVERIFY(!LogCapture::containsMatch(QRegularExpression(QStringLiteral("^MOTION TIME-OUT"))));
    }
};

VELLACOR_TEST_MAIN(TestRemoteWindow)
#include "tst_remotewindow.moc"
