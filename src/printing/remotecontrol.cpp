#include "remotecontrol.h"

#include "config.h"
#include "coordinate.h"
#include "dispenser.h"
#include "dispensercalibration.h"
#include "electronics.h"
#include "hardware.h"
#include "humiditysensor.h"
#include "pattern.h"
#include "position.h"
#include "progress.h"
#include "project.h"
#include "relaycontrol.h"
#include "remotemessagereader.h"
#include "remotesurfacefindercallback.h"
#include "remotewindow.h"
#include "robot.h"
#include "solutionroutines.h"
#include "surfacecalibration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cmath>
#include <exception>
#include <mutex>

namespace {

const char *const PeerProperty = "remotePeer";
const QString AddressKey = QStringLiteral("remoteAddress");

Robot *robot()
{
    Hardware *hardware = Hardware::instance();
    return hardware ? hardware->robot() : nullptr;
}

Electronics *electronics()
{
    Hardware *hardware = Hardware::instance();
    return hardware ? hardware->electronics() : nullptr;
}

Dispenser *dispenser()
{
    Electronics *board = electronics();
    return board ? board->dispenser() : nullptr;
}

// A sensor that never answered has no values to give.
HumiditySensor *humiditySensor()
{
    Hardware *hardware = Hardware::instance();
    HumiditySensor *sensor = hardware ? hardware->humiditySensor() : nullptr;
    return sensor && sensor->isConnected() ? sensor : nullptr;
}

// Command words must arrive as JSON strings.
bool isWord(const QVariant &value, const char *word)
{
    return value.userType() == QMetaType::QString && value.toString() == QLatin1String(word);
}

bool isList(const QVariant &value)
{
    return value.userType() == QMetaType::QVariantList;
}

bool isNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isFinite(const Coordinate &c)
{
    return c.isSet() && std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}

// The platen box as the robot's Z steps check it.
bool insidePlaten(const Robot *robot, const Coordinate &c)
{
    const BoundingBox box = robot->platenBounds();
    return !box.isEmpty() && box.containsXY(c) && c.z >= box.min.z && c.z <= box.max.z;
}

QJsonValue toJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull() || value.userType() == QMetaType::Nullptr)
        return QJsonValue();
    if (value.userType() == Coordinate::typeId())
        return Coordinate::toString(value.value<Coordinate>());
    switch (value.userType()) {
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            object.insert(it.key(), toJson(it.value()));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &element : value.toList())
            array.append(toJson(element));
        return array;
    }
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return value.toString();
    }
}

