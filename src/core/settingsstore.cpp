#include "settingsstore.h"

#include "coordinate.h"
#include "filecheck.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <climits>
#include <cmath>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The longest text, byte array or list one entry may hold: a window state is a few kilobytes.
constexpr int MaxEntryItems = 1 << 20;

// Walks one QVariant as QDataStream (Qt 5.15 format) writes it, without building it, checking
// that every count fits in the bytes that are left: a list claiming 2^31-1 elements would make
// QDataStream reserve them all. Types whose form is not known here are refused.
class VariantStreamCheck
{
public:
    explicit VariantStreamCheck(const QByteArray &bytes)
        : m_data(bytes)
    {
    }
    bool variant(int level = 0)
    {
        quint32 type = 0;
        if (level > 64 || !number(&type, 4) || !skip(1)) // type id, null flag
            return false;
        switch (type) {
        case QMetaType::Bool:
        case QMetaType::Char:
            return skip(type == QMetaType::Bool ? 1 : 2);
        case QMetaType::Int:
        case QMetaType::UInt:
            return skip(4);
        case QMetaType::Float: // written as a double at the stream's default precision
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::QPoint:
        case QMetaType::QSize:
            return skip(8);
        case QMetaType::QPointF:
        case QMetaType::QSizeF:
        case QMetaType::QRect:
            return skip(16);
        case QMetaType::QRectF:
            return skip(32);
        case QMetaType::QString:
        case QMetaType::QByteArray:
            return block();
        case QMetaType::QStringList:
        case QMetaType::QVariantList:
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            quint32 count = 0;
            // Every element takes at least four bytes.
            if (!number(&count, 4) || count > quint32(m_data.size() - m_at) / 4)
                return false;
            for (quint32 i = 0; i < count; ++i) {
                const bool keyed = type == QMetaType::QVariantMap || type == QMetaType::QVariantHash;
                if (type == QMetaType::QStringList ? !block() : (keyed && !block()) || !variant(level + 1))
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }
    bool atEnd() const { return m_at == m_data.size(); }

private:
    bool number(quint32 *value, int size)
    {
        if (m_data.size() - m_at < size)
            return false;
        quint32 v = 0;
        for (int i = 0; i < size; ++i)
            v = (v << 8) | quint8(m_data[m_at + i]);
        m_at += size;
        *value = v;
        return true;
    }
    bool skip(int size)
    {
        if (m_data.size() - m_at < size)
            return false;
        m_at += size;
        return true;
    }
    // A length (0xffffffff for null) and that many bytes.
    bool block()
    {
        quint32 length = 0;
        if (!number(&length, 4))
            return false;
        return length == 0xffffffffu || (length <= quint32(m_data.size() - m_at) && skip(int(length)));
    }

    const QByteArray &m_data;
    int m_at = 0;
};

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
            // A type the reader does not know would be dropped at the next start.
            VariantStreamCheck check(bytes);
            if (!check.variant() || !check.atEnd())
                return QJsonValue(QJsonValue::Undefined);
            o[QStringLiteral("type")] = QStringLiteral("variant");
            o[QStringLiteral("value")] = QString::fromLatin1(bytes.toBase64());
        }
    }
    return o;
}

// The entry as its "type" says, or invalid when its value is not of that form (a store edited
// by hand: a height written "30000" under "double" must not read as 0).
QVariant decode(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    const QString type = o.value(QStringLiteral("type")).toString();
    const QJsonValue v = o.value(QStringLiteral("value"));
    if (type == QLatin1String("bool"))
        return v.isBool() ? QVariant(v.toBool()) : QVariant();
    if (type == QLatin1String("int")) {
        // Out of the int range (hand-edited): refused rather than read as 0.
        const double number = v.toDouble();
        if (!v.isDouble() || number != std::floor(number) || number < INT_MIN || number > INT_MAX)
            return QVariant();
        return int(number);
    }
    if (type == QLatin1String("longlong")) {
        bool ok = false;
        const qlonglong number = v.toString().toLongLong(&ok);
        return v.isString() && ok ? QVariant(number) : QVariant();
    }
    if (type == QLatin1String("double"))
        return v.isDouble() && std::isfinite(v.toDouble()) ? QVariant(v.toDouble()) : QVariant();
    if (type == QLatin1String("string"))
        return v.isString() ? QVariant(v.toString()) : QVariant();
    if (type == QLatin1String("stringlist")) {
        if (!v.isArray() || v.toArray().size() > MaxEntryItems)
            return QVariant();
        QStringList list;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isString())
                return QVariant();
            list << item.toString();
        }
        return list;
    }
    if (type == QLatin1String("bytes")) {
        const auto bytes =
            QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return v.isString() && bytes ? QVariant(*bytes) : QVariant();
    }
    if (type == QLatin1String("coordinate")) {
        const QJsonArray a = v.toArray();
        if (a.size() != 3 || !a[0].isDouble() || !a[1].isDouble() || !a[2].isDouble())
            return QVariant();
        return QVariant::fromValue(Coordinate(a[0].toDouble(), a[1].toDouble(), a[2].toDouble()));
    }
    if (type == QLatin1String("variant")) {
        QByteArray bytes = QByteArray::fromBase64(v.toString().toLatin1());
        VariantStreamCheck check(bytes);
        if (!check.variant() || !check.atEnd())
            return QVariant();
        QDataStream in(&bytes, QIODevice::ReadOnly);
        QVariant result;
        in >> result;
        return in.status() == QDataStream::Ok ? result : QVariant();
    }
    return QVariant();
}

