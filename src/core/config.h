#pragma once
// The layered configuration store: the user settings store first, then this Config's own
// defaults (merged from configuration files), then its parent's, up to the root. Writes go to
// the settings store only and are announced by `changed` when the effective value changes.

#include <QMap>
#include <QObject>
#include <QVariant>

class QSettings;

class Config : public QObject
{
    Q_OBJECT
public:
    // The root: given the settings store (not owned) and the configuration directory.
    Config(QSettings *settings, const QString &directory, QObject *owner = nullptr);
    // A child over a parent; shares the parent's settings store and directory.
    explicit Config(Config *parent, QObject *owner = nullptr);
    ~Config() override;

    static Config *instance();

    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    QVariant defaultValue(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    QStringList keys() const;

    void mergeFile(const QString &path);
    void importFile(const QString &path);
    void sync();

    // A scope ("robot/Virtual/") under which this Config keeps its values in the settings
    // store: reads try the scoped key first and the plain key after it (what stores written
    // without the scope hold), writes go to the scoped key only. `changed` names the plain key.
    void setStoreScope(const QString &scope) { m_scope = scope; }

    Config *parentConfig() const { return m_parent; }
    QString directory() const { return m_directory; }
    QSettings *settings() const { return m_settings; }

    static QString resolvePath(const QString &path);
    static QVariantMap readFile(const QString &path);

signals:
    void changed(const QString &key);

private:
    Config *m_parent = nullptr;
    QString m_directory;
    QSettings *m_settings = nullptr;
    QVariantMap m_defaults;
    QString m_scope;
};

// Serves the configuration directory to the few readers that need files from it.
class QDir;
class ResourceManager : public QObject
{
    Q_OBJECT
public:
    explicit ResourceManager(QObject *parent = nullptr);
    ~ResourceManager() override;
    static ResourceManager *instance();
    QDir directory() const;
};