// A value as the peer wrote it, for the log.
QString jsonText(const QVariant &value)
{
    const QByteArray array = QJsonDocument(QJsonArray{toJson(value)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The text form of an answer: scalars as text, everything else as the empty text.
QString lineText(const QVariant &value)
{
    if (value.userType() == Coordinate::typeId())
        return Coordinate::toString(value.value<Coordinate>());
    if (value.userType() == QMetaType::QString || value.userType() == QMetaType::Bool || isNumber(value))
        return value.toString();
    return QString();
}

QHostAddress listenAddress(const Config *config)
{
    const QString text = config ? config->value(AddressKey).toString().trimmed() : QString();
    if (text.isEmpty() || text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    if (text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::Any);
    const QHostAddress address(text);
    if (address.isNull()) {
        qWarning().noquote() << QStringLiteral(
                                    "Remote server: \"%1\" is not an address; using the loopback address")
                                    .arg(text);
        return QHostAddress(QHostAddress::LocalHost);
    }
    return address;
}

const QString Busy = QStringLiteral("refused: the instrument is busy (a print or calibration is running)");
const QString RefusedKey = QStringLiteral("refused");

// How much of a message the log shows; the rest is only counted.
constexpr int LoggedPrefix = 80;

// A message for the log: a short prefix, with control bytes shown as "?", and the length when
// it was cut. A long message would otherwise cost the log view its layout time.
QString logText(const QByteArray &bytes)
{
    QByteArray prefix = bytes.left(LoggedPrefix);
    for (char &c : prefix) {
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') || c == 0x7f)
            c = '?';
    }
    QString text = QString::fromUtf8(prefix);
    if (bytes.size() > LoggedPrefix)
        text += QStringLiteral("... (%1 bytes)").arg(bytes.size());
    return text;
}

// The settings a client may change, each with the type it keeps and the values it may take.
// Everything else (the platen box, safe heights, home, offsets, plate geometry, the server's
// own address and port, the robot model, the window's preferences) stays the operator's.
struct ClientSetting
{
    const char *name;
    enum Type { Double, Int, Bool, Position } type;
    double minimum;
    double maximum;
    // The minimum itself is refused (velocities and accelerations must be positive).
    bool aboveMinimum;
};

constexpr double Huge = 1e9;
// The dispenser's drive as a remote client may set it or ask for it (Hz, V).
constexpr double MinFrequency = 200000;
constexpr double MaxFrequency = 600000;
constexpr double MaxVoltage = 20;
const ClientSetting ClientSettings[] = {
    {"dispensingDuration", ClientSetting::Double, 0, RemoteControl::MaxDuration, false},
    {"dispensingFrequency", ClientSetting::Double, MinFrequency, MaxFrequency, false},
    {"dispensingVoltage", ClientSetting::Double, 0, MaxVoltage, false},
    {"largeStepSize", ClientSetting::Position, 0, Huge, false},
    {"manualAcceleration", ClientSetting::Position, 0, Huge, true},
    {"manualVelocity", ClientSetting::Position, 0, Huge, true},
    {"printingAcceleration", ClientSetting::Position, 0, Huge, true},
    {"printingVelocity", ClientSetting::Position, 0, Huge, true},
    {"smallStepSize", ClientSetting::Position, 0, Huge, false},
    {"sprayingDuration", ClientSetting::Double, 0, RemoteControl::MaxDuration, false},
    {"sprayingFrequency", ClientSetting::Double, MinFrequency, MaxFrequency, false},
    {"sprayingVoltage", ClientSetting::Double, 0, MaxVoltage, false},
    {"surfaceFindingAcceleration", ClientSetting::Position, 0, Huge, true},
    {"surfaceFindingMaxErrors", ClientSetting::Int, 1, 1000000, false},
    {"surfaceFindingRetryAttempts", ClientSetting::Int, 0, 100, false},
    {"surfaceFindingVelocity", ClientSetting::Position, 0, Huge, true},
    {"useSlowSurfaceApproach", ClientSetting::Bool, 0, 0, false},
};

const ClientSetting *clientSetting(const QString &name)
{
    for (const ClientSetting &setting : ClientSettings) {
        if (name == QLatin1String(setting.name))
            return &setting;
    }
    return nullptr;
}

bool inRange(const ClientSetting &setting, double value)
{
    if (!std::isfinite(value) || value > setting.maximum)
        return false;
    return setting.aboveMinimum ? value > setting.minimum : value >= setting.minimum;
}

QString rangeText(const ClientSetting &setting)
{
    const QString low = setting.aboveMinimum ? QStringLiteral("above %1").arg(setting.minimum)
                                             : QStringLiteral("from %1").arg(setting.minimum);
    return setting.type == ClientSetting::Position
               ? QStringLiteral("a position text with every component %1 up to %2")
                     .arg(low)
                     .arg(setting.maximum)
               : QStringLiteral("a number %1 up to %2").arg(low).arg(setting.maximum);
}

// A number as a JSON number or a text holding one; false for anything else.
bool numberOf(const QVariant &value, double *number)
{
    bool ok = isNumber(value);
    if (ok)
        *number = value.toDouble();
    else if (value.userType() == QMetaType::QString)
        *number = value.toString().trimmed().toDouble(&ok);
    return ok;
}

// The value in the setting's own type, or invalid when it does not convert or is out of range.
QVariant convertSetting(const ClientSetting &setting, const QVariant &value)
{
    double number = 0;
    switch (setting.type) {
    case ClientSetting::Bool:
        return value.userType() == QMetaType::Bool ? value : QVariant();
    case ClientSetting::Double:
        return numberOf(value, &number) && inRange(setting, number) ? QVariant(number) : QVariant();
    case ClientSetting::Int:
        if (!numberOf(value, &number) || !inRange(setting, number) || number != std::trunc(number))
            return QVariant();
        return QVariant(int(number));
    case ClientSetting::Position: {
        if (value.userType() != QMetaType::QString)
            return QVariant();
        const Coordinate c = Coordinate::fromString(value.toString());
        if (!c.isSet() || !inRange(setting, c.x) || !inRange(setting, c.y) || !inRange(setting, c.z))
            return QVariant();
        return c.toVariant();
    }
    }
    return QVariant();
}

// The Coordinate texts this server writes: the canonical "(x,y,z)" or "(x,y)", and the
// "x,y,z" of a "pos" answer.
Coordinate targetFromText(const QString &text)
{
    if (text.startsWith(QLatin1Char('(')))
        return Coordinate::fromString(text);
    if (text.split(QLatin1Char(',')).size() != 3)
        return Coordinate();
    return Coordinate::fromString(QLatin1Char('(') + text + QLatin1Char(')'));
}

// The Progress of a remote burst or dwell: it lets the program run on (other connections, the
// window's timers; user input waits) so that a "stop" from another connection can end it.
class RemoteProgress : public Progress
{
public:
    bool cancelled() override
    {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        return m_cancelled;
    }
    bool paused() override { return false; }
    bool setProgress(int, int) override { return !cancelled(); }
    void setText(const QString &text) override { m_text = text; }
    QString text() override { return m_text; }
    void cancel() { m_cancelled = true; }
    bool wasCancelled() const { return m_cancelled; }

private:
    bool m_cancelled = false;
    QString m_text;
};

// Keeps the warnings logged while a print runs, for the reason of a failed one. Every message
// still goes on to the handler that was installed before.
class WarningRecorder
{
public:
    WarningRecorder()
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        s_current = this;
        s_previous = qInstallMessageHandler(&WarningRecorder::handle);
    }
    ~WarningRecorder()
    {
        qInstallMessageHandler(s_previous);
        const std::lock_guard<std::mutex> lock(s_mutex);
        s_current = nullptr;
    }
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    // What the print's own messages say went wrong.
    QString reason() const
    {
        const std::lock_guard<std::mutex> lock(s_mutex);
        for (const char *prefix : {"PRINT FAILED: ", "Cannot print: ", "Print stopped: "}) {
            for (const QString &warning : m_warnings) {
                if (warning.startsWith(QLatin1String(prefix)))
                    return warning.mid(int(qstrlen(prefix)));
            }
        }
        return m_warnings.isEmpty() ? QStringLiteral("the print did not finish") : m_warnings.last();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler previous = nullptr;
        {
            const std::lock_guard<std::mutex> lock(s_mutex);
            previous = s_previous;
            // The server's own lines (other connections served meanwhile) are not the print's.
            if (s_current && (type == QtWarningMsg || type == QtCriticalMsg) &&
                !message.startsWith(QLatin1String("Remote ")))
                s_current->m_warnings.append(message);
        }
        if (previous)
            previous(type, context, message);
    }

    static std::mutex s_mutex;
    static WarningRecorder *s_current;
    static QtMessageHandler s_previous;
    QStringList m_warnings;
};
std::mutex WarningRecorder::s_mutex;
WarningRecorder *WarningRecorder::s_current = nullptr;
QtMessageHandler WarningRecorder::s_previous = nullptr;

// Counts the dispatchers on the stack, also when a command throws.
class DepthGuard
{
public:
    explicit DepthGuard(int &depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~DepthGuard() { --m_depth; }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;

private:
    int &m_depth;
};

} // namespace

// The per-connection state: the bytes of unfinished messages and the three time limits. The
// timers are children of the socket and go with it.
struct RemoteConnection
{
    RemoteMessageReader reader;
    // Since the last bytes came in or the last reply went out; the idle timer is not restarted
    // for every message (timers cost more than messages do), it looks here when it fires.
    QElapsedTimer activity;
    QTimer *idle = nullptr;
    QTimer *stalled = nullptr;
    QTimer *unfinishedLine = nullptr;
};

RemoteControl::RemoteControl(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    m_server->setMaxPendingConnections(1);
    connect(m_server, &QTcpServer::newConnection, this, &RemoteControl::onNewConnection);

    const Config *config = Config::instance();
    const int port = config ? config->value(QStringLiteral("remotePort")).toInt() : 0;
    qInfo() << "Initializing remote server on port" << port;
    if (port < 0 || port > 65535) {
        qWarning().noquote() << QStringLiteral("Unable to init remote server: %1 is not a port").arg(port);
        return;
    }
    const QHostAddress address = listenAddress(config);
    if (!m_server->listen(address, quint16(port))) {
        qWarning().noquote() << "Unable to init remote server: " + m_server->errorString();
        return;
    }
    qInfo().noquote() << QStringLiteral("Remote server listening on %1 port %2 (at most %3 connections)")
                             .arg(address.toString())
                             .arg(m_server->serverPort())
                             .arg(MaxConnections);
}

RemoteControl::~RemoteControl()
{
    const QList<QTcpSocket *> clients = m_clients;
    m_clients.clear();
    for (QTcpSocket *socket : clients) {
        // Closing announces the disconnection; nobody is left to hear it.
        disconnect(socket, nullptr, this, nullptr);
        socket->close();
        socket->deleteLater();
    }
    qDeleteAll(m_connections);
    m_connections.clear();
}

RemoteWindow *RemoteControl::mainWindow()
{
    return RemoteWindow::instance();
}

bool RemoteControl::isListening() const
{
    return m_server->isListening();
}

quint16 RemoteControl::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

bool RemoteControl::isBusy() const
{
    if (m_depth > 1)
        return true;
    RemoteWindow *window = mainWindow();
    return window && window->isBusy();
}

bool RemoteControl::cancelRunning()
{
    bool cancelled = false;
    for (Progress *progress : qAsConst(m_running)) {
        static_cast<RemoteProgress *>(progress)->cancel();
        cancelled = true;
    }
    if (RemoteWindow *window = mainWindow())
        cancelled = window->cancelLongOperation() || cancelled;
    return cancelled;
}

void RemoteControl::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // The reader takes the bytes as they come; Qt holds no more than a message's worth.
        socket->setReadBufferSize(MaxMessageSize);
        // The peer address is gone once the socket disconnects; keep its text for the log.
        const QString peer = socket->peerAddress().toString();
        socket->setProperty(PeerProperty, peer);
        qInfo().noquote() << "Remote connection from " + peer;
        auto *connection = new RemoteConnection;
        for (QTimer **timer : {&connection->idle, &connection->stalled, &connection->unfinishedLine}) {
            *timer = new QTimer(socket);
            (*timer)->setSingleShot(true);
        }
        connect(connection->idle, &QTimer::timeout, this, [this, socket] {
            RemoteConnection *connection = m_connections.value(socket);
            if (!connection)
                return;
            const qint64 quiet = connection->activity.elapsed();
            // A client waiting for a long command's reply is not idle.
            if (m_serving.contains(socket) || quiet < m_limits.idleMs)
                connection->idle->start(m_serving.contains(socket) ? m_limits.idleMs
                                                                   : int(m_limits.idleMs - quiet));
            else
                closeConnection(socket, QStringLiteral("idle for %1 s").arg(m_limits.idleMs / 1000.0));
        });
        connect(connection->stalled, &QTimer::timeout, this, [this, socket] {
            if (m_serving.contains(socket))
                return;
            closeConnection(
                socket,
                QStringLiteral("message unfinished after %1 s").arg(m_limits.stalledMessageMs / 1000.0));
        });
        connect(connection->unfinishedLine, &QTimer::timeout, this, [this, socket] {
            RemoteConnection *connection = m_connections.value(socket);
            if (!connection || m_serving.contains(socket))
                return;
            RemoteMessageReader::Message message;
            if (connection->reader.takeUnfinishedLine(&message)) {
                connection->stalled->stop();
                if (!reply(socket, message.bytes, false))
                    return;
            }
            serve(socket);
        });
        connection->activity.start();
        m_connections.insert(socket, connection);
        connect(socket, &QObject::destroyed, this, [this, socket] { delete m_connections.take(socket); });
        connect(socket, &QTcpSocket::disconnected, this, &RemoteControl::onDisconnected);
        connect(socket, &QTcpSocket::readyRead, this, &RemoteControl::onReadyRead);
        m_clients.append(socket);
        rearmTimers(socket);
    }
    // A client beyond the cap waits in the system's queue; the server does not spin on it.
    if (m_clients.size() >= MaxConnections && !m_acceptingPaused) {
        m_acceptingPaused = true;
        m_server->pauseAccepting();
        qWarning().noquote() << QStringLiteral("Remote server: %1 connections open; no more are accepted "
                                               "until one closes")
                                    .arg(m_clients.size());
    }
}

void RemoteControl::onDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    qInfo().noquote() << "Remote client disconnected: " + socket->property(PeerProperty).toString();
    m_clients.removeAll(socket);
    if (RemoteConnection *connection = m_connections.value(socket)) {
        connection->idle->stop();
        connection->stalled->stop();
        connection->unfinishedLine->stop();
    }
    // A socket whose message is still being executed (a print processing events) is on the
    // stack below us: it goes once its handler has returned.
    if (m_serving.contains(socket))
        m_gone.insert(socket);
    else
        socket->deleteLater();
    if (m_acceptingPaused && m_clients.size() < MaxConnections) {
        m_acceptingPaused = false;
        m_server->resumeAccepting();
    }
}

