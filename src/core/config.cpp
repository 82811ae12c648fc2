/*
 * Answers configuration lookups from a settings store laid over defaults read from XML or JSON
 * files, and writes changes back to the store. A stored value counts only if it converts to the
 * type of the key's default; otherwise the default is returned and a warning logged. Config
 * objects form a chain of parents that share one store: file entries are searched along the chain,
 * while first-run values and the record of their keys are looked up in the root.
 * setFirstRunValues() has to come before writeFirstRunValues(), which writes what the former was
 * given.
 */
#include "config.h"

#include "coordinate.h"
#include "filecheck.h"
#include "settingsstore.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>

#include <climits>
#include <cmath>

namespace {
Config *g_instance = nullptr;
ResourceManager *g_resources = nullptr;

// A decimal number as a configuration file writes one: the text to refuse, rather than read as
// 0, when it does not fit the type asked for.
bool looksNumeric(const QString &text)
{
    // Matches "3.", ".5" and "1e999", but not "inf" or "12px".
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

// Makes one entry of each child of the root element, its tag name as key and its text read
// according to the "type" attribute. A repeated tag keeps its last accepted value. Malformed XML
// or another root element gives an empty map.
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
            // A number too large for a double, such as "1e999", is skipped whether the conversion
            // reports failure or infinity. A text that is no number, such as "abc", becomes 0.0
            // below.
            if ((ok && !std::isfinite(number)) || (!ok && looksNumeric(text))) {
                warnOutOfRange(e.tagName(), text, "float");
                continue;
            }
            value = ok ? number : 0.0;
        } else if (type == QLatin1String("int")) {
            bool ok = false;
            const int number = text.toInt(&ok);
            // "3000000000" and "2.5" look numeric but are no int, so the entry is left out; "abc"
            // becomes 0.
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

const QString FirstRunKeysKey = QStringLiteral("firstRunKeys");

bool isNumberType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// A stored number, or a text that is one (a store edited by hand). A bool is no number here,
// though QVariant would make it 0 or 1.
bool finiteNumber(const QVariant &value, double *number)
{
    bool ok = false;
    if (isNumberType(value.userType())) {
        *number = value.toDouble(&ok);
    } else if (value.userType() == QMetaType::QString) {
        *number = value.toString().trimmed().toDouble(&ok);
    }
    // For any other type ok is still false, so *number is not read before something was written to
    // it.
    return ok && std::isfinite(*number);
}

// The stored value as the type of model (the key's default), or invalid when it does not
// convert. A text default fixes no type (an XML element without "type" is text, a JSON file
// gives Coordinates as texts), nor does a type this store has no other form for.
QVariant asTypeOf(const QVariant &stored, const QVariant &model)
{
    const int want = model.userType();
    const int have = stored.userType();
    if (!model.isValid() || have == want)
        return stored;
    double number = 0;
    switch (want) {
    case QMetaType::Bool:
        if (have == QMetaType::QString) {
            const QString text = stored.toString().trimmed();
            if (text == QLatin1String("true") || text == QLatin1String("false"))
                return text == QLatin1String("true");
        }
        return QVariant();
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
        // A stored 5.0 or "5" gives 5, while 5.5 and 3e9 give an invalid result. The range is
        // checked before the cast because converting a double that does not fit an int is
        // undefined.
        if (!finiteNumber(stored, &number) || number != std::floor(number) || number < INT_MIN ||
            number > INT_MAX)
            return QVariant();
        return int(number);
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // The bound lies below the signed 64-bit limit of about 9.22e18, so the cast below is
        // defined.
        if (!finiteNumber(stored, &number) || number != std::floor(number) || std::fabs(number) > 9.0e18)
            return QVariant();
        return qlonglong(number);
    case QMetaType::Double:
    case QMetaType::Float:
        return finiteNumber(stored, &number) ? QVariant(number) : QVariant();
    default:
        if (want == Coordinate::typeId()) {
            if (have != QMetaType::QString)
                return QVariant();
            const QString text = stored.toString();
            const Coordinate c = Coordinate::fromString(text);
            // An unset coordinate is accepted only from the exact text "()"; from other text it
            // means that the parsing failed.
            return c.isSet() || text == QLatin1String("()") ? QVariant::fromValue(c) : QVariant();
        }
        return stored;
    }
}

QString describeType(const QVariant &model)
{
    switch (model.userType()) {
    case QMetaType::Bool:
        return QStringLiteral("true or false");
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QStringLiteral("a whole number");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("a number");
    default:
        return model.userType() == Coordinate::typeId() ? QStringLiteral("a coordinate")
                                                        : QString::fromLatin1(model.typeName());
    }
}

QString describeValue(const QVariant &value)
{
    // The quotes tell the text "5" from the number 5 in the warning.
    if (value.userType() == QMetaType::QString)
        return QLatin1Char('"') + value.toString().left(64) + QLatin1Char('"');
    if (value.userType() == Coordinate::typeId())
        return Coordinate::toString(value.value<Coordinate>());
    // A byte array would convert to a text too, but is described by its type name so that raw
    // bytes stay out of the message.
    if (value.canConvert<QString>() && value.userType() != QMetaType::QByteArray)
        return value.toString().left(64);
    return QStringLiteral("a %1").arg(QString::fromLatin1(value.typeName()));
}
} // namespace

Config::Config(QSettings *settings, const QString &directory, QObject *owner)
    : QObject(owner)
    , m_directory(directory)
    , m_settings(settings)
{
    // The first Config built this way becomes instance() and stays it until destroyed; later ones
    // leave it alone.
    if (!g_instance)
        g_instance = this;
}

// A child takes over its parent's directory and store and does not register as instance(). The
// parent is dereferenced here, so it must not be null.
Config::Config(Config *parent, QObject *owner)
    : QObject(owner)
    , m_parent(parent)
    , m_directory(parent->m_directory)
    , m_settings(parent->m_settings)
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

const Config *Config::root() const
{
    const Config *c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c;
}

// Tries the scoped store key, then the plain one, then the defaults: with scope "a/" the key
// "speed" is looked up as "a/speed" and then as "speed". A scoped value that does not convert
// leads straight to the default, without a look at the plain key.
QVariant Config::value(const QString &key, const QVariant &defaultValue) const
{
    const QVariant fromFiles = fileDefault(key);
    const QVariant fallback = fromFiles.isValid() ? fromFiles : root()->m_firstRunValues.value(key);
    if (m_settings) {
        QString storeKey = m_scope + key;
        QVariant stored;
        if (!m_scope.isEmpty())
            stored = m_settings->value(storeKey);
        if (!stored.isValid()) {
            storeKey = key;
            stored = m_settings->value(key);
        }
        if (stored.isValid()) {
            // What the first run wrote must not hide a default from a file: if the first run
            // stored 10 and a file now says 20, the result is 20. Once setValue() has stored 10
            // without a scope, the key is off the record and 10 wins.
            if (fromFiles.isValid() && storeKey == key && holdsFirstRunValue(key, stored))
                return fromFiles;
            // The caller's default fixes the type only if neither a file nor the first run
            // supplies one. With no valid default at all, asTypeOf() passes the stored value
            // through unchanged.
            const QVariant model = fallback.isValid() ? fallback : defaultValue;
            const QVariant typed = asTypeOf(stored, model);
            if (typed.isValid())
                return typed;
            warnRefused(storeKey, stored, model);
        }
    }
    return fallback.isValid() ? fallback : defaultValue;
}

// Leaves the store out, so it gives the default even while a stored value is in effect.
QVariant Config::defaultValue(const QString &key) const
{
    const QVariant fromFiles = fileDefault(key);
    return fromFiles.isValid() ? fromFiles : root()->m_firstRunValues.value(key);
}

QVariant Config::fileDefault(const QString &key) const
{
    // Overrides are searched along the whole chain before any plain default, so a parent's
    // override of 7 beats a child's default of 5. Within each pass the Config nearest to this one
    // wins, and an invalid entry is passed over.
    for (const Config *c = this; c; c = c->m_parent) {
        const auto it = c->m_overrides.constFind(key);
        if (it != c->m_overrides.constEnd() && it->isValid())
            return *it;
    }
    for (const Config *c = this; c; c = c->m_parent) {
        const auto it = c->m_defaults.constFind(key);
        if (it != c->m_defaults.constEnd() && it->isValid())
            return *it;
    }
    return QVariant();
}

void Config::warnRefused(const QString &storeKey, const QVariant &stored, const QVariant &model) const
{
    // value() can run many times for one key, so each Config warns once per store key until
    // setValue() writes that key again.
    if (m_refused.contains(storeKey))
        return;
    m_refused.insert(storeKey);
    const QString fallback = model.isValid() ? describeValue(model) : QStringLiteral("none");
    qWarning().noquote() << QStringLiteral(
                                "Setting \"%1\" holds %2, which is not %3; the default (%4) is used instead")
                                .arg(storeKey.left(200), describeValue(stored), describeType(model),
                                     fallback);
}

bool Config::holdsFirstRunValue(const QString &key, const QVariant &stored) const
{
    const Config *top = root();
    // Both conditions are needed: a value changed directly in the store differs from the first
    // run's and counts as set on purpose, although its key is still on the record.
    return top->m_firstRunKeys.contains(key) && top->m_firstRunValues.value(key) == stored;
}

void Config::forgetFirstRunValue(const QString &key)
{
    Config *top = this;
    while (top->m_parent)
        top = top->m_parent;
    // For a key that is not on the record removeAll() returns 0, which spares ordinary writes a
    // second write to the store.
    if (!top->m_firstRunKeys.removeAll(key) || !m_settings)
        return;
    m_settings->setValue(FirstRunKeysKey, top->m_firstRunKeys);
}

void Config::setFirstRunValues(const QVariantMap &values)
{
    // Lookups take these from root(), so they have an effect on value() only when set on the root
    // Config.
    m_firstRunValues = values;
    m_firstRunKeys.clear();
    if (!m_settings)
        return;
    const QVariant recorded = m_settings->value(FirstRunKeysKey);
    // A record in the store decides alone; stored values are compared with the first run's only
    // when there is none.
    if (recorded.isValid()) {
        m_firstRunKeys = recorded.toStringList();
        return;
    }
    // A store from before the record was kept: a value equal to the first run's is taken as
    // the first run's.
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (m_settings->value(it.key()) == it.value())
            m_firstRunKeys << it.key();
    }
}