// The reason the last write of the store was refused, so that a store refused on every write
// says so once, not at every change of a setting; and whether the latest write was refused.
QString g_lastRefusal;
bool g_writeRefused = false;

void reportNotWritten(const QString &reason)
{
    g_writeRefused = true;
    if (reason == g_lastRefusal)
        return;
    g_lastRefusal = reason;
    qWarning().noquote() << QStringLiteral("Settings store not written: %1").arg(reason);
}

bool readStore(QIODevice &device, QSettings::SettingsMap &map)
{
    // Read again while the program runs when the file has changed: by then it may be a link
    // (whose target is not ours to take settings from) or a device, or too large.
    if (const auto *file = qobject_cast<const QFileDevice *>(&device)) {
        if (!SettingsStore::refusal(file->fileName()).isEmpty())
            return false;
    }
    const QByteArray content = device.read(FileCheck::MaxConfigurationBytes + 1);
    if (content.size() > FileCheck::MaxConfigurationBytes)
        return false;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString text = it.value().toObject().value(QStringLiteral("value")).toString();
        const QVariant value = text.size() > MaxEntryItems ? QVariant() : decode(it.value());
        if (value.isValid())
            map.insert(it.key(), value);
        else
            qWarning().noquote() << QStringLiteral(
                                        "Settings store: entry \"%1\" is not readable or too large; ignored")
                                        .arg(it.key().left(200));
    }
    return true;
}

bool writeStore(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Written through QSaveFile: a new file replaces the old one when complete. A store that
    // has become a link or a device since start-up is not written through.
    if (const auto *file = qobject_cast<const QFileDevice *>(&device)) {
        const QString refusal = SettingsStore::refusal(file->fileName());
        if (!refusal.isEmpty()) {
            reportNotWritten(refusal);
            return false;
        }
    }
    QJsonObject root;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QJsonValue value = encode(it.value());
        const QJsonValue text = value.toObject().value(QStringLiteral("value"));
        if (value.isUndefined()) {
            qWarning().noquote() << QStringLiteral("Settings store: entry \"%1\" of type %2 cannot be stored")
                                        .arg(it.key().left(200), QString::fromLatin1(it.value().typeName()));
            continue;
        }
        if ((text.isString() && text.toString().size() > MaxEntryItems) ||
            (text.isArray() && text.toArray().size() > MaxEntryItems)) {
            qWarning().noquote() << QStringLiteral("Settings store: entry \"%1\" too large; not stored")
                                        .arg(it.key().left(200));
            continue;
        }
        root.insert(it.key(), value);
    }
    // The next start reads no more than the cap and sets a larger store aside with every
    // setting in it: the indented form when it fits, the compact one when only that fits,
    // else nothing (the file keeps what it held).
    const QJsonDocument doc(root);
    QByteArray bytes = doc.toJson(QJsonDocument::Indented);
    if (bytes.size() > FileCheck::MaxConfigurationBytes)
        bytes = doc.toJson(QJsonDocument::Compact);
    if (bytes.size() > FileCheck::MaxConfigurationBytes) {
        reportNotWritten(QStringLiteral("its %1 bytes would be more than the %2 bytes it may hold")
                             .arg(bytes.size())
                             .arg(FileCheck::MaxConfigurationBytes));
        return false;
    }
    if (device.write(bytes) != bytes.size())
        return false;
    g_lastRefusal.clear();
    g_writeRefused = false;
    return true;
}

// The store as the program uses it: every write (a queued update, a sync, the final flush)
// first checks the file as start-up did. Qt's own write reads the file again first when it
// has changed, and that open would block on a FIFO until a writer came, with the quit signal
// and everything else waiting behind it.
class GuardedSettings : public QSettings
{
public:
    GuardedSettings(const QString &path, QObject *parent)
        : QSettings(format(), QSettings::UserScope, QCoreApplication::organizationName(),
                    QCoreApplication::applicationName(), parent)
        , m_path(path)
    {
        setUpRetry();
    }
    GuardedSettings(const QString &path, QSettings::Format fmt, QObject *parent)
        : QSettings(path, fmt, parent)
        , m_path(path)
    {
        setUpRetry();
    }
    ~GuardedSettings() override;

