#pragma once
// The one-channel relay board on "FT232R USB UART": FF 01 00 switches off, FF 01 01 on, and
// FF 01 03 is answered FF 01 <state>. Keeps its own state so tests see what the board did.

#include "deviceemulator.h"

class RelayEmulator : public DeviceEmulator
{
public:
    RelayEmulator();

    bool isOn() const { return m_on; }
    void setOn(bool on) { m_on = on; }
    int switchCount() const { return m_switches; }
    int queryCount() const { return m_queries; }
    // The third byte of the query reply, overriding the state (-1: the state).
    void setReplyState(int byte) { m_replyState = byte; }

    void received(const QByteArray &bytes) override;

private:
    QByteArray m_input;
    bool m_on = false;
    int m_switches = 0;
    int m_queries = 0;
    int m_replyState = -1;
};
