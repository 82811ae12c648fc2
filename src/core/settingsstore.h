#pragma once
// The user settings store: QSettings in a format of our own that keeps variant types, so a
// bool comes back a bool and a Coordinate a Coordinate across restarts. The file is JSON,
// one member per key, in the platform's per-user configuration folder.

#include <QSettings>

class SettingsStore
{
public:
    // Registers the format once and points its user scope at the XDG configuration folder.
    static QSettings::Format format();
    // Opens the store for the application identity (organisation and application name). A
    // store that is a link or not a regular file is refused with a warning: the run then keeps
    // its settings in a scratch file. An unreadable store is first kept aside (see below).
    // Every later write of the store made here (its own queued updates, sync below, the last
    // one when it is destroyed) checks the file again first and never blocks on it.
    static QSettings *open(QObject *parent = nullptr);
    // Empty when path may hold the store (absent or a regular file, not a link), else why not.
    static QString refusal(const QString &path);
    // When the store at path cannot be read (too large, not JSON), renames it to
    // "<path>.unreadable-<time>" with a warning and returns that name; else the empty text.
    static QString keepAsideIfUnreadable(const QString &path);
    // Writes the store's changes out (QSettings::sync is not virtual: callers use this): false,
    // with a warning, when the store has become a link or something other than a regular file,
    // or would be larger than the reader takes. Refused changes are kept and tried again.
    static bool sync(QSettings &settings);
    // Where the store of the current identity lives.
    static QString filePath();
};
