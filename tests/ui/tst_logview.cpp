// The log view: the Logger's buffer first, then live messages, with the type prefixes; clearing;
// messages from another thread; the bound on the lines kept and the view following new lines.

#include "logger.h"
#include "logview.h"
#include "testenvironment.h"

#include <QPlainTextEdit>
#include <QScrollBar>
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
    void keepsOnlyTheLastLines();
    void followsNewLinesUnlessScrolledUp();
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

void TestLogView::keepsOnlyTheLastLines()
{
    Logger logger;
    LogView view;
    const int n = LogView::MaximumLines + 2500;
    for (int i = 0; i < n; ++i)
        logger.addMessage(QtInfoMsg, QStringLiteral("line %1").arg(i));
    QCOMPARE(view.lineCount(), LogView::MaximumLines);
    const QString text = view.text();
    QVERIFY(text.startsWith(QStringLiteral("line 2500\n")));
    QVERIFY(text.endsWith(QStringLiteral("\nline %1").arg(n - 1)));
    // A later batch still drops from the top.
    logger.addMessage(QtInfoMsg, QStringLiteral("last"));
    QCOMPARE(view.lineCount(), LogView::MaximumLines);
    QVERIFY(view.text().startsWith(QStringLiteral("line 2501\n")));
}

void TestLogView::followsNewLinesUnlessScrolledUp()
{
    // Lines logged before the window exists fill the view, and then the restored window state
    // makes the dock smaller, as after a restart: it must stand at the newest line and stay
    // there.
    Logger logger;
    for (int i = 0; i < 300; ++i)
        logger.addMessage(QtInfoMsg, QStringLiteral("start-up %1").arg(i));
    LogView view;
    QScrollBar *bar = view.findChild<QPlainTextEdit *>()->verticalScrollBar();
    view.resize(300, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.resize(300, 120);
    QCoreApplication::processEvents();
    auto addAndShow = [&](const QString &text) {
        logger.addMessage(QtInfoMsg, text);
        QTRY_VERIFY(view.text().endsWith(text));
        QCoreApplication::processEvents();
    };
    addAndShow(QStringLiteral("first live line"));
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // The operator scrolls up: new lines leave the view where it is.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCoreApplication::processEvents();
    const int reading = bar->value();
    QVERIFY(reading < bar->maximum());
    addAndShow(QStringLiteral("while reading"));
    QCOMPARE(bar->value(), reading);
    QVERIFY(!view.isFollowing());

    // Back at the bottom it follows again.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCoreApplication::processEvents();
    addAndShow(QStringLiteral("following again"));
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view.isFollowing());
}

VELLACOR_TEST_MAIN(TestLogView)
#include "tst_logview.moc"
