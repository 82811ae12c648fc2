// The remote control in the real main window. A print started over it: its reply says how it
// ended (finished, paused), and a "stop" from another connection, arriving while the print's
// progress view processes events, ends it as the progress view's Cancel button does. A remote
// "go" that waits, and a remote burst, run under the window's progress view: the view's Cancel,
// Escape, the window's Stop and a remote "stop" each end the wait, the motors stopped and the
// client told "cancelled".

#include "electronicsemulator.h"
#include "hardware.h"
#include "logger.h"
#include "mainwindow.h"
#include "modalwatchdog.h"
#include "pattern.h"
#include "patternviewer.h"
#include "printfixture.h"
#include "progressview.h"
#include "project.h"
#include "remoteclient.h"
#include "remotecontrol.h"
#include "robot.h"
#include "solutionlayer.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// Drives the real main window over loopback sockets and checks both the JSON reply and the state
// left behind. Each test starts from the window, robot and listening server that init() builds,
// with twenty points in the selected pattern. A zero-interval timer acts as the operator: it fires
// while the window processes events during the running operation, finds the right progress view
// and presses a button or sends a stop. The test body meanwhile waits in jsonReply(), so that
// timer must be started before the command is sent. cleanup() then takes the objects down in
// reverse order.
class TestRemotePrint : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<PrintFixture> m_fixture;
    std::unique_ptr<Logger> m_logger;
    std::unique_ptr<SurfaceCalibration> m_surface;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<ModalWatchdog> m_watchdog;
    std::unique_ptr<RemoteControl> m_remote;

    // Each call opens a separate connection that the caller owns. The pointer may be null, so the
    // tests check it before use.
    std::unique_ptr<QTcpSocket> connectClient() { return RemoteClient::connect(*m_remote); }
    // A print's reply comes when the print has ended.
    static QByteArray jsonReply(QTcpSocket &socket) { return RemoteClient::jsonReply(socket, 30000); }