void Config::writeFirstRunValues()
{
    for (auto it = m_firstRunValues.begin(); it != m_firstRunValues.end(); ++it)
        setValue(it.key(), it.value());
    // Has to follow the loop: setValue() takes each key it writes without a scope off the record,
    // so a list filled earlier would end up empty.
    m_firstRunKeys = m_firstRunValues.keys();
    if (m_settings)
        m_settings->setValue(FirstRunKeysKey, m_firstRunKeys);
}

void Config::setValue(const QString &key, const QVariant &value)
{
    // Read before the write, since it is the effective value: storing 5 where the default already
    // gave 5 writes the store but emits no signal.
    const QVariant old = this->value(key);
    if (m_settings)
        m_settings->setValue(m_scope + key, value);
    // A fresh write lifts the silence, so a bad value found under this key later is reported
    // again.
    m_refused.remove(m_scope + key);
    // Written by the operator (or on the operator's behalf): no longer the first run's.
    if (m_scope.isEmpty())
        forgetFirstRunValue(key);
    if (old != value)
        emit changed(key);
}

QStringList Config::keys() const
{
    // Covers only the entries this Config merged from files, not those of its parents, the
    // first-run values or the store.
    return m_defaults.keys();
}

// Of several merged files the last one wins for a key. The entries stay in memory and are not
// written to the store.
void Config::mergeFile(const QString &path)
{
    const QVariantMap entries = readFile(path);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

void Config::mergeOverrideFile(const QString &path)
{
    const QVariantMap entries = readFile(path);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // Entered among the defaults as well, because keys() lists only those.
        m_defaults.insert(it.key(), it.value());
        m_overrides.insert(it.key(), it.value());
    }
}