void RemoteControl::onReadyRead()
{
    if (auto *socket = qobject_cast<QTcpSocket *>(sender()))
        serve(socket);
}

void RemoteControl::serve(QTcpSocket *socket)
{
    // A connection whose message runs (a print processing events) is read on once it returns.
    if (m_serving.contains(socket) || !m_connections.contains(socket))
        return;
    QPointer<QTcpSocket> guard(socket);
    while (true) {
        RemoteConnection *connection = m_connections.value(socket);
        if (!connection)
            return;
        const QByteArray bytes = socket->readAll();
        if (!bytes.isEmpty())
            connection->activity.restart();
        connection->reader.append(bytes);
        RemoteMessageReader::Message message;
        const bool complete = connection->reader.next(&message);
        if (connection->reader.overflowed()) {
            qWarning().noquote() << QStringLiteral(
                                        "Remote message of more than %1 bytes refused; connection closed")
                                        .arg(MaxMessageSize);
            closeConnection(socket, QString());
            return;
        }
        if (!complete)
            break;
        // The limit for an unfinished message counts from its first byte.
        if (connection->stalled->isActive())
            connection->stalled->stop();
        if (!reply(socket, message.bytes, message.form == RemoteMessageReader::Json) || !guard)
            return;
    }
    rearmTimers(socket);
}

