#include "remotecontrol.h"

#include "config.h"
#include "coordinate.h"
#include "dispenser.h"
#include "dispensercalibration.h"
#include "electronics.h"
#include "filecheck.h"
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
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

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
const QString NoRobot = QStringLiteral("refused: no robot");
const QString Cancelled = QStringLiteral("cancelled");

// The dispenser exists when the board answered at start-up.
const QString NoBoard = QStringLiteral("refused: no electronics board");

// The longest path a file can be opened by (PATH_MAX on Linux, terminating zero included).
constexpr int MaxPathBytes = 4095;

// How much of a client's text the log shows; the rest is only counted.
constexpr int LoggedPrefix = 80;

bool breaksLogLine(ushort u)
{
    // C0 and C1 controls and the Unicode line and paragraph separators.
    return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029;
}

// Line breaks and other control characters as escapes: one client text is one log line.
QString escapedForLog(const QString &text)
{
    // Most texts have none: they are shared, not copied.
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return breaksLogLine(c.unicode()); }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u == '\n')
            out += QLatin1String("\\n");
        else if (u == '\r')
            out += QLatin1String("\\r");
        else if (u == '\t')
            out += QLatin1String("\\t");
        else if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (breaksLogLine(u))
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// A client's text for the log: a short prefix, escaped, and the whole length when it was cut.
// Logged whole, a long text would cost the log file, the log view and memory in proportion,
// once per message.
QString loggedText(const QString &text)
{
    if (text.size() <= LoggedPrefix)
        return escapedForLog(text);
    // A surrogate pair stays whole.
    const int cut = text.at(LoggedPrefix - 1).isHighSurrogate() ? LoggedPrefix - 1 : LoggedPrefix;
    return escapedForLog(text.left(cut)) + QStringLiteral("... (%1 characters)").arg(text.size());
}

// The same for a message as it came off the wire.
QString loggedText(const QByteArray &bytes)
{
    // By size: the QByteArray overload would stop at a zero byte.
    if (bytes.size() <= LoggedPrefix)
        return escapedForLog(QString::fromUtf8(bytes.constData(), bytes.size()));
    // Not inside a UTF-8 sequence: back up over its continuation bytes.
    int cut = LoggedPrefix;
    while (cut > LoggedPrefix - 4 && (static_cast<unsigned char>(bytes.at(cut)) & 0xc0) == 0x80)
        --cut;
    return escapedForLog(QString::fromUtf8(bytes.constData(), cut)) +
           QStringLiteral("... (%1 bytes)").arg(bytes.size());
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

// Two or three finite numbers between commas: in parentheses (the Coordinate text), or, where
// bare is true, without them (the "x,y,z" of a "pos" answer). False for anything else: fewer
// or more numbers, a word, NaN or infinity.
bool numbersOf(const QString &text, bool bare, double numbers[3], int *count)
{
    QStringRef body(&text);
    const bool parenthesised = text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'));
    if (parenthesised)
        body = text.midRef(1, text.size() - 2);
    else if (!bare)
        return false;
    const QVector<QStringRef> parts = body.split(QLatin1Char(','));
    if (parts.size() != 2 && parts.size() != 3)
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        numbers[i] = parts.at(i).toDouble(&ok);
        if (!ok || !std::isfinite(numbers[i]))
            return false;
    }
    *count = parts.size();
    return true;
}

// A Coordinate-valued setting as a client writes it: "(x,y,z)", or "(x,y)" for Z 0.
Coordinate settingFromText(const QString &text)
{
    double n[3] = {0, 0, 0};
    int count = 0;
    return numbersOf(text, false, n, &count) ? Coordinate(n[0], n[1], n[2]) : Coordinate();
}

// A "go" target: "(x,y,z)" or "x,y,z"; with two numbers the head keeps the height z it has.
Coordinate targetFromText(const QString &text, double z)
{
    double n[3] = {0, 0, z};
    int count = 0;
    return numbersOf(text, true, n, &count) ? Coordinate(n[0], n[1], n[2]) : Coordinate();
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
        const Coordinate c = settingFromText(value.toString());
        if (!c.isSet() || !inRange(setting, c.x) || !inRange(setting, c.y) || !inRange(setting, c.z))
            return QVariant();
        return c.toVariant();
    }
    }
    return QVariant();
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

