// The progress view: which calls process events, Cancel, Escape and Pause, the title line, the
// guard that keeps work asked for during a long operation (a modal box from a timer, a second
// operation) waiting until the operation has ended, and the input guard that keeps the
// operator's clicks off the window but leaves its reachable controls live and in view.

#include "progressview.h"
#include "testenvironment.h"

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

// Each test builds its own ProgressView and plays the part of the long operation that reports to
// it. An operation counts as running for as long as a view exists, so the tests use inner blocks
// to end one at a known point. Work given to runWhenIdle() meanwhile is held back until then,
// which is why those tests check the result after the block, with a wait. Several checks rest on
// which calls process events, since timers and held work could only run there.
class TestProgressView : public QObject
{
    Q_OBJECT
private slots:
    void barOnlyViewNeverCancels();
    void cancelHidesAndReports_data();
    void cancelHidesAndReports();
    void pause();
    void title();
    void textAndSaver();
    void placeOver();
    void longOperationFlag();
    void onlyReachableControlsTakeInput();
    void idleWorkWaitsForTheOperation();
    void idleWorkIsCoalescedByKey();
    void idleWorkDroppedWithItsContext();
};

void TestProgressView::barOnlyViewNeverCancels()
{
    ProgressView view(nullptr, ProgressView::ProgressBar);
    QVERIFY(view.progressBar());
    QVERIFY(!view.cancelButton());
    bool fired = false;
    // A zero timer fires the next time events are processed, so the flag shows which call did
    // that: it is still false after cancelled() and true after setProgress(3, 10).
    QTimer::singleShot(0, this, [&] { fired = true; });
    QVERIFY(!view.cancelled());
    QVERIFY2(!fired, "cancelled() processed events in a view without Cancel");
    QVERIFY(view.setProgress(3, 10));
    QVERIFY(fired);
    QCOMPARE(view.progressBar()->maximum(), 10);
    QCOMPARE(view.progressBar()->value(), 3);
}

void TestProgressView::cancelHidesAndReports_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("button") << false;
    QTest::newRow("escape") << true;
}

void TestProgressView::cancelHidesAndReports()
{
    QFETCH(bool, escape);
    ProgressView view(nullptr, ProgressView::CancelButton | ProgressView::ProgressBar);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(!view.cancelled());
    if (escape)
        QTest::keyClick(&view, Qt::Key_Escape);
    else
        view.cancelButton()->click();
    // The view hides on the click or key itself, before the operation has asked whether it was
    // cancelled.
    QVERIFY(!view.isVisible());
    QVERIFY(view.cancelled());
    // False is the signal for the operation's loop to stop. The bar is moved all the same, to 5 of
    // 10.
    QVERIFY(!view.setProgress(5, 10));
    QCOMPARE(view.progressBar()->value(), 5);
    QVERIFY(!view.paused());
}

void TestProgressView::pause()
{
    ProgressView view(nullptr,
                      ProgressView::CancelButton | ProgressView::ProgressBar | ProgressView::PauseButton);
    QVERIFY(!view.paused());
    view.pauseButton()->click();
    QCOMPARE(view.pauseButton()->text(), QStringLiteral("PAUSING..."));
    // A pause is not a cancel: cancelled() stays false and setProgress() goes on returning true,
    // so an operation that can pause has to ask paused() itself.
    QVERIFY(view.paused());
    QVERIFY(!view.cancelled());
    QVERIFY(view.setProgress(1, 2));
}

void TestProgressView::title()
{
    ProgressView view(nullptr, ProgressView::ProgressBar);
    view.show();
    // Takes the first widget found below the view as the title line. This depends on the order in
    // which the view creates its children: one created earlier would be checked in its place.
    QWidget *titleLine = view.findChildren<QWidget *>().value(0);
    QVERIFY(titleLine);
    QVERIFY(titleLine->isHidden());
    view.setWindowTitle(QStringLiteral("Homing..."));
    QVERIFY(!titleLine->isHidden());
    view.setWindowTitle(QString());
    QVERIFY(titleLine->isHidden());
}

void TestProgressView::textAndSaver()
{
    ProgressView view(nullptr, 0);
    view.setText(QStringLiteral("Printing"));
    {
        // The saver notes the text when it is made and puts it back when it is destroyed, so the
        // end of this block is the step under test.
        ProgressTextSaver saver(&view);
        view.setText(QStringLiteral("Finding Surface..."));
        QCOMPARE(view.text(), QStringLiteral("Finding Surface..."));
    }
    QCOMPARE(view.text(), QStringLiteral("Printing"));
}

