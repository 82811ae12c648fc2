#pragma once
// The lock that tells a second Vellacor a project file is open here: "<file>.lock" beside it,
// a QLockFile holding this process's id. One that a killed instance left behind is taken over
// (its process is gone). A project found locked by another instance is opened only when the
// operator agrees, or read-only: a copy opened read-only is never written to its file.

#include <QString>

#include <memory>

class QLockFile;
class QWidget;

class ProjectLock
{
public:
    ProjectLock();
    ~ProjectLock();

    // Before the project at path is opened: locks it, or, when another instance holds it, asks
    // the operator over window whether to open it anyway or read-only. False when the operator
    // declined. What it took stays pending until keep() or drop().
    bool prepareOpen(const QString &path, QWidget *window);
    // Before the project is saved to path: empty when it may be, else why not (opened
    // read-only, or another instance has that file open). Pending until keep() or drop().
    QString prepareSave(const QString &path);
    // The project now is the pending file: its lock replaces the one held before.
    void keep();
    // The open or save did not happen: the pending lock is released.
    void drop();
    // The project has no file any more (New).
    void release();

    // The project was opened read-only.
    bool isReadOnly() const;

    // The lock file of the project at path.
    static QString lockPath(const QString &path);

private:
    struct Entry
    {
        QString key;                     // the project's canonical path
        std::unique_ptr<QLockFile> file; // null when not locked (agreed, read-only, unlockable)
        bool readOnly = false;
    };
    static QString key(const QString &path);
    // A lock on path, or null with the holder's description in *holder (empty when the lock
    // cannot be made at all, as in a read-only folder).
    static std::unique_ptr<QLockFile> lock(const QString &path, QString *holder);

    Entry m_current;
    Entry m_pending;
    bool m_pendingIsCurrent = false;
};