// True while the program has file descriptors to spare after this one: saving a project, the
// settings store and the log need some, and at the limit every one of them would fail. The
// system hands out the lowest free descriptor, so every one below it is in use.
bool descriptorsToSpare(qintptr descriptor)
{
#ifdef Q_OS_UNIX
    struct rlimit limit;
    if (descriptor < 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    return rlim_t(descriptor) + rlim_t(RemoteControl::ReservedDescriptors) < limit.rlim_cur;
#else
    Q_UNUSED(descriptor);
    return true;
#endif
}

} // namespace

// The per-connection state: the bytes of unfinished messages and the three time limits. The
// timers are children of the socket and go with it.
struct RemoteConnection
{
    RemoteMessageReader reader;
    // Since the last bytes came in or the last reply went out; the idle timer is not restarted
    // for every message (timers cost more than messages do), it looks here when it fires.
    QElapsedTimer activity;
    // Since the connection was accepted, and since the first byte of an unfinished message.
    QElapsedTimer accepted;
    QElapsedTimer messageBegun;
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
    // A newcomer beyond the cap is looked at again once the connections open have had their
    // time to be read.
    m_acceptRetry = new QTimer(this);
    m_acceptRetry->setSingleShot(true);
    connect(m_acceptRetry, &QTimer::timeout, this, &RemoteControl::onNewConnection);
    // Qt stops accepting when accept fails for want of descriptors or memory; the server tries
    // again a second later instead of staying deaf.
    connect(m_server, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        qWarning().noquote() << "Remote server: a connection could not be accepted: " +
                                    m_server->errorString() + "; trying again in 1 s";
        QTimer::singleShot(1000, m_server, [this] { m_server->resumeAccepting(); });
    });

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
    // The server holds one newcomer at a time and takes no more until it is taken, so a burst
    // waits in the system's queue instead of costing descriptors here.
    while (m_server->hasPendingConnections()) {
        if (m_clients.size() >= MaxConnections && !makeRoom()) {
            if (!m_capReached) {
                m_capReached = true;
                qWarning().noquote()
                    << QStringLiteral("Remote server: %1 connections open; a new one waits until one closes "
                                      "or can be closed for it")
                           .arg(m_clients.size());
            }
            if (!m_acceptRetry->isActive())
                m_acceptRetry->start(m_limits.newConnectionMs);
            return;
        }
        QTcpSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        if (!descriptorsToSpare(socket->socketDescriptor())) {
            qWarning().noquote() << QStringLiteral("Remote connection from %1 refused: fewer than %2 file "
                                                   "descriptors left, kept for saving and logging")
                                        .arg(socket->peerAddress().toString())
                                        .arg(ReservedDescriptors);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        accept(socket);
    }
}

void RemoteControl::accept(QTcpSocket *socket)
{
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
            socket, QStringLiteral("message unfinished after %1 s").arg(m_limits.stalledMessageMs / 1000.0));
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
    connection->accepted.start();
    m_connections.insert(socket, connection);
    connect(socket, &QObject::destroyed, this, [this, socket] { delete m_connections.take(socket); });
    connect(socket, &QTcpSocket::disconnected, this, &RemoteControl::onDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &RemoteControl::onReadyRead);
    m_clients.append(socket);
    rearmTimers(socket);
    // A newcomer that waited in the server's queue may have written already, and its socket
    // announced that to nobody: it is read from the event loop.
    if (socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(
            this,
            [this, guard = QPointer<QTcpSocket>(socket)] {
                if (guard)
                    serve(guard);
            },
            Qt::QueuedConnection);
    }
}

bool RemoteControl::makeRoom()
{
    // The connection quiet the longest, or whose unfinished message has waited the longest.
    // Not one whose command runs (its client waits for the reply), and not one so new that its
    // first message may not have been read yet: a burst of newcomers must not push each other
    // out before they have been heard.
    QTcpSocket *longest = nullptr;
    qint64 longestMs = -1;
    for (QTcpSocket *socket : qAsConst(m_clients)) {
        const RemoteConnection *connection = m_connections.value(socket);
        if (!connection || m_serving.contains(socket) ||
            connection->accepted.elapsed() < m_limits.newConnectionMs)
            continue;
        const qint64 ms = connection->reader.hasPartial() ? connection->messageBegun.elapsed()
                                                          : connection->activity.elapsed();
        if (ms > longestMs) {
            longest = socket;
            longestMs = ms;
        }
    }
    if (!longest)
        return false;
    const RemoteConnection *connection = m_connections.value(longest);
    closeConnection(longest, QStringLiteral("%1 for %2 s, closed to make room for a new connection")
                                 .arg(connection->reader.hasPartial() ? QStringLiteral("message unfinished")
                                                                      : QStringLiteral("quiet"))
                                 .arg(longestMs / 1000.0, 0, 'f', 1));
    return true;
}