// Unlike the merges, this goes through setValue(): the entries land in the store, count as set on
// purpose and emit changed() where the effective value differs.
void Config::importFile(const QString &path)
{
    const QVariantMap entries = readFile(path);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        setValue(it.key(), it.value());
}

void Config::sync()
{
    if (m_settings)
        SettingsStore::sync(*m_settings);
}

// Works from the directory of instance(), whichever Config the caller holds. With directory
// "/etc/app", "a.xml" gives "/etc/app/a.xml" and an empty path gives the directory itself. Without
// a directory, relative paths start at the current one and an empty path stays empty.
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

// Every failure ends in an empty map, so the merging and importing callers simply change nothing.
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
        // A document that failed to parse, or whose top level is not an object, gives an empty map
        // here.
        return doc.toVariant().toMap();
    }
    qWarning() << "Unknown config file format";
    return {};
}

ResourceManager::ResourceManager(QObject *parent)
    : QObject(parent)
{
    if (!g_resources)
        g_resources = this;
}

ResourceManager::~ResourceManager()
{
    // Only the registered manager clears the pointer, so destroying a later one leaves instance()
    // intact.
    if (g_resources == this)
        g_resources = nullptr;
}

ResourceManager *ResourceManager::instance()
{
    return g_resources;
}

QDir ResourceManager::directory() const
{
    // An empty path asks for the configuration directory itself; the result is empty when there is
    // no Config or it has no directory.
    const QString dir = Config::resolvePath(QString());
    return dir.isEmpty() ? QDir::current() : QDir(dir);
}
