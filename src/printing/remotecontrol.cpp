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
#include "project.h"
#include "relaycontrol.h"
#include "remotesurfacefindercallback.h"
#include "remotewindow.h"
#include "robot.h"
#include "solutionroutines.h"
#include "surfacecalibration.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cmath>
#include <exception>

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

bool isIntegral(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
           type == QMetaType::ULongLong;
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
    qInfo().noquote() << QStringLiteral("Remote server listening on %1 port %2")
                             .arg(address.toString())
                             .arg(m_server->serverPort());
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

void RemoteControl::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // One byte more than a message may have: a longer burst is recognised and refused
        // without the buffer growing.
        socket->setReadBufferSize(MaxMessageSize + 1);
        // The peer address is gone once the socket disconnects; keep its text for the log.
        const QString peer = socket->peerAddress().toString();
        socket->setProperty(PeerProperty, peer);
        qInfo().noquote() << "Remote connection from " + peer;
        connect(socket, &QTcpSocket::disconnected, this, &RemoteControl::onDisconnected);
        connect(socket, &QTcpSocket::readyRead, this, &RemoteControl::onReadyRead);
        m_clients.append(socket);
    }
}

void RemoteControl::onDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    qInfo().noquote() << "Remote client disconnected: " + socket->property(PeerProperty).toString();
    m_clients.removeAll(socket);
    // A socket whose message is still being executed (a print processing events) is on the
    // stack below us: it goes once its handler has returned.
    if (m_serving.contains(socket))
        m_gone.insert(socket);
    else
        socket->deleteLater();
}

void RemoteControl::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || m_serving.contains(socket))
        return;
    const QByteArray bytes = socket->readAll();
    if (bytes.size() > MaxMessageSize) {
        qWarning().noquote() << QStringLiteral(
                                    "Remote message of more than %1 bytes refused; connection closed")
                                    .arg(MaxMessageSize);
        socket->abort();
        return;
    }
    qInfo().noquote() << "Remote message: " + QString::fromUtf8(bytes);
    if (bytes.isEmpty())
        return;

    QPointer<QTcpSocket> guard(socket);
    m_serving.insert(socket);
    QByteArray reply;
    bool answer = false;
    if (bytes.at(0) == '{') {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (document.isObject()) {
            const QVariant result = execute(document.object().toVariantMap());
            reply = QJsonDocument(toJson(result).toObject()).toJson(QJsonDocument::Indented);
            answer = true;
        } else {
            qWarning().noquote() << "Remote message is not a JSON object: " + error.errorString();
        }
    } else {
        const QString line = QString::fromUtf8(bytes).trimmed().toLower();
        reply = executeLine(line).toUtf8() + '\n';
        answer = true;
    }
    m_serving.remove(socket);
    if (!guard)
        return;
    if (m_gone.remove(socket)) {
        socket->deleteLater();
        return;
    }
    if (answer)
        socket->write(reply);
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
            result = query(it.value()).toMap();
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
    // Queries only read, and a stop must always get through; everything else would move the
    // stage, run the dispenser or change what a running operation works on.
    if (key != QLatin1String("query") && key != QLatin1String("stop") && isBusy()) {
        qWarning().noquote()
            << QStringLiteral("Remote command \"%1\" refused: another operation is running").arg(key);
        return;
    }

    try {
        if (key == QLatin1String("close")) {
            Project *project = Project::instance();
            if (project && project->selectedPattern())
                project->removePattern(project->selectedPattern());
        } else if (key == QLatin1String("dispenser")) {
            dispenserCommand(value, message);
        } else if (key == QLatin1String("find")) {
            Robot *stage = robot();
            if (stage && isWord(value, "surface")) {
                RemoteSurfaceFinderCallback callback;
                stage->findSurface(electronics(), nullptr, &callback);
            }
        } else if (key == QLatin1String("go")) {
            go(value, message);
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
            if (RemoteWindow *window = mainWindow())
                window->print(false, false);
        } else if (key == QLatin1String("query")) {
            result->insert(value.toString(), query(value));
        } else if (key == QLatin1String("set")) {
            if (value.userType() != QMetaType::QVariantMap)
                return;
            const QVariantMap settings = value.toMap();
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                setSetting(it.key(), it.value());
        } else if (key == QLatin1String("stop")) {
            if (Robot *stage = robot())
                stage->cancelMoves();
        }
    } catch (Robot::Exception) {
        // A Z step of the surface search would have left the platen; the search is over and the
        // server goes on with the message.
        qWarning().noquote()
            << QStringLiteral("Remote command \"%1\" stopped: the head would leave the platen").arg(key);
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("Remote command \"%1\" failed: %2")
                                    .arg(key, QString::fromLocal8Bit(error.what()));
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

void RemoteControl::go(const QVariant &target, const QVariantMap &message)
{
    Robot *stage = robot();
    if (!stage)
        return;
    const bool direct = message.value(QStringLiteral("direct"), false).toBool();
    const bool wait = message.value(QStringLiteral("wait"), false).toBool();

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
    } else if (!isList(target) && target.userType() != QMetaType::QVariantMap) {
        const QString text = target.toString();
        const Coordinate point = Coordinate::fromString(text);
        if (point.isSet()) {
            // The peer's own numbers: finite, and inside the platen box that bounds every Z step.
            if (!isFinite(point) || !insidePlaten(stage, point)) {
                qWarning().noquote()
                    << QStringLiteral("Remote go refused: %1 is not a target inside the platen").arg(text);
            } else {
                stage->goTo(point, direct);
            }
        }
    }

    if (wait)
        stage->waitForAxesStopped(AxisAll, nullptr);
}