void RemoteControl::onDisconnected()
{
    if (auto *socket = qobject_cast<QTcpSocket *>(sender()))
        forget(socket);
}

void RemoteControl::forget(QTcpSocket *socket)
{
    if (m_clients.removeAll(socket) == 0)
        return;
    qInfo().noquote() << "Remote client disconnected: " + socket->property(PeerProperty).toString();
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
    if (m_clients.size() < MaxConnections) {
        m_capReached = false;
        // A newcomer that waited for the room is taken from the event loop, not from inside
        // whatever closed this connection.
        if (m_server->hasPendingConnections())
            m_acceptRetry->start(0);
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
    // A peer that sends and never reads would make the server hold its replies without end;
    // what it left unread of earlier replies is the measure, never the size of the next one.
    if (socket->bytesToWrite() > MaxUnreadReplies) {
        closeConnection(socket, QStringLiteral("more than %1 bytes of replies unread").arg(MaxUnreadReplies));
        return false;
    }
    qInfo().noquote() << "Remote message: " + loggedText(message);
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
        if (!connection->stalled->isActive()) {
            connection->stalled->start(m_limits.stalledMessageMs);
            connection->messageBegun.start();
        }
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
    // Aborting announces the disconnection when the socket was connected; else it is let go here.
    forget(socket);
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

void RemoteControl::openPattern(const QVariant &value, QVariantMap *result)
{
    const QString key = QStringLiteral("open");
    const QString path = value.toString();
    qInfo().noquote() << "LOADING PATTERN: " + loggedText(path);
    // What no file can be named by is refused before the loader sees it (and logs it).
    QString refused;
    if (value.userType() != QMetaType::QString || path.isEmpty())
        refused = QStringLiteral("a file path expected");
    else if (std::any_of(path.cbegin(), path.cend(), [](QChar c) {
                 return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
                        c.category() == QChar::Separator_Paragraph;
             }))
        refused = QStringLiteral("the path holds control characters");
    else if (QFile::encodeName(path).size() > MaxPathBytes)
        refused = QStringLiteral("the path is longer than %1 bytes").arg(MaxPathBytes);
    else
        // The loader checks again, with its own size limits; a missing file or a device is
        // refused here, where its path is logged cut.
        refused = FileCheck::checkReadable(path, FileCheck::MaxDrawingBytes);
    if (!refused.isEmpty()) {
        qWarning().noquote() << "Remote open refused: " + loggedText(refused);
        result->insert(key, QStringLiteral("refused: ") + refused);
        return;
    }
    Project *project = Project::instance();
    if (!project) {
        result->insert(key, QStringLiteral("refused: no project"));
        return;
    }
    auto *pattern = new Pattern;
    pattern->load(path);
    if (pattern->layers().isEmpty()) {
        // The loader's refusal (not a regular file, too large, nested too deep) goes back to the
        // client, which otherwise cannot tell it from success.
        const QString reason = pattern->loadError().isEmpty()
                                   ? QStringLiteral("%1 holds no pattern layers").arg(path)
                                   : pattern->loadError();
        result->insert(key, QStringLiteral("refused: %1").arg(reason));
        delete pattern;
        return;
    }
    // What the loader left out is told as the window tells it: the pattern is incomplete.
    const QStringList problems = pattern->loadProblems();
    if (pattern->droppedItemCount() > 0)
        result->insert(key, QStringLiteral("loaded, %1 item(s) dropped; %2")
                                .arg(pattern->droppedItemCount())
                                .arg(problems.join(QLatin1Char(' '))));
    else if (!problems.isEmpty())
        result->insert(key, QStringLiteral("loaded: ") + problems.join(QLatin1Char(' ')));
    // The base class's setProperty: the pattern's own would load the file a second time.
    pattern->PropertyObject::setProperty(QStringLiteral("path"), path);
    project->addPattern(pattern);
    project->selectPattern(pattern);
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
        } else if (key == QLatin1String("dispenser") || key == QLatin1String("go")) {
            // A refusal goes with the others; how a command that ran ended goes under its key.
            const QString outcome =
                key == QLatin1String("go") ? go(value, message) : dispenserCommand(value, message);
            if (outcome.startsWith(QLatin1String("refused")))
                refuse(outcome);
            else if (!outcome.isEmpty())
                result->insert(key, outcome);
        } else if (key == QLatin1String("find")) {
            QPointer<Robot> stage = robot();
            if (!stage) {
                refuse(NoRobot);
                return;
            }
            if (!isWord(value, "surface")) {
                refuse(QStringLiteral("refused: \"surface\" expected"));
                return;
            }
            RemoteSurfaceFinderCallback callback;
            bool found = false;
            const bool finished = runUnderProgress(
                QStringLiteral("Finding Surface (remote control)..."),
                [&](Progress *progress) { found = stage->findSurface(electronics(), progress, &callback); });
            if (!finished) {
                // Nothing the search started goes on after it.
                if (stage)
                    stage->cancelMoves();
                result->insert(key, Cancelled);
            } else if (!found) {
                result->insert(key, QStringLiteral("failed: the surface was not found (the log says why)"));
            }
        } else if (key == QLatin1String("mode")) {
            Robot *stage = robot();
            if (!stage)
                refuse(NoRobot);
            else if (isWord(value, "manual"))
                stage->setMotionMode(Robot::ManualMode);
            else if (isWord(value, "print"))
                stage->setMotionMode(Robot::PrintingMode);
            else if (isWord(value, "surface_finding"))
                stage->setMotionMode(Robot::SurfaceFindingMode);
            else
                refuse(QStringLiteral("refused: \"manual\", \"print\" or \"surface_finding\" expected"));
        } else if (key == QLatin1String("open")) {
            openPattern(value, result);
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
    QPointer<Robot> stage = robot();
    if (!stage)
        return NoRobot;
    for (const char *option : {"direct", "wait"}) {
        const QVariant value = message.value(QLatin1String(option));
        if (value.isValid() && value.userType() != QMetaType::Bool)
            return QStringLiteral("refused: \"%1\" must be true or false").arg(QLatin1String(option));
    }
    const bool direct = message.value(QStringLiteral("direct"), false).toBool();
    const bool wait = message.value(QStringLiteral("wait"), false).toBool();

    // Every move is a safe one (lift to the travel height, X and Y, lower) unless "direct" asks
    // for one straight line; "home" is always safe.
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
        } else {
            outcome = QStringLiteral("refused: the surface is not calibrated");
        }
    } else if (target.userType() != QMetaType::QString) {
        outcome = QStringLiteral("refused: a target text expected");
    } else {
        const QString text = target.toString();
        const Coordinate point = targetFromText(text, stage->readPosition().z);
        if (!point.isSet()) {
            outcome = QStringLiteral("refused: not a target (two or three numbers expected)");
        } else if (!isFinite(point) || !insidePlaten(stage, point)) {
            // The peer's own numbers: finite, and inside the platen box that bounds every Z step.
            qWarning().noquote() << QStringLiteral("Remote go refused: %1 is not a target inside the platen")
                                        .arg(loggedText(text));
            outcome = QStringLiteral("refused: not a target inside the platen");
        } else {
            stage->goTo(point, direct);
        }
    }

    // The reply waits for the robot to stop, also when nothing was moved here.
    if (!wait)
        return outcome;
    bool stopped = true;
    const bool finished =
        runUnderProgress(QStringLiteral("Moving (remote control)..."), [&](Progress *progress) {
            if (stage)
                stopped = stage->waitForAxesStopped(AxisAll, progress);
        });
    if (!outcome.isEmpty())
        return outcome;
    if (!finished) {
        // A cancelled wait leaves the motors running and the rest of the move queued.
        if (stage)
            stage->cancelMoves();
        return Cancelled;
    }
    return stopped ? QString() : QStringLiteral("failed: the move did not finish in time; motors stopped");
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
                                        .arg(loggedText(name));
            return QStringLiteral("refused: cannot be set remotely");
        }
        qInfo().noquote() << "UNKNOWN SETTING: " + loggedText(name);
        return QStringLiteral("refused: unknown setting");
    }
    // The dispenser's settings have their defaults in the dispenser, not in the store.
    const bool dispenserSetting =
        name.startsWith(QLatin1String("dispensing")) || name.startsWith(QLatin1String("spraying"));
    PropertyObject *owner = dispenserSetting ? static_cast<PropertyObject *>(dispenser()) : robot();
    if (!owner) {
        qWarning().noquote() << QStringLiteral("Remote setting refused: %1 (%2)")
                                    .arg(dispenserSetting ? NoBoard : NoRobot, name);
        return dispenserSetting ? NoBoard : NoRobot;
    }
    const QVariant stored = convertSetting(*setting, value);
    if (!stored.isValid()) {
        qWarning().noquote() << QStringLiteral("Remote setting refused: %1 cannot hold %2")
                                    .arg(name, loggedText(jsonText(value)));
        return QStringLiteral("refused: %1 expected").arg(rangeText(*setting));
    }
    owner->setProperty(name, stored);
    return QString();
}

