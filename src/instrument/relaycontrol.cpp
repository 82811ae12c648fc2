/*
 * Switches a relay board over a serial port that this object owns, and keeps the board's last
 * answer as the state. The constructor holds on to the port only if a first query is answered, so
 * a non-null m_port means that the board has replied at least once. setState() sends its command
 * and then uses the same query to learn the result.
 */
#include "relaycontrol.h"

#include "serialport.h"

#include <QDebug>

namespace {
// Frame: start byte FF, channel 01, command.
constexpr char FrameStart = char(0xff);
constexpr char Channel = 0x01;
constexpr char CmdOff = 0x00;
constexpr char CmdOn = 0x01;
constexpr char CmdQuery = 0x03;
constexpr int FrameBytes = 3;

QByteArray frame(char command)
{
    QByteArray f;
    f.append(FrameStart);
    f.append(Channel);
    f.append(command);
    return f;
}
} // namespace

RelayControl::RelayControl(QObject *parent)
    : QObject(parent)
    , m_port(new SerialPort(this))
{
    SerialPort::Settings settings;
    settings.description = QString::fromLatin1(portDescription());
    settings.baudRate = baudRate;
    settings.evenParity = false;
    int answer = -1;
    if (m_port->open(settings))
        answer = query();
    // An adapter whose board does not answer is no relay: every switch would cost the whole
    // read deadline and still report off.
    if (answer < 0) {
        delete m_port;
        m_port = nullptr;
        return;
    }
    m_state = answer == 0x01;
}

RelayControl::~RelayControl()
{
    delete m_port;
}

int RelayControl::query()
{
    m_port->write(frame(CmdQuery));
    char reply[FrameBytes];
    if (m_port->read(reply, FrameBytes) != FrameBytes)
        return -1;
    // Without the unsigned cast a state byte of FF could become -1 and pass for a missing reply.
    return static_cast<quint8>(reply[2]);
}

void RelayControl::setState(bool on)
{
    if (!m_port)
        return;
    m_port->write(frame(on ? CmdOn : CmdOff));
    const int answer = query();
    if (answer < 0)
        qWarning().noquote() << "Relay board did not answer; the relay is taken as off";
    // A missing answer is -1 and so compares as off; the signal goes out even if the state is
    // unchanged.
    m_state = answer == 0x01;
    emit stateChanged();
}
