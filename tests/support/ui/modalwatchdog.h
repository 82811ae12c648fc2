#pragma once
// Watches for modal dialogs while a user-interface test runs. Each dialog the test expects is
// named by its window title and answered by a scripted action; any other modal dialog is
// recorded as unexpected and closed, so the test fails instead of hanging. Progress views
// (the overlay of long operations) are modal too and are left alone.

#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

class ModalWatchdog : public QObject
{
    Q_OBJECT
public:
    using Answer = std::function<void(QWidget *dialog)>;

    // Starts polling QApplication::activeModalWidget at once.
    explicit ModalWatchdog(QObject *parent = nullptr);
    ~ModalWatchdog() override;

    // Expects one dialog of that title (in order of expectation) and answers it.
    void expect(const QString &title, Answer answer);
    // Answers every dialog of that title, however many come.
    void allow(const QString &title, Answer answer);

    // "title (class)" of every dialog that nobody expected.
    QStringList unexpected() const { return m_unexpected; }
    // Titles of the dialogs answered, in order.
    QStringList answered() const { return m_answered; }
    // Titles expected that have not come yet.
    QStringList pending() const;
    // The text of each message box answered (QMessageBox::text), in order.
    QStringList messageTexts() const { return m_texts; }

    // Ready-made answers.
    static Answer accept();
    static Answer reject();
    // Clicks that button of the message box; a dialog that is no message box fails the test.
    static Answer press(QMessageBox::StandardButton button);

private:
    struct Expectation
    {
        QString title;
        Answer answer;
        bool repeat = false;
    };
    void poll();

    QTimer m_timer;
    QList<Expectation> m_expected;
    QStringList m_unexpected;
    QStringList m_answered;
    QStringList m_texts;
    bool m_busy = false;
};