bool RemoteControl::reply(QTcpSocket *socket, const QByteArray &message, bool json)
{
    qInfo().noquote() << "Remote message: " + logText(message);
    QPointer<QTcpSocket> guard(socket);
    m_serving.insert(socket);
    const QByteArray bytes = answer(message, json);
    m_serving.remove(socket);
    if (!guard)
        return false;
    if (m_gone.remove(socket)) {
        socket->deleteLater();
        return false;
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    socket->write(bytes);
    if (RemoteConnection *connection = m_connections.value(socket))
        connection->activity.restart();
    // A peer that sends and never reads would make the server hold its replies without end.
    if (socket->bytesToWrite() > MaxUnreadReplies) {
        closeConnection(socket, QStringLiteral("more than %1 bytes of replies unread").arg(MaxUnreadReplies));
        return false;
    }
    return true;
}

void RemoteControl::rearmTimers(QTcpSocket *socket)
{
    RemoteConnection *connection = m_connections.value(socket);
    if (!connection || m_serving.contains(socket) || socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!connection->idle->isActive())
        connection->idle->start(m_limits.idleMs);
    if (connection->reader.hasPartial()) {
        if (!connection->stalled->isActive())
            connection->stalled->start(m_limits.stalledMessageMs);
        if (connection->reader.isPartialText())
            connection->unfinishedLine->start(m_limits.unfinishedLineMs);
        else
            connection->unfinishedLine->stop();
    } else {
        if (connection->stalled->isActive())
            connection->stalled->stop();
        if (connection->unfinishedLine->isActive())
            connection->unfinishedLine->stop();
    }
}

void RemoteControl::closeConnection(QTcpSocket *socket, const QString &why)
{
    if (!why.isEmpty())
        qInfo().noquote() << QStringLiteral("Remote client %1 closed: %2")
                                 .arg(socket->property(PeerProperty).toString(), why);
    socket->abort();
}

QByteArray RemoteControl::answer(const QByteArray &message, bool json)
{
    if (json) {
        QString refusal;
        QJsonDocument document;
        if (RemoteMessageReader::hasDuplicateKeys(message)) {
            refusal = QStringLiteral("a key appears twice in one object");
        } else {
            QJsonParseError error;
            document = QJsonDocument::fromJson(message, &error);
            if (!document.isObject())
                refusal = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
        }
        QVariant result;
        if (refusal.isEmpty()) {
            result = execute(document.object().toVariantMap());
        } else {
            const QString text = QStringLiteral("not a JSON object: ") + refusal;
            qWarning().noquote() << "Remote message is " + text;
            result = QVariantMap{{QStringLiteral("error"), text}};
        }
        return QJsonDocument(toJson(result).toObject()).toJson(QJsonDocument::Indented);
    }
    const QString line = QString::fromUtf8(message).trimmed().toLower();
    return executeLine(line).toUtf8() + '\n';
}

QVariant RemoteControl::execute(const QVariant &message)
{
    QVariantMap result;
    if (message.userType() != QMetaType::QVariantMap)
        return result;
    const DepthGuard depth(m_depth);
    // QVariantMap keeps its keys sorted by their text, which is the order the commands run in.
    const QVariantMap map = message.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key() == QLatin1String("query") && isList(it.value())) {
            // An array query answers the whole message; the keys after it are not carried out.
            const QVariant refused = result.value(RefusedKey);
            result = query(it.value()).toMap();
            if (refused.isValid())
                result.insert(RefusedKey, refused);
            break;
        }
        runCommand(it.key(), it.value(), map, &result);
    }
    return result;
}

