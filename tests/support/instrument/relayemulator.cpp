/*
 * Buffers incoming bytes, acts on each complete three-byte frame and keeps a partial one for the
 * next call.
 */
#include "relayemulator.h"

RelayEmulator::RelayEmulator()
    : DeviceEmulator(QStringLiteral("FT232R USB UART"))
{
}

void RelayEmulator::received(const QByteArray &bytes)
{
    m_input += bytes;
    while (m_input.size() >= 3) {
        // Resynchronise on the start byte.
        if (static_cast<quint8>(m_input.at(0)) != 0xff || m_input.at(1) != 0x01) {
            // Dropping one byte at a time finds a frame behind stray data: 00 FF 01 01 loses the
            // 00, then switches on.
            m_input.remove(0, 1);
            continue;
        }
        const quint8 command = static_cast<quint8>(m_input.at(2));
        m_input.remove(0, 3);
        if (command == 0x00 || command == 0x01) {
            m_on = command == 0x01;
            // Counts commands, including those that repeat the current state.
            ++m_switches;
        } else if (command == 0x03) {
            ++m_queries;
            QByteArray answer;
            answer.append(char(0xff));
            answer.append(char(0x01));
            answer.append(char(m_replyState >= 0 ? m_replyState : (m_on ? 0x01 : 0x00)));
            reply(answer);
        }
    }
}
