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
    // Opens the store for the application identity (organisation and application name).
    static QSettings *open(QObject *parent = nullptr);
    // Where the store of the current identity lives.
    static QString filePath();
};