private slots:
    void initTestCase() { LogCapture::install(); }

    void init()
    {
        // The options are set between the fixture and the window, so that the window is built with
        // them already in place.
        m_fixture = std::make_unique<PrintFixture>();
        PrintFixture::setOption(QStringLiteral("print/dispenseMode"), 0);
        PrintFixture::setOption(QStringLiteral("project/autoSave"), 0);
        m_logger = std::make_unique<Logger>();
        m_surface = std::make_unique<SurfaceCalibration>();
        m_window = std::make_unique<MainWindow>();
        m_watchdog = std::make_unique<ModalWatchdog>();
        Pattern *pattern = PrintFixture::pattern();
        SolutionLayer *layer = PrintFixture::addLayer(pattern, QStringLiteral("L1"), 0);
        // Four rows of five points, 1000 apart: i = 7 gives column 2, row 1, so (2000, 1000).
        // Twenty points leave the print long enough for a test to step in at progress 1 or 2.
        for (int i = 0; i < 20; ++i)
            PrintFixture::addPoint(layer, Coordinate(1000 * (i % 5), 1000 * (i / 5)));
        m_fixture->project()->addPattern(pattern);
        m_fixture->project()->selectPattern(pattern);
        // Confirms that selecting the pattern in the project reached the window's viewer before a
        // remote print relies on it.
        QCOMPARE(m_window->patternViewer()->pattern(), pattern);
        m_window->show();
        m_remote = std::make_unique<RemoteControl>();
        QVERIFY(m_remote->isListening());
        // Drops what the setup logged, so that later log checks see lines from the test itself.
        LogCapture::clear();
    }

    void cleanup()
    {
        // Read before the watchdog is destroyed, but checked last: a failing QVERIFY2 returns at
        // once and would skip the rest of the teardown.
        const QStringList unexpected = m_watchdog->unexpected();
        // The server goes first, while the window it works with still exists; the fixture, which
        // was made first, goes last.
        m_remote.reset();
        m_watchdog.reset();
        m_window.reset();
        m_surface.reset();
        m_logger.reset();
        m_fixture.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(", ")));
    }

    void finishedPrintIsReported()
    {
        auto client = connectClient();
        QVERIFY(client);
        client->write(R"j({"print": 1})j");
        QCOMPARE(jsonReply(*client), QByteArray(R"j({"print":"finished"})j"));
    }

    void pausedPrintIsReported()
    {
        auto client = connectClient();
        QVERIFY(client);
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            for (ProgressView *view : m_window->findChildren<ProgressView *>()) {
                // The value must have reached 1, so the pause falls inside a print under way. The
                // null checks skip views that have no bar or no pause button.
                if (view->progressBar() && view->progressBar()->value() >= 1 && view->pauseButton()) {
                    // Stopped before the click, so that events processed because of the click
                    // cannot bring the timer back for a second one.
                    poll.stop();
                    view->pauseButton()->click();
                }
            }
        });
        poll.start(0);
        client->write(R"j({"print": 1})j");
        QCOMPARE(jsonReply(*client), QByteArray(R"j({"print":"paused"})j"));
        QVERIFY(m_window->isPaused());
    }

    void stopFromAnotherConnectionCancelsThePrint()
    {
        auto printing = connectClient();
        auto stopping = connectClient();
        QVERIFY(printing && stopping);
        QByteArray stopReply;
        bool answeredWhilePrinting = false;
        // The answer may come in pieces, so it is collected here. The flag is sampled as the bytes
        // arrive, which shows whether the stop was answered during the print or only after it.
        connect(stopping.get(), &QTcpSocket::readyRead, [&] {
            stopReply += stopping->readAll();
            answeredWhilePrinting = ProgressView::isLongOperationRunning();
        });
        // Once the print is under way (from inside its progress view's event processing).
        QTimer poll;
        // Stays at -1 if the poll never finds a running print, so the later check for at least 2
        // fails instead of passing by accident.
        int progressAtStop = -1;
        connect(&poll, &QTimer::timeout, [&] {
            for (ProgressView *view : m_window->findChildren<ProgressView *>()) {
                if (view->progressBar() && view->progressBar()->value() >= 2) {
                    poll.stop();
                    progressAtStop = view->progressBar()->value();
                    // The socket buffers this write and sends it as events are processed, so the
                    // stop travels while the print is running.
                    stopping->write("{\"stop\": 1}\n");
                }
            }
        });
        poll.start(0);
        printing->write(R"j({"print": 1})j");
        QCOMPARE(jsonReply(*printing), QByteArray(R"j({"print":"cancelled"})j"));
        QVERIFY(progressAtStop >= 2);
        // The two sockets are independent, so the stop's answer may not be complete when the
        // print's reply is. Half an object does not parse, and the wait goes on.
        QVERIFY(QTest::qWaitFor([&] { return QJsonDocument::fromJson(stopReply).isObject(); }, 5000));
        // Writing the parsed object out compactly removes differences in spacing before the exact
        // comparison.
        QCOMPARE(QJsonDocument::fromJson(stopReply).toJson(QJsonDocument::Compact),
                 QByteArray(R"j({"stop":"cancelled the running operation"})j"));
        QVERIFY(answeredWhilePrinting);
        // The print went the Cancel button's way.
        QVERIFY(LogCapture::containsMatch(QRegularExpression(QStringLiteral("^PRINT CANCELLED"))));
        QVERIFY(!m_window->isPaused());
        // Nothing is left running; the next remote command is served.
        QVERIFY(!ProgressView::isLongOperationRunning());
        printing->write("query pos\n");
        QVERIFY(QTest::qWaitFor([&] { return printing->canReadLine(); }, 5000));
    }

    void waitEndsAsTheOperatorSays_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("how");
        // The target differs from the robot's starting place (1000, 2000, 300) on all three axes,
        // so the command really asks for motion.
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
        // Slow moves: no move's deadline ends a wait before the operator does.
        PrintFixture::setOption(QStringLiteral("manualVelocity"), Coordinate(100, 100, 100).toVariant());
        ProbedRobot *robot = m_fixture->robot();
        QVERIFY(robot);
        robot->place(Coordinate(1000, 2000, 300));
        // With the axes stalled, the wait is not meant to end by arrival; the operator's act has
        // to end it.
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
                // The timer keeps running here, so the flag limits it to one act. Matching the
                // text and visibility picks the view that belongs to this command.
                if (acted || view->text() != text || !view->isVisible())
                    continue;
                // Set before acting, because the act may process events and enter this function
                // again.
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
        // Takes the first JSON key out of the message, since the reply uses the same one. In
        // {"go": ... the closing quote is at index 4, so mid(2, 2) gives go.
        const QByteArray key = message.mid(2, message.indexOf('"', 2) - 2);
        QCOMPARE(jsonReply(*client), "{\"" + key + "\":\"cancelled\"}");
        // Without this, a command that was cancelled for some other reason would pass.
        QVERIFY(acted);
        // The other rows send nothing on this socket, and waiting there for a reply would run into
        // the time limit.
        if (how == QLatin1String("a remote stop"))
            QCOMPARE(jsonReply(*stopping), QByteArray(R"j({"stop":"cancelled the running operation"})j"));
        // The motors are stopped, nothing is queued, and the window is free again.
        QCOMPARE(robot->busyAxes, 0);
        // A stop of the motors is demanded for "go" only; the dispense row asks for no move.
        QVERIFY(key != "go" || robot->stops > 0);
        QVERIFY(robot->moveQueue().isEmpty());
        QVERIFY(!ProgressView::isLongOperationRunning());
        QVERIFY(!m_fixture->board()->relayWaveform());
        // A time-out line would mean that a move's deadline, not the operator, had ended the wait.
        QVERIFY(!LogCapture::containsMatch(QRegularExpression(QStringLiteral("^MOTION TIME-OUT"))));
    }
};

VELLACOR_TEST_MAIN(TestRemotePrint)
#include "tst_remoteprint.moc"