void RemoteControl::setSetting(const QString &name, const QVariant &value)
{
    // Where the server listens is the operator's choice at this computer, not a peer's.
    if (name == AddressKey) {
        qWarning().noquote()
            << QStringLiteral("Remote setting refused: \"%1\" cannot be set remotely").arg(name);
        return;
    }
    QList<PropertyObject *> candidates;
    if (Robot *stage = robot())
        candidates << stage;
    if (Dispenser *device = dispenser())
        candidates << device;

    for (PropertyObject *candidate : qAsConst(candidates)) {
        const QVariant current = candidate->property(name, QVariant());
        if (!current.isValid())
            continue;
        QVariant stored = value;
        bool valid = true;
        if (value.userType() == QMetaType::QVariantMap || isList(value) || !value.isValid() ||
            value.isNull()) {
            valid = false;
        } else if (current.userType() == Coordinate::typeId()) {
            const Coordinate c = value.userType() == QMetaType::QString
                                     ? Coordinate::fromString(value.toString())
                                     : Coordinate();
            valid = isFinite(c);
            stored = c.toVariant();
        } else if (isNumber(current)) {
            bool ok = isNumber(value);
            double number = value.toDouble();
            if (!ok && value.userType() == QMetaType::QString)
                number = value.toString().trimmed().toDouble(&ok);
            valid = ok && std::isfinite(number);
            // A count or an index takes whole numbers only.
            if (isIntegral(current) && valid)
                valid = number == std::trunc(number) && std::abs(number) <= 2147483647.0;
            stored = isNumber(value) ? value : QVariant(number);
        } else if (current.userType() == QMetaType::Bool) {
            valid = value.userType() == QMetaType::Bool;
        }
        if (!valid) {
            qWarning().noquote()
                << QStringLiteral("Remote setting refused: %1 cannot hold %2").arg(name, jsonText(value));
            return;
        }
        candidate->setProperty(name, stored);
        return;
    }
    qInfo().noquote() << "UNKNOWN SETTING: " + name;
}

void RemoteControl::dispenserCommand(const QVariant &command, const QVariantMap &message)
{
    Dispenser *device = dispenser();
    if (!device)
        return;
    if (isWord(command, "calibrate")) {
        // Over the main window when there is one; else the program's own presentation (or the
        // headless procedure).
        if (RemoteWindow *window = mainWindow())
            window->calibrateDispenser(device);
        else
            DispenserCalibration::present(device, nullptr);
        return;
    }
    const bool known = isWord(command, "load") || isWord(command, "unload") || isWord(command, "dispense") ||
                       isWord(command, "spray");
    if (!known)
        return;

    double duration = message.value(QStringLiteral("duration")).toDouble();
    double voltage = message.value(QStringLiteral("voltage")).toDouble();
    double frequency = message.value(QStringLiteral("frequency")).toDouble();
    const struct
    {
        const char *name;
        double value;
    } options[] = {{"duration", duration}, {"voltage", voltage}, {"frequency", frequency}};
    for (const auto &option : options) {
        if (!std::isfinite(option.value) || option.value < 0) {
            qWarning().noquote() << QStringLiteral(
                                        "Remote dispenser command refused: \"%1\" must be a number of at "
                                        "least 0")
                                        .arg(QLatin1String(option.name));
            return;
        }
    }

    Electronics *board = device->electronics();
    if (isWord(command, "load")) {
        // The tip dwells where it is and draws solution in.
        if (duration > 0)
            waitSeconds(duration, nullptr);
    } else if (isWord(command, "unload")) {
        if (duration > 0)
            sprayEmpty(duration, nullptr);
    } else if (isWord(command, "dispense")) {
        if (duration == 0)
            duration = device->dispensingDuration();
        if (frequency == 0)
            frequency = device->dispensingFrequency();
        if (voltage == 0)
            voltage = device->dispensingVoltage();
        if (board)
            board->dispense(duration, frequency, voltage, nullptr);
    } else if (isWord(command, "spray")) {
        if (duration == 0)
            duration = device->sprayingDuration();
        if (frequency == 0)
            frequency = device->sprayingFrequency();
        if (voltage == 0)
            voltage = device->sprayingVoltage();
        if (board)
            board->spray(duration, frequency, voltage, nullptr, 20000);
    }
}