void RemoteControl::runCommand(const QString &key, const QVariant &value, const QVariantMap &message,
                               QVariantMap *result)
{
    static const QStringList commands = {QStringLiteral("close"), QStringLiteral("dispenser"),
                                         QStringLiteral("find"),  QStringLiteral("go"),
                                         QStringLiteral("mode"),  QStringLiteral("open"),
                                         QStringLiteral("print"), QStringLiteral("query"),
                                         QStringLiteral("set"),   QStringLiteral("stop")};
    if (!commands.contains(key))
        return;
    const auto refuse = [&](const QVariant &why) {
        QVariantMap refused = result->value(RefusedKey).toMap();
        refused.insert(key, why);
        result->insert(RefusedKey, refused);
    };
    // Queries only read, and a stop must always get through; everything else would move the
    // stage, run the dispenser or change what a running operation works on.
    if (key != QLatin1String("query") && key != QLatin1String("stop") && isBusy()) {
        qWarning().noquote()
            << QStringLiteral("Remote command \"%1\" refused: another operation is running").arg(key);
        refuse(Busy);
        return;
    }

    try {
        if (key == QLatin1String("close")) {
            Project *project = Project::instance();
            if (project && project->selectedPattern())
                project->removePattern(project->selectedPattern());
        } else if (key == QLatin1String("dispenser")) {
            const QString outcome = dispenserCommand(value, message);
            if (outcome.startsWith(QLatin1String("refused")))
                refuse(outcome);
            else if (!outcome.isEmpty())
                result->insert(key, outcome);
        } else if (key == QLatin1String("find")) {
            Robot *stage = robot();
            if (stage && isWord(value, "surface")) {
                RemoteSurfaceFinderCallback callback;
                stage->findSurface(electronics(), nullptr, &callback);
            }
        } else if (key == QLatin1String("go")) {
            const QString outcome = go(value, message);
            if (!outcome.isEmpty())
                refuse(outcome);
        } else if (key == QLatin1String("mode")) {
            Robot *stage = robot();
            if (!stage)
                return;
            if (isWord(value, "manual"))
                stage->setMotionMode(Robot::ManualMode);
            else if (isWord(value, "print"))
                stage->setMotionMode(Robot::PrintingMode);
            else if (isWord(value, "surface_finding"))
                stage->setMotionMode(Robot::SurfaceFindingMode);
        } else if (key == QLatin1String("open")) {
            const QString path = value.toString();
            qInfo().noquote() << "LOADING PATTERN: " + path;
            Project *project = Project::instance();
            if (!project || path.isEmpty())
                return;
            auto *pattern = new Pattern;
            pattern->load(path);
            if (pattern->layers().isEmpty()) {
                // The loader's refusal (not a regular file, too large, nested too deep) goes back
                // to the client, which otherwise cannot tell it from success.
                const QString reason = pattern->loadError().isEmpty()
                                           ? QStringLiteral("%1 holds no pattern layers").arg(path)
                                           : pattern->loadError();
                result->insert(QStringLiteral("open"), QStringLiteral("refused: %1").arg(reason));
                delete pattern;
                return;
            }
            // The base class's setProperty: the pattern's own would load the file a second time.
            pattern->PropertyObject::setProperty(QStringLiteral("path"), path);
            project->addPattern(pattern);
            project->selectPattern(pattern);
        } else if (key == QLatin1String("print")) {
            RemoteWindow *window = mainWindow();
            if (!window) {
                result->insert(key, QStringLiteral("failed: no main window"));
                return;
            }
            QString reason;
            {
                const WarningRecorder warnings;
                window->print(false, false);
                reason = warnings.reason();
            }
            switch (window->lastPrintOutcome()) {
            case RemoteWindow::PrintFinished:
                result->insert(key, QStringLiteral("finished"));
                break;
            case RemoteWindow::PrintCancelled:
                result->insert(key, QStringLiteral("cancelled"));
                break;
            case RemoteWindow::PrintPaused:
                result->insert(key, QStringLiteral("paused"));
                break;
            case RemoteWindow::PrintFailed:
                result->insert(key, QStringLiteral("failed: ") + reason);
                break;
            }
        } else if (key == QLatin1String("query")) {
            result->insert(value.toString(), query(value));
        } else if (key == QLatin1String("set")) {
            if (value.userType() != QMetaType::QVariantMap) {
                refuse(QStringLiteral("refused: an object of settings expected"));
                return;
            }
            const QVariantMap settings = value.toMap();
            QVariantMap refused;
            for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
                const QString why = setSetting(it.key(), it.value());
                if (!why.isEmpty())
                    refused.insert(it.key(), why);
            }
            if (!refused.isEmpty())
                refuse(refused);
        } else if (key == QLatin1String("stop")) {
            // A running operation ends by its own cancel path, which stops the motors and lifts
            // the head; stopping the motors under it would let it take its next step from where
            // the head happened to halt.
            if (cancelRunning())
                result->insert(key, QStringLiteral("cancelled the running operation"));
            else if (Robot *stage = robot())
                stage->cancelMoves();
        }
    } catch (Robot::Exception) {
        // A Z step of the surface search would have left the platen; the search is over and the
        // server goes on with the message.
        qWarning().noquote()
            << QStringLiteral("Remote command \"%1\" stopped: the head would leave the platen").arg(key);
        refuse(QStringLiteral("stopped: the head would leave the platen"));
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Remote command \"%1\" failed: %2")
                                    .arg(key, QString::fromLocal8Bit(error.what()));
        refuse(QStringLiteral("failed: ") + QString::fromLocal8Bit(error.what()));
    }
}

