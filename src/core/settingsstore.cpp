#include "settingsstore.h"

#include "coordinate.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// Each value is an object {"type": name, "value": ...}; types without a plain JSON form go
// through QDataStream and base64.
QJsonValue encode(const QVariant &v)
{
    QJsonObject o;
    const int type = v.userType();
    switch (type) {
    case QMetaType::Bool:
        o[QStringLiteral("type")] = QStringLiteral("bool");
        o[QStringLiteral("value")] = v.toBool();
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
        o[QStringLiteral("type")] = QStringLiteral("int");
        o[QStringLiteral("value")] = v.toInt();
        break;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        o[QStringLiteral("type")] = QStringLiteral("longlong");
        o[QStringLiteral("value")] = QString::number(v.toLongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        o[QStringLiteral("type")] = QStringLiteral("double");
        o[QStringLiteral("value")] = v.toDouble();
        break;
    case QMetaType::QString:
        o[QStringLiteral("type")] = QStringLiteral("string");
        o[QStringLiteral("value")] = v.toString();
        break;
    case QMetaType::QStringList:
        o[QStringLiteral("type")] = QStringLiteral("stringlist");
        o[QStringLiteral("value")] = QJsonArray::fromStringList(v.toStringList());
        break;
    case QMetaType::QByteArray:
        o[QStringLiteral("type")] = QStringLiteral("bytes");
        o[QStringLiteral("value")] = QString::fromLatin1(v.toByteArray().toBase64());
        break;
    default:
        if (type == Coordinate::typeId()) {
            const Coordinate c = v.value<Coordinate>();
            o[QStringLiteral("type")] = QStringLiteral("coordinate");
            o[QStringLiteral("value")] = QJsonArray{c.x, c.y, c.z};
        } else {
            QByteArray bytes;
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << v;
            o[QStringLiteral("type")] = QStringLiteral("variant");
            o[QStringLiteral("value")] = QString::fromLatin1(bytes.toBase64());
        }
    }
    return o;
}

QVariant decode(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue v = o.value(QStringLiteral("value"));
    if (type == QLatin1String("bool"))
        return v.toBool();
    if (type == QLatin1String("int"))
        return v.toInt();
    if (type == QLatin1String("longlong"))
        return v.toString().toLongLong();
    if (type == QLatin1String("double"))
        return v.toDouble();
    if (type == QLatin1String("string"))
        return v.toString();
    if (type == QLatin1String("stringlist")) {
        QStringList list;
        for (const QJsonValue &item : v.toArray())
            list << item.toString();
        return list;
    }
    if (type == QLatin1String("bytes"))
        return QByteArray::fromBase64(v.toString().toLatin1());
    if (type == QLatin1String("coordinate")) {
        const QJsonArray a = v.toArray();
        if (a.size() != 3)
            return QVariant();
        return QVariant::fromValue(Coordinate(a[0].toDouble(), a[1].toDouble(), a[2].toDouble()));
    }
    if (type == QLatin1String("variant")) {
        QByteArray bytes = QByteArray::fromBase64(v.toString().toLatin1());
        QDataStream in(&bytes, QIODevice::ReadOnly);
        QVariant result;
        in >> result;
        return in.status() == QDataStream::Ok ? result : QVariant();
    }
    return QVariant();
}

bool readStore(QIODevice &device, QSettings::SettingsMap &map)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(device.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QVariant value = decode(it.value());
        if (value.isValid())
            map.insert(it.key(), value);
    }
    return true;
}

bool writeStore(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject root;
    for (auto it = map.begin(); it != map.end(); ++it)
        root.insert(it.key(), encode(it.value()));
    return device.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) >= 0;
}

} // namespace

QSettings::Format SettingsStore::format()
{
    static const QSettings::Format fmt = [] {
        Coordinate::registerType();
        const QSettings::Format f =
            QSettings::registerFormat(QStringLiteral("settings.json"), readStore, writeStore);
        return f;
    }();
    // Follow the XDG folder of this moment: tests point it at a temporary directory.
    QSettings::setPath(fmt, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    return fmt;
}

QSettings *SettingsStore::open(QObject *parent)
{
    return new QSettings(format(), QSettings::UserScope, QCoreApplication::organizationName(),
                         QCoreApplication::applicationName(), parent);
}

QString SettingsStore::filePath()
{
    QSettings s(format(), QSettings::UserScope, QCoreApplication::organizationName(),
                QCoreApplication::applicationName());
    return s.fileName();
}
