#pragma once
// The layered configuration store: the user settings store first, then this Config's own
// defaults (merged from configuration files), then its parent's, up to the root. Writes go to
// the settings store only and are announced by `changed` when the effective value changes.
// A stored value is read as the type of the key's default: one that does not convert (a text
// where a number belongs, a bool for a height) is refused with a warning and the default used.

#include <QMap>
#include <QObject>
#include <QSet>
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
    // mergeFile for a file named by "-config": its keys also outrank the own defaults of every
    // Config below this one, so it changes what a robot model's file says too.
    void mergeOverrideFile(const QString &path);
    void importFile(const QString &path);
    void sync();

    // The values a first run stores (autosave interval, pattern options, font size). They are
    // also the lowest defaults of this Config, so these keys always have a type. A stored value
    // that is still the first run's (not written through setValue since) yields to a default
    // from a configuration file: the operator never chose it. The store keeps the keys that are
    // still the first run's under "firstRunKeys".
    void setFirstRunValues(const QVariantMap &values);
    // Stores values as the first run's: written as setValue writes them, and recorded as such.
    void writeFirstRunValues();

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
    // The top of the parent chain: the first-run values and the override keys live there.
    const Config *root() const;
    // The defaults of the configuration files: overrides, then the own map and the parents'.
    QVariant fileDefault(const QString &key) const;
    bool holdsFirstRunValue(const QString &key, const QVariant &stored) const;
    void forgetFirstRunValue(const QString &key);
    void warnRefused(const QString &storeKey, const QVariant &stored, const QVariant &model) const;

    Config *m_parent = nullptr;
    QString m_directory;
    QSettings *m_settings = nullptr;
    QVariantMap m_defaults;
    // Keys merged by mergeOverrideFile, with their values.
    QVariantMap m_overrides;
    QVariantMap m_firstRunValues;
    // Keys whose stored value is still the one the first run wrote.
    QStringList m_firstRunKeys;
    QString m_scope;
    // Store keys already warned about, so that a value read on every poll warns once.
    mutable QSet<QString> m_refused;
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