QVariant RemoteControl::query(const QVariant &name)
{
    return query(name, 0);
}

QVariant RemoteControl::query(const QVariant &name, int depth)
{
    if (isList(name)) {
        // The indented reply grows with the square of the nesting: a short message must not
        // make a reply of megabytes.
        if (depth >= MaxQueryDepth) {
            qWarning().noquote() << QStringLiteral("Remote query nested deeper than %1 arrays: not answered")
                                        .arg(MaxQueryDepth);
            return QVariant();
        }
        QVariantMap answer;
        for (const QVariant &element : name.toList())
            answer.insert(isList(element) ? QString() : element.toString(), query(element, depth + 1));
        return answer;
    }

    const QString key = name.toString();
    Robot *stage = robot();
    if (key == QLatin1String("pos") || key == QLatin1String("position")) {
        if (!stage)
            return QVariant();
        return Coordinate::axisText(stage->readPosition(), AxisAll);
    }
    if (key == QLatin1String("limits")) {
        if (!stage)
            return QVariant();
        const BoundingBox box = stage->platenBounds();
        // Without configured corners there are no limits to give.
        if (box.isEmpty())
            return QVariant();
        QVariantMap limits;
        limits.insert(QStringLiteral("max"), Coordinate::axisText(box.max, AxisAll));
        limits.insert(QStringLiteral("min"), Coordinate::axisText(box.min, AxisAll));
        return limits;
    }
    if (key == QLatin1String("humidity")) {
        HumiditySensor *sensor = humiditySensor();
        return sensor ? QVariant(QString::number(sensor->humidity(), 'g', 6)) : QVariant();
    }
    if (key == QLatin1String("temperature")) {
        HumiditySensor *sensor = humiditySensor();
        return sensor ? QVariant(QString::number(sensor->temperature(), 'g', 6)) : QVariant();
    }
    if (key == QLatin1String("hardware")) {
        Hardware *hardware = Hardware::instance();
        Electronics *board = electronics();
        RelayControl *relay = hardware ? hardware->relay() : nullptr;
        QVariantMap answer;
        answer.insert(QStringLiteral("electronics"), board ? board->version() : QString());
        answer.insert(QStringLiteral("humidity_sensor"), humiditySensor() != nullptr);
        answer.insert(QStringLiteral("relay"), relay != nullptr && relay->isConnected());
        answer.insert(QStringLiteral("robot"), stage ? stage->objectName() : QString());
        return answer;
    }
    if (key == QLatin1String("positions")) {
        QVariantList answer;
        if (Project *project = Project::instance()) {
            for (const Position *position : project->positions()) {
                QVariantMap entry;
                entry.insert(QStringLiteral("coordinate"),
                             Coordinate::axisText(position->coordinate(), AxisAll));
                entry.insert(QStringLiteral("name"), position->name());
                answer.append(entry);
            }
        }
        return answer;
    }

    // No setting has the empty name (the text form's "query  pos" asks for it).
    if (key.isEmpty())
        return QVariant();
    QVariant value;
    if (stage)
        value = stage->property(key, QVariant());
    if (!value.isValid()) {
        if (Dispenser *device = dispenser())
            value = device->property(key, QVariant());
    }
    if (value.userType() == Coordinate::typeId())
        return Coordinate::toString(value.value<Coordinate>());
    return value;
}

