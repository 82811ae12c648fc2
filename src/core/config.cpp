#include "config.h"

#include "coordinate.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSettings>

namespace {
Config *g_instance = nullptr;
ResourceManager *g_resources = nullptr;

QVariantMap parseConfigXml(const QByteArray &content)
{
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(content, &message, &line, &column)) {
        qWarning().noquote() << QStringLiteral("%1 (%2, %3)").arg(message).arg(line).arg(column);
        return {};
    }
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("config"))
        return {};
    QVariantMap map;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString text = e.text();
        const QString type = e.attribute(QStringLiteral("type"));
        QVariant value;
        if (type == QLatin1String("coordinate"))
            value = QVariant::fromValue(Coordinate::fromString(text));
        else if (type == QLatin1String("float"))
            value = text.toDouble();
        else if (type == QLatin1String("int"))
            value = text.toInt();
        else if (type == QLatin1String("bool"))
            value = text == QLatin1String("true");
        else
            value = text;
        map.insert(e.tagName(), value);
    }
    return map;
}
} // namespace

Config::Config(QSettings *settings, const QString &directory, QObject *owner)
    : QObject(owner), m_directory(directory), m_settings(settings)
{
    if (!g_instance)
        g_instance = this;
}

Config::Config(Config *parent, QObject *owner)
    : QObject(owner), m_parent(parent), m_directory(parent->m_directory), m_settings(parent->m_settings)
{
}

Config::~Config()
{
    if (g_instance == this)
        g_instance = nullptr;
}

Config *Config::instance()
{
    return g_instance;
}

QVariant Config::value(const QString &key, const QVariant &defaultValue) const
{
    if (m_settings) {
        if (!m_scope.isEmpty()) {
            const QVariant scoped = m_settings->value(m_scope + key);
            if (scoped.isValid())
                return scoped;
        }
        const QVariant stored = m_settings->value(key);
        if (stored.isValid())
            return stored;
    }
    const QVariant fromDefaults = this->defaultValue(key);
    return fromDefaults.isValid() ? fromDefaults : defaultValue;
}

QVariant Config::defaultValue(const QString &key) const
{
    for (const Config *c = this; c; c = c->m_parent) {
        const auto it = c->m_defaults.constFind(key);
        if (it != c->m_defaults.constEnd() && it->isValid())
            return *it;
    }
    return QVariant();
}

void Config::setValue(const QString &key, const QVariant &value)
{
    const QVariant old = this->value(key);
    if (m_settings)
        m_settings->setValue(m_scope + key, value);
    if (old != value)
        emit changed(key);
}

QStringList Config::keys() const
{
    return m_defaults.keys();
}

void Config::mergeFile(const QString &path)
{
    const QVariantMap entries = readFile(path);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

void Config::importFile(const QString &path)
{
    const QVariantMap entries = readFile(path);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        setValue(it.key(), it.value());
}

void Config::sync()
{
    if (m_settings)
        m_settings->sync();
}

QString Config::resolvePath(const QString &path)
{
    const QString dir = g_instance ? g_instance->m_directory : QString();
    const QDir base = dir.isEmpty() ? QDir::current() : QDir(dir);
    if (path.isEmpty())
        return dir.isEmpty() ? QString() : dir;
    if (QFileInfo(path).isAbsolute())
        return path;
    return base.absoluteFilePath(path);
}

QVariantMap Config::readFile(const QString &path)
{
    qInfo().noquote() << "Reading configuration: " + path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    const QByteArray content = file.readAll();
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("xml"))
        return parseConfigXml(content);
    if (suffix == QLatin1String("json")) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
        if (error.error != QJsonParseError::NoError)
            qWarning().noquote() << error.errorString();
        return doc.toVariant().toMap();
    }
    qWarning() << "Unknown config file format";
    return {};
}

ResourceManager::ResourceManager(QObject *parent) : QObject(parent)
{
    if (!g_resources)
        g_resources = this;
}

ResourceManager::~ResourceManager()
{
    if (g_resources == this)
        g_resources = nullptr;
}

ResourceManager *ResourceManager::instance()
{
    return g_resources;
}

QDir ResourceManager::directory() const
{
    const QString dir = Config::resolvePath(QString());
    return dir.isEmpty() ? QDir::current() : QDir(dir);
}