void TestProgressView::placeOver()
{
    QWidget window;
    window.setGeometry(100, 100, 640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ProgressView view(&window, ProgressView::CancelButton);
    view.placeOver(&window);
    QCOMPARE(view.width(), 640);
    const QPoint centre = window.mapToGlobal(window.rect().center());
    // One pixel of slack, because QRect::center() works in whole pixels: for x from 0 to 639 it
    // gives 319.
    QVERIFY(qAbs(view.geometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(view.geometry().center().y() - centre.y()) <= 1);
    QCOMPARE(ProgressView(nullptr, 0).sizeHint().width(), 400);
}

void TestProgressView::longOperationFlag()
{
    QVERIFY(!ProgressView::isLongOperationRunning());
    {
        ProgressView outer(nullptr, ProgressView::ProgressBar);
        QVERIFY(ProgressView::isLongOperationRunning());
        {
            // Views may be nested. The end of the inner one must not report the operation as over
            // while the outer one still exists.
            ProgressView inner(nullptr, 0);
        }
        QVERIFY(ProgressView::isLongOperationRunning());
    }
    QVERIFY(!ProgressView::isLongOperationRunning());
}

// Clicks go through the window system, where a modal window would drop them.
void TestProgressView::onlyReachableControlsTakeInput()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QPushButton(QStringLiteral("Other"), &window);
    auto *stop = new QPushButton(QStringLiteral("Stop"), &window);
    // Stop in the middle, where a band centred over the window would lie.
    layout->addWidget(other);
    layout->addStretch();
    layout->addWidget(stop);
    layout->addStretch();
    // Other stays unmarked, as the control that must not react while the view is up.
    ProgressView::setReachable(stop);
    window.setGeometry(100, 100, 640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int otherClicks = 0;
    int stopClicks = 0;
    connect(other, &QPushButton::clicked, this, [&] { ++otherClicks; });
    connect(stop, &QPushButton::clicked, this, [&] { ++stopClicks; });
    auto click = [&window](QWidget *widget) {
        // The event is sent to the window and not to the button, so the position has to be given
        // in window coordinates.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          widget->mapTo(&window, widget->rect().center()));
    };
    {
        ProgressView view(&window, ProgressView::CancelButton | ProgressView::ProgressBar);
        QVERIFY(!view.isModal());
        // Centred over the window it would lie across Stop: it moves off it.
        view.placeOver(&window);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(!view.frameGeometry().intersects(QRect(stop->mapToGlobal(QPoint(0, 0)), stop->size())));
        QVERIFY(view.frameGeometry().top() >= window.geometry().top());
        QVERIFY(view.frameGeometry().bottom() <= window.geometry().bottom());
        click(other);
        // Space presses a button that has the focus, so the keyboard is tried as well as the
        // mouse; the count of 0 covers both.
        QTest::keyClick(window.windowHandle(), Qt::Key_Space);
        QCOMPARE(otherClicks, 0);
        click(stop);
        QCOMPARE(stopClicks, 1);
        // The view's own buttons work as ever; a modal dialog over the window would be modal.
        QTest::mouseClick(view.windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          view.cancelButton()->mapTo(&view, view.cancelButton()->rect().center()));
        QVERIFY(view.isCancelRequested());
        QDialog dialog(&window);
        dialog.setModal(true);
        dialog.show();
        QVERIFY(ProgressView(&dialog, 0).isModal());
    }
    // The view is gone and the guard has to go with it: the same click that was dropped above now
    // counts.
    click(other);
    QCOMPARE(otherClicks, 1);
}

void TestProgressView::idleWorkWaitsForTheOperation()
{
    int ran = 0;
    // With no operation running, the work is done inside the call itself, so the count is 1 before
    // any events are processed.
    ProgressView::runWhenIdle(this, [&] { ++ran; });
    QCOMPARE(ran, 1);

    // A timer that wants to open a box while a burst runs: it must not run inside the
    // operation's event processing, where a modal box would stall the operation.
    bool ranDuringOperation = false;
    bool operationRunning = false;
    {
        ProgressView view(nullptr, ProgressView::CancelButton | ProgressView::ProgressBar);
        operationRunning = true;
        // The timer fires inside setProgress() in the loop below, so runWhenIdle() is called from
        // the middle of the operation, and the count must still be 1 after the loop.
        QTimer::singleShot(0, this, [&] {
            ProgressView::runWhenIdle(this, [&] {
                ++ran;
                ranDuringOperation = operationRunning;
            });
        });
        for (int i = 0; i < 5; ++i)
            QVERIFY(view.setProgress(i, 5));
        QCOMPARE(ran, 1);
        // Cleared just before the view is destroyed, so that work started by its destruction
        // already counts as after the operation.
        operationRunning = false;
    }
    QTRY_COMPARE(ran, 2);
    QVERIFY(!ranDuringOperation);
}

void TestProgressView::idleWorkIsCoalescedByKey()
{
    QStringList order;
    {
        ProgressView view(nullptr, ProgressView::CancelButton);
        // Three requests under one key make one run, and the last one wins, hence "autosave 2".
        // The request without a key is kept apart and runs after it.
        for (int i = 0; i < 3; ++i)
            ProgressView::runWhenIdle(
                this, [&order, i] { order << QStringLiteral("autosave %1").arg(i); },
                QStringLiteral("autosave"));
        ProgressView::runWhenIdle(this, [&order] { order << QStringLiteral("other"); });
        // Held work must not slip out while the operation asks whether it was cancelled.
        QVERIFY(view.cancelled() == false);
        QVERIFY(order.isEmpty());
    }
    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order, (QStringList{QStringLiteral("autosave 2"), QStringLiteral("other")}));
}

void TestProgressView::idleWorkDroppedWithItsContext()
{
    bool ran = false;
    {
        auto *context = new QObject;
        ProgressView view(nullptr, 0);
        ProgressView::runWhenIdle(context, [&] { ran = true; });
        // Deleted while the work is still held; running it later could touch things that went with
        // the context.
        delete context;
    }
    // Dropped work gives no signal, so the event loop gets 20 ms in which the work would have run.
    QTest::qWait(20);
    QVERIFY(!ran);
}

VELLACOR_TEST_MAIN(TestProgressView)
#include "tst_progressview.moc"