QString RemoteControl::executeLine(const QString &line)
{
    const QStringList parts = line.split(QLatin1Char(' '));
    if (parts.size() >= 2 && parts.at(0) == QLatin1String("query"))
        return lineText(query(parts.at(1)));
    return QString();
}

QString RemoteControl::go(const QVariant &target, const QVariantMap &message)
{
    Robot *stage = robot();
    if (!stage)
        return QString();
    for (const char *option : {"direct", "wait"}) {
        const QVariant value = message.value(QLatin1String(option));
        if (value.isValid() && value.userType() != QMetaType::Bool)
            return QStringLiteral("refused: \"%1\" must be true or false").arg(QLatin1String(option));
    }
    const bool direct = message.value(QStringLiteral("direct"), false).toBool();
    const bool wait = message.value(QStringLiteral("wait"), false).toBool();

    QString outcome;
    if (isWord(target, "home")) {
        stage->goTo(stage->homePosition(), false);
    } else if (isWord(target, "safe_height")) {
        stage->goToSafeHeight();
    } else if (isWord(target, "surface")) {
        SurfaceCalibration *calibration = SurfaceCalibration::instance();
        Coordinate centre = calibration ? calibration->center() : Coordinate();
        if (centre.isSet()) {
            centre.z = stage->safePickupHeight();
            stage->goTo(centre, direct);
        }
    } else if (target.userType() != QMetaType::QString) {
        outcome = QStringLiteral("refused: a target text expected");
    } else {
        const QString text = target.toString();
        const Coordinate point = targetFromText(text);
        if (!point.isSet()) {
            outcome = QStringLiteral("refused: not a target");
        } else if (!isFinite(point) || !insidePlaten(stage, point)) {
            // The peer's own numbers: finite, and inside the platen box that bounds every Z step.
            qWarning().noquote() << QStringLiteral("Remote go refused: %1 is not a target inside the platen")
                                        .arg(text.left(LoggedPrefix));
            outcome = QStringLiteral("refused: not a target inside the platen");
        } else {
            stage->goTo(point, direct);
        }
    }

    if (wait)
        stage->waitForAxesStopped(AxisAll, nullptr);
    return outcome;
}

