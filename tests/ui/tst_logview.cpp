// The log view: the Logger's buffer first, then live messages, with the type prefixes; clearing;
// messages from another thread.

#include "logger.h"
#include "logview.h"
#include "testenvironment.h"

#include <QThread>

class TestLogView : public QObject
{
    Q_OBJECT
private slots:
    void bufferedMessagesComeFirstThenLiveOnes();
    void prefixes_data();
    void prefixes();
    void clearKeepsLaterMessagesOnly();
    void messageFromWorkerThreadArrivesOnce();
};

void TestLogView::bufferedMessagesComeFirstThenLiveOnes()
{
    Logger logger;
    logger.addMessage(QtInfoMsg, QStringLiteral("first"));
    logger.addMessage(QtInfoMsg, QStringLiteral("second"));
    logger.addMessage(QtWarningMsg, QStringLiteral("careful"));
    LogView view;
    QCOMPARE(view.text(), QStringLiteral("first\nsecond\nWARNING: careful"));
    QVERIFY(!logger.isBuffering());
    QVERIFY(logger.buffer().isEmpty());

    logger.addMessage(QtInfoMsg, QStringLiteral("later"));
    QCOMPARE(view.text(), QStringLiteral("first\nsecond\nWARNING: careful\nlater"));
}

void TestLogView::prefixes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("debug") << int(QtDebugMsg) << "d"
                           << "d";
    QTest::newRow("info") << int(QtInfoMsg) << "i"
                          << "i";
    QTest::newRow("warning") << int(QtWarningMsg) << "w"
                             << "WARNING: w";
    QTest::newRow("critical") << int(QtCriticalMsg) << "c"
                              << "c";
    QTest::newRow("fatal") << int(QtFatalMsg) << "f"
                           << "FATAL: f";
    // Messages are text, never markup.
    QTest::newRow("markup") << int(QtInfoMsg) << "<b>a</b> & b"
                            << "<b>a</b> & b";
}

void TestLogView::prefixes()
{
    QFETCH(int, type);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    Logger logger;
    LogView view;
    logger.addMessage(QtMsgType(type), message);
    QCOMPARE(view.text(), shown);
}

void TestLogView::clearKeepsLaterMessagesOnly()
{
    Logger logger;
    logger.addMessage(QtInfoMsg, QStringLiteral("old"));
    LogView view;
    view.clear();
    QCOMPARE(view.text(), QString());
    logger.addMessage(QtInfoMsg, QStringLiteral("new"));
    logger.addMessage(QtInfoMsg, QStringLiteral("newer"));
    QCOMPARE(view.text(), QStringLiteral("new\nnewer"));
}

void TestLogView::messageFromWorkerThreadArrivesOnce()
{
    Logger logger;
    LogView view;
    QThread *worker =
        QThread::create([&logger] { logger.addMessage(QtInfoMsg, QStringLiteral("from worker")); });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    // Queued to the view's thread.
    QCoreApplication::processEvents();
    QCOMPARE(view.text(), QStringLiteral("from worker"));
}

VELLACOR_TEST_MAIN(TestLogView)
#include "tst_logview.moc"
