#pragma once
// The one-channel USB relay board on "FT232R USB UART" (9600 baud, 8N1) that switches the
// curing lamp, or under humidity control the humidifier. Three-byte frames: FF 01 00 off,
// FF 01 01 on, FF 01 03 query (answered FF 01 <state>). The state is always the board's
// answer, never assumed from the command.

#include <QObject>

class SerialPort;

class RelayControl : public QObject
{
    Q_OBJECT
public:
    // Opens the board and reads its state; a board that does not answer is not connected.
    explicit RelayControl(QObject *parent = nullptr);
    ~RelayControl() override;

    bool isConnected() const { return m_port != nullptr; }
    bool state() const { return m_state; }
    // Switches, then reads the state back and announces it. Nothing without a board.
    void setState(bool on);
    SerialPort *port() const { return m_port; }

    static const char *portDescription() { return "FT232R USB UART"; }
    static constexpr int baudRate = 9600;

signals:
    void stateChanged();

private:
    // Sends the query; the state byte, or -1 when the reply did not arrive in full.
    int query();

    SerialPort *m_port = nullptr;
    bool m_state = false;
};