QString RemoteControl::setSetting(const QString &name, const QVariant &value)
{
    const ClientSetting *setting = clientSetting(name);
    if (!setting) {
        // The safety limits, where the server listens and what the window keeps are the
        // operator's to change at this computer, not a peer's.
        Robot *stage = robot();
        Dispenser *device = dispenser();
        if ((stage && stage->property(name, QVariant()).isValid()) ||
            (device && device->property(name, QVariant()).isValid()) || name == AddressKey) {
            qWarning().noquote() << QStringLiteral("Remote setting refused: \"%1\" cannot be set remotely")
                                        .arg(name.left(LoggedPrefix));
            return QStringLiteral("refused: cannot be set remotely");
        }
        qInfo().noquote() << "UNKNOWN SETTING: " + name.left(LoggedPrefix);
        return QString();
    }
    // The dispenser's settings have their defaults in the dispenser, not in the store.
    PropertyObject *owner = nullptr;
    if (name.startsWith(QLatin1String("dispensing")) || name.startsWith(QLatin1String("spraying")))
        owner = dispenser();
    else
        owner = robot();
    if (!owner) {
        qInfo().noquote() << "UNKNOWN SETTING: " + name;
        return QString();
    }
    const QVariant stored = convertSetting(*setting, value);
    if (!stored.isValid()) {
        qWarning().noquote() << QStringLiteral("Remote setting refused: %1 cannot hold %2")
                                    .arg(name, jsonText(value).left(LoggedPrefix));
        return QStringLiteral("refused: %1 expected").arg(rangeText(*setting));
    }
    owner->setProperty(name, stored);
    return QString();
}

QString RemoteControl::dispenserCommand(const QVariant &command, const QVariantMap &message)
{
    Dispenser *device = dispenser();
    if (!device)
        return QString();
    if (isWord(command, "calibrate")) {
        // Over the main window when there is one; else the program's own presentation (or the
        // headless procedure).
        if (RemoteWindow *window = mainWindow())
            window->calibrateDispenser(device);
        else
            DispenserCalibration::present(device, nullptr);
        return QString();
    }
    const bool known = isWord(command, "load") || isWord(command, "unload") || isWord(command, "dispense") ||
                       isWord(command, "spray");
    if (!known)
        return QStringLiteral(
            "refused: \"calibrate\", \"load\", \"unload\", \"dispense\" or \"spray\" expected");

    // 0 (or absent) takes the dispenser's own value; the ranges are those "set" allows.
    const struct
    {
        const char *name;
        double maximum;
    } options[] = {{"duration", MaxDuration}, {"frequency", MaxFrequency}, {"voltage", MaxVoltage}};
    double values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QVariant value = message.value(QLatin1String(options[i].name));
        if (!value.isValid())
            continue;
        values[i] = value.toDouble();
        if (!isNumber(value) || !std::isfinite(values[i]) || values[i] < 0 ||
            values[i] > options[i].maximum) {
            const QString why = QStringLiteral("refused: \"%1\" must be a number from 0 to %2")
                                    .arg(QLatin1String(options[i].name))
                                    .arg(options[i].maximum);
            qWarning().noquote() << QStringLiteral("Remote dispenser command ") + why;
            return why;
        }
    }
    double duration = values[0];
    double frequency = values[1];
    double voltage = values[2];

    Electronics *board = device->electronics();
    RemoteProgress progress;
    m_running.append(&progress);
    clearSolutionRoutineError();
    bool done = true;
    if (isWord(command, "load")) {
        // The tip dwells where it is and draws solution in.
        if (duration > 0)
            done = waitSeconds(duration, &progress);
    } else if (isWord(command, "unload")) {
        if (duration > 0)
            done = sprayEmpty(duration, &progress);
    } else if (isWord(command, "dispense")) {
        if (duration == 0)
            duration = device->dispensingDuration();
        if (frequency == 0)
            frequency = device->dispensingFrequency();
        if (voltage == 0)
            voltage = device->dispensingVoltage();
        // A value stored at this computer may lie beyond the bound.
        duration = std::min(duration, MaxDuration);
        if (board)
            done = board->dispense(duration, frequency, voltage, &progress);
    } else if (isWord(command, "spray")) {
        if (duration == 0)
            duration = device->sprayingDuration();
        if (frequency == 0)
            frequency = device->sprayingFrequency();
        if (voltage == 0)
            voltage = device->sprayingVoltage();
        duration = std::min(duration, MaxDuration);
        if (board)
            done = board->spray(duration, frequency, voltage, &progress, 20000);
    }
    m_running.removeAll(&progress);
    if (progress.wasCancelled())
        return QStringLiteral("cancelled");
    if (done)
        return QString();
    // The routine's own reason where it gave one (a spray refused for want of a drive).
    const QString reason = lastSolutionRoutineError();
    return reason.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed: %1").arg(reason);
}