    // False, with a warning, when the store was refused. The changes are kept and tried
    // again at the next write.
    bool guardedSync()
    {
        const QString refused = SettingsStore::refusal(m_path);
        if (!refused.isEmpty()) {
            reportNotWritten(refused);
            // QSettings asks for no further update while changes are pending: try again.
            m_retry->start();
            return false;
        }
        m_retry->stop();
        g_writeRefused = false;
        sync();
        return !g_writeRefused;
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return QSettings::event(event);
        guardedSync();
        return true;
    }

private:
    static QSettings::Format format() { return SettingsStore::format(); }
    void setUpRetry()
    {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        m_retry->setInterval(1000);
        connect(m_retry, &QTimer::timeout, this, [this] { guardedSync(); });
    }

    QString m_path;
    QTimer *m_retry = nullptr;
};

#ifdef Q_OS_UNIX
// Holds a FIFO open for writing while ~QSettings flushes, so that its open for reading
// returns at once; destroyed as a child, after that flush.
class FifoWriterEnd : public QObject
{
public:
    FifoWriterEnd(int fd, QObject *parent)
        : QObject(parent)
        , m_fd(fd)
    {
    }
    ~FifoWriterEnd() override { ::close(m_fd); }

private:
    int m_fd;
};
#endif

GuardedSettings::~GuardedSettings()
{
    if (guardedSync())
        return;
#ifdef Q_OS_UNIX
    // Refused: what is pending stays pending, and ~QSettings flushes it (writeStore then
    // refuses it again). Only a FIFO could make that flush block.
    const QByteArray name = QFile::encodeName(m_path);
    struct stat st;
    if (::stat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            new FifoWriterEnd(fd, this);
    }
#endif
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

namespace {
// Owns the scratch folder of a store that runs in place of a refused one; dies with the store,
// after the store's last write.
class ScratchStore : public QObject
{
public:
    using QObject::QObject;
    QTemporaryDir folder;
};
} // namespace

QString SettingsStore::refusal(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return QStringLiteral("%1 is a symbolic link").arg(path);
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1 is not a regular file").arg(path);
    return QString();
}

QSettings *SettingsStore::open(QObject *parent)
{
    const QString path = filePath();
    const QString refused = refusal(path);
    if (!refused.isEmpty()) {
        // Neither read (a FIFO would block start-up) nor written through: this run keeps its
        // settings in a scratch file that goes with it.
        qWarning().noquote() << QStringLiteral(
                                    "Settings store refused: %1; the settings of this run are not kept")
                                    .arg(refused);
        auto *scratch = new ScratchStore;
        const QString scratchPath = scratch->folder.filePath(QStringLiteral("settings.json"));
        auto *settings = new GuardedSettings(scratchPath, format(), parent);
        scratch->setParent(settings);
        return settings;
    }
    if (QFileInfo::exists(path))
        keepAsideIfUnreadable(path);
    return new GuardedSettings(path, parent);
}

bool SettingsStore::sync(QSettings &settings)
{
    if (auto *guarded = dynamic_cast<GuardedSettings *>(&settings))
        return guarded->guardedSync();
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString SettingsStore::keepAsideIfUnreadable(const QString &path)
{
    QByteArray content;
    QString error;
    if (FileCheck::readWholeFile(path, FileCheck::MaxConfigurationBytes, &content, &error)) {
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(content, &parse);
        if (parse.error == QJsonParseError::NoError && doc.isObject())
            return QString();
        error = parse.error != QJsonParseError::NoError ? parse.errorString()
                                                        : QStringLiteral("not a JSON object");
    }
    const QString backup = path + QStringLiteral(".unreadable-") +
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
    if (!QFile::rename(path, backup)) {
        qWarning().noquote() << QStringLiteral(
                                    "Settings store %1 is unreadable (%2) and could not be kept aside")
                                    .arg(path, error);
        return QString();
    }
    qWarning().noquote()
        << QStringLiteral("Settings store %1 is unreadable (%2); kept as %3, starting with fresh settings")
               .arg(path, error, backup);
    return backup;
}

QString SettingsStore::filePath()
{
    // Worked out as QSettings names a store of a registered format, without making one: a
    // QSettings reads its file when made, and the file may be a FIFO.
    format();
    QString organisation = QCoreApplication::organizationName();
    if (organisation.isEmpty())
        organisation = QStringLiteral("Unknown Organization");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/') +
           organisation + QLatin1Char('/') + QCoreApplication::applicationName() +
           QStringLiteral(".settings.json");
}
