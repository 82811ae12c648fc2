#include "config.h"

#include "coordinate.h"
#include "filecheck.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include <cmath>

namespace {
Config *g_instance = nullptr;
ResourceManager *g_resources = nullptr;

// A decimal number as a configuration file writes one: the text to refuse, rather than read as
// 0, when it does not fit the type asked for.
bool looksNumeric(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    return number.match(text).hasMatch();
}

void warnOutOfRange(const QString &key, const QString &text, const char *type)
{
    qWarning().noquote() << QStringLiteral(
                                "Configuration value %1 = \"%2\" is out of range for %3; the default is kept")
                                .arg(key, text.trimmed().left(64), QLatin1String(type));
}

QVariantMap parseConfigXml(const QByteArray &content)
{
    QDomDocument doc;
    QString error;
    int cut = 0;
    if (!FileCheck::parseXml(content, &doc, &error, &cut)) {
        qWarning().noquote() << error;
        return {};
    }
    FileCheck::warnCutTexts(QStringLiteral("Configuration file"), cut);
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
        else if (type == QLatin1String("float")) {
            bool ok = false;
            const double number = text.toDouble(&ok);
            if ((ok && !std::isfinite(number)) || (!ok && looksNumeric(text))) {
                warnOutOfRange(e.tagName(), text, "float");
                continue;
            }
            value = ok ? number : 0.0;
        } else if (type == QLatin1String("int")) {
            bool ok = false;
            const int number = text.toInt(&ok);
            if (!ok && looksNumeric(text)) {
                warnOutOfRange(e.tagName(), text, "int");
                continue;
            }
            value = ok ? number : 0;
        } else if (type == QLatin1String("bool"))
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
    // A missing file is the ordinary case of an optional defaults file: no message.
    if (!QFileInfo::exists(path))
        return {};
    QByteArray content;
    QString error;
    if (!FileCheck::readWholeFile(path, FileCheck::MaxConfigurationBytes, &content, &error)) {
        qWarning().noquote() << QStringLiteral("Configuration file refused: %1").arg(error);
        return {};
    }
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
