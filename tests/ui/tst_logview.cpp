// The log view: the Logger's buffer first, then live messages, with the type prefixes; clearing;
// messages from another thread; the bounds on the lines kept, on a line's length and on what a
// flood puts in; and the view following new lines.

#include "logger.h"
#include "logview.h"
#include "testenvironment.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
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
    void longMessageIsOneBoundedLine_data();
    void longMessageIsOneBoundedLine();
    void floodShowsTheNewestLinesAndWhatItSkipped();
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

void TestLogView::longMessageIsOneBoundedLine_data()
{
    // A remote client's text as the server logged it before its own cut: a path with
    // 15,000 line feeds (which made 15,000 lines and stalled the window for seconds), and one
    // of 60,000 characters.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("start");
    QString feeds = QStringLiteral("LOADING PATTERN: ");
    for (int i = 0; i < 15000; ++i)
        feeds += QStringLiteral("a\n");
    QTest::newRow("15,000 line feeds") << feeds << QStringLiteral("WARNING: LOADING PATTERN: a\\na\\na\\n");
    const QString path = QStringLiteral("LOADING PATTERN: /") + QString(60000, QLatin1Char('p'));
    QTest::newRow("60,000 characters") << path << QStringLiteral("WARNING: LOADING PATTERN: /ppp");
}

void TestLogView::longMessageIsOneBoundedLine()
{
    // Logged once before the view exists (replayed from the Logger) and once after: each is one
    // line of bounded length that ends with the message's length.
    QFETCH(QString, message);
    QFETCH(QString, start);
    Logger logger;
    logger.addMessage(QtWarningMsg, message);
    LogView view;
    logger.addMessage(QtWarningMsg, message);
    QCOMPARE(view.lineCount(), 2);
    const QString end = QStringLiteral("... (%1 characters)").arg(message.size());
    for (const QString &line : view.text().split(QLatin1Char('\n'))) {
        QVERIFY(line.startsWith(start));
        QVERIFY(line.endsWith(end));
        QVERIFY(line.size() <= QStringLiteral("WARNING: ").size() + LogLineLength);
    }
}

void TestLogView::floodShowsTheNewestLinesAndWhatItSkipped()
{
    // 5000 messages at once, left to the view's own batches (the event loop runs, nothing
    // forces them in): the batch shows the newest BatchLines of them after a note of how many
    // it skipped; a later message follows.
    Logger logger;
    LogView view;
    auto *edit = view.findChild<QPlainTextEdit *>();
    constexpr int count = 5000;
    for (int i = 0; i < count; ++i)
        logger.addMessage(QtInfoMsg, QStringLiteral("flood %1").arg(i));
    QTRY_VERIFY(edit->toPlainText().endsWith(QStringLiteral("flood %1").arg(count - 1)));
    const QStringList lines = edit->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), LogView::BatchLines + 1);
    QCOMPARE(
        lines.first(),
        QStringLiteral("... %1 lines skipped here (the log file has them)").arg(count - LogView::BatchLines));
    QCOMPARE(lines.at(1), QStringLiteral("flood %1").arg(count - LogView::BatchLines));

    logger.addMessage(QtInfoMsg, QStringLiteral("after the flood"));
    QTRY_VERIFY(edit->toPlainText().endsWith(QStringLiteral("\nafter the flood")));
    QCOMPARE(edit->document()->blockCount(), LogView::BatchLines + 2);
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
