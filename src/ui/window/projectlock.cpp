/*
 * Decides whether a project file may be opened or saved here by trying to hold a QLockFile beside
 * it. A request goes into the pending entry first; the caller turns it into the current one with
 * keep() after the open or save has worked, or gives it up with drop(). Both prepare methods start
 * with drop(), so an unfinished earlier request cannot linger. Letting go of an entry destroys its
 * QLockFile, and that is what unlocks the file.
 */
#include "projectlock.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>

ProjectLock::ProjectLock() = default;

// Defined here because the header only forward-declares QLockFile, and unique_ptr needs the
// complete type to delete it.
ProjectLock::~ProjectLock() = default;

QString ProjectLock::lockPath(const QString &path)
{
    return key(path) + QStringLiteral(".lock");
}

QString ProjectLock::key(const QString &path)
{
    // One file reached by two paths (a link, a relative name) is one project.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a file that does not exist yet, as on a first save.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

std::unique_ptr<QLockFile> ProjectLock::lock(const QString &path, QString *holder)
{
    holder->clear();
    auto file = std::make_unique<QLockFile>(lockPath(path));
    // Never stale by age: an instance may keep a project open for days. Only a lock whose
    // process has gone is taken over.
    file->setStaleLockTime(0);
    // A timeout of 0 makes one attempt without waiting, so a held lock does not stall the window.
    if (file->tryLock(0))
        return file;
    if (file->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, application;
        // Should the details be unreadable, pid stays 0 and the text is "process 0": still not
        // empty, which is how the callers tell a held lock from one that cannot be made.
        file->getLockInfo(&pid, &host, &application);
        *holder = host.isEmpty() ? QStringLiteral("process %1").arg(pid)
                                 : QStringLiteral("process %1 on %2").arg(pid).arg(host);
    } else {
        qInfo().noquote() << QStringLiteral("The project %1 cannot be locked (%2): a second Vellacor "
                                            "would not see that it is open here")
                                 .arg(path, lockPath(path));
    }
    return nullptr;
}

bool ProjectLock::prepareOpen(const QString &path, QWidget *window)
{
    drop();
    // The project already held is not locked again: a second QLockFile on the same path would fail
    // on this process's own lock and look like another instance.
    if (key(path) == m_current.key) {
        m_pendingIsCurrent = true;
        return true;
    }
    m_pending.key = key(path);
    QString holder;
    m_pending.file = lock(path, &holder);
    if (m_pending.file || holder.isEmpty())
        return true;

    qWarning().noquote()
        << QStringLiteral("The project %1 is open in another Vellacor (%2)").arg(path, holder);
    QMessageBox box(QMessageBox::Warning, QApplication::translate("ProjectLock", "Open Project"),
                    QApplication::translate("ProjectLock",
                                            "The project %1 is open in another Vellacor (%2).\n"
                                            "Whatever one of them saves, the other would overwrite.")
                        .arg(path, holder),
                    QMessageBox::NoButton, window);
    box.setObjectName(QStringLiteral("projectLockedBox"));
    QPushButton *readOnly =
        box.addButton(QApplication::translate("ProjectLock", "Open Read-Only"), QMessageBox::AcceptRole);
    readOnly->setObjectName(QStringLiteral("openReadOnly"));
    QPushButton *anyway =
        box.addButton(QApplication::translate("ProjectLock", "Open Anyway"), QMessageBox::DestructiveRole);
    anyway->setObjectName(QStringLiteral("openAnyway"));
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(readOnly);
    // Escape, or closing the box, counts as Cancel and ends in the refusal below.
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == readOnly) {
        qInfo().noquote() << QStringLiteral("Opening the project %1 read-only").arg(path);
        m_pending.readOnly = true;
        return true;
    }
    if (box.clickedButton() == anyway) {
        qWarning().noquote()
            << QStringLiteral("Opening the project %1 although it is open elsewhere").arg(path);
        return true;
    }
    qInfo().noquote() << QStringLiteral("The project %1 is not opened").arg(path);
    m_pending = Entry();
    return false;
}

QString ProjectLock::prepareSave(const QString &path)
{
    drop();
    if (key(path) == m_current.key) {
        m_pendingIsCurrent = true;
        if (!m_current.readOnly)
            return QString();
        return QApplication::translate("ProjectLock",
                                       "The project %1 is open read-only here, as another Vellacor has it "
                                       "open. Use Save As... to keep this work under another name.")
            .arg(path);
    }
    m_pending.key = key(path);
    QString holder;
    m_pending.file = lock(path, &holder);
    if (m_pending.file || holder.isEmpty())
        return QString();
    // Saving offers no way round another holder, unlike prepareOpen(), so nothing stays pending.
    m_pending = Entry();
    return QApplication::translate("ProjectLock",
                                   "The project %1 is open in another Vellacor (%2). Save this work under "
                                   "another name.")
        .arg(path, holder);
}

void ProjectLock::keep()
{
    if (!m_pendingIsCurrent)
        m_current = std::move(m_pending);
    m_pending = Entry();
    m_pendingIsCurrent = false;
}

void ProjectLock::drop()
{
    m_pending = Entry();
    m_pendingIsCurrent = false;
}

void ProjectLock::release()
{
    drop();
    m_current = Entry();
}

bool ProjectLock::isReadOnly() const
{
    return m_current.readOnly;
}