QString RemoteControl::dispenserCommand(const QVariant &command, const QVariantMap &message)
{
    Dispenser *device = dispenser();
    if (!device)
        return NoBoard;
    if (isWord(command, "calibrate")) {
        // Over the main window when there is one; else the program's own presentation (or the
        // headless procedure).
        if (RemoteWindow *window = mainWindow())
            window->calibrateDispenser(device);
        else
            DispenserCalibration::present(device, nullptr);
        return QString();
    }
    const bool load = isWord(command, "load");
    const bool unload = isWord(command, "unload");
    const bool dispense = isWord(command, "dispense");
    const bool spray = isWord(command, "spray");
    if (!load && !unload && !dispense && !spray)
        return QStringLiteral(
            "refused: \"calibrate\", \"load\", \"unload\", \"dispense\" or \"spray\" expected");

    // The ranges are those "set" allows for the dispenser's own values ("dispensing..." for a
    // dispense or a load, "spraying..." for a spray or an unload); 0, or no value, takes that
    // own value.
    const QString kind = spray || unload ? QStringLiteral("spraying") : QStringLiteral("dispensing");
    const char *const options[] = {"duration", "frequency", "voltage"};
    double values[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const QString option = QLatin1String(options[i]);
        const QVariant value = message.value(option);
        if (!value.isValid())
            continue;
        const ClientSetting *setting = clientSetting(kind + option.at(0).toUpper() + option.mid(1));
        values[i] = value.toDouble();
        if (!isNumber(value) || !(values[i] == 0 || inRange(*setting, values[i]))) {
            const QString why = QStringLiteral("refused: \"%1\" must be %2, or 0 for the dispenser's own")
                                    .arg(option, rangeText(*setting));
            qWarning().noquote() << QStringLiteral("Remote dispenser command ") + why;
            return why;
        }
    }
    double duration = values[0];
    double frequency = values[1];
    double voltage = values[2];
    // The tip dwells, or sprays itself empty, only for a duration given.
    if ((load || unload) && duration == 0)
        return QString();
    Electronics *board = device->electronics();
    if ((dispense || spray) && !board)
        return NoBoard;

    if (dispense) {
        duration = duration == 0 ? device->dispensingDuration() : duration;
        frequency = frequency == 0 ? device->dispensingFrequency() : frequency;
        voltage = voltage == 0 ? device->dispensingVoltage() : voltage;
    } else if (spray) {
        duration = duration == 0 ? device->sprayingDuration() : duration;
        frequency = frequency == 0 ? device->sprayingFrequency() : frequency;
        voltage = voltage == 0 ? device->sprayingVoltage() : voltage;
    }
    // A value stored at this computer may lie beyond the bound.
    duration = std::min(duration, MaxDuration);

    const QString text = load       ? QStringLiteral("Loading (remote control)...")
                         : unload   ? QStringLiteral("Unloading (remote control)...")
                         : dispense ? QStringLiteral("Dispensing (remote control)...")
                                    : QStringLiteral("Spraying (remote control)...");
    bool done = true;
    clearSolutionRoutineError();
    const bool finished = runUnderProgress(text, [&](Progress *progress) {
        if (load)
            done = waitSeconds(duration, progress);
        else if (unload)
            done = sprayEmpty(duration, progress);
        else if (dispense)
            done = board->dispense(duration, frequency, voltage, progress);
        else
            done = board->spray(duration, frequency, voltage, progress, 20000);
    });
    if (!finished)
        return Cancelled;
    if (done)
        return QString();
    // The routine's own reason where it gave one (a spray refused for want of a drive).
    const QString reason = lastSolutionRoutineError();
    return reason.isEmpty() ? QStringLiteral("failed") : QStringLiteral("failed: %1").arg(reason);
}

bool RemoteControl::runUnderProgress(const QString &text, const std::function<void(Progress *)> &operation)
{
    if (RemoteWindow *window = mainWindow())
        return window->runRemoteOperation(text, operation);
    RemoteProgress progress;
    progress.setText(text);
    // Off the list however the operation ends (a surface search may throw).
    struct Listed
    {
        QList<Progress *> &list;
        Progress *progress;
        ~Listed() { list.removeAll(progress); }
    } listed{m_running, &progress};
    m_running.append(&progress);
    operation(&progress);
    return !progress.wasCancelled();
}
