/*
 * Answers modal dialogs from a timer, which keeps firing inside a dialog's own event loop while
 * the code that opened it is blocked. expect() and allow() add to one list; each poll looks up the
 * active dialog's title there, runs the matching answer, and rejects a dialog without a match.
 */
#include "modalwatchdog.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

ModalWatchdog::ModalWatchdog(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalWatchdog::poll);
    m_timer.start();
}

ModalWatchdog::~ModalWatchdog() = default;

void ModalWatchdog::expect(const QString &title, Answer answer)
{
    m_expected.append({title, std::move(answer), false});
}

void ModalWatchdog::allow(const QString &title, Answer answer)
{
    m_expected.append({title, std::move(answer), true});
}

QStringList ModalWatchdog::pending() const
{
    QStringList titles;
    for (const Expectation &e : m_expected)
        if (!e.repeat)
            titles << e.title;
    return titles;
}

ModalWatchdog::Answer ModalWatchdog::accept()
{
    return [](QWidget *dialog) {
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->accept();
        else
            dialog->close();
    };
}

ModalWatchdog::Answer ModalWatchdog::reject()
{
    return [](QWidget *dialog) {
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
        else
            dialog->close();
    };
}

ModalWatchdog::Answer ModalWatchdog::press(QMessageBox::StandardButton button)
{
    return [button](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        box->button(button)->click();
    };
}

void ModalWatchdog::poll()
{
    // An answer may open the next dialog inside its own loop; one at a time.
    if (m_busy)
        return;
    QWidget *dialog = QApplication::activeModalWidget();
    if (!dialog || dialog->inherits("ProgressView") || !dialog->isVisible())
        return;
    m_busy = true;
    const QString title = dialog->windowTitle();
    // Texts are kept for unexpected boxes as well.
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        m_texts << box->text();
    int index = -1;
    // The first match wins: with two expect() calls for one title, the first dialog gets the first
    // answer and the next dialog the second. An allow() entered earlier takes them all and leaves
    // a later expect() pending.
    for (int i = 0; i < m_expected.size(); ++i) {
        if (m_expected[i].title == title) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        const QString entry =
            QStringLiteral("%1 (%2)").arg(title, QString::fromLatin1(dialog->metaObject()->className()));
        qWarning().noquote() << "Unexpected modal dialog:" << entry;
        m_unexpected << entry;
        reject()(dialog);
    } else {
        // Copied, because removeAt() destroys the entry. Both lists are updated before the answer
        // runs, as it may open further dialogs.
        Answer answer = m_expected[index].answer;
        if (!m_expected[index].repeat)
            m_expected.removeAt(index);
        m_answered << title;
        answer(dialog);
    }
    m_busy = false;
}
