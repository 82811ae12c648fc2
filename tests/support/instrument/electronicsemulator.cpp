/*
 * Answers the one-letter commands of two board types whose measurements come from a synthetic
 * frequency response. received() collects bytes and handle() takes one complete command at a time,
 * storing settings or replying with data. Each measured value passes from response() through
 * measured(), which adds noise, and is then encoded as sampled waves for type 1 or as a pair of
 * 24-bit numbers for type 2.
 */
#include "electronicsemulator.h"

#include <cmath>

namespace {
constexpr double Type1Clock = 4194304.0;
constexpr double Type2Clock = 3686400.0;

// Big-endian two's complement: -1 becomes FF FF FF. Values outside -8388608 to 8388607 lose their
// upper bits.
void appendInt24(QByteArray &out, qint32 v)
{
    const quint32 u = static_cast<quint32>(v) & 0xffffff;
    out.append(static_cast<char>((u >> 16) & 0xff));
    out.append(static_cast<char>((u >> 8) & 0xff));
    out.append(static_cast<char>(u & 0xff));
}

// A bell-shaped peak: the full height at the centre, half of it one width to either side.
double resonance(double f, double centre, double width, double height)
{
    const double d = (f - centre) / width;
    return height / (1.0 + d * d);
}
} // namespace

ElectronicsEmulator::ElectronicsEmulator(int type)
    : DeviceEmulator(QStringLiteral("Dual RS232 A"))
    , m_type(type)
    , m_version(type == 2 ? QByteArray("DispenserBoard 0.8.2.2") : QByteArray("DispenserBoard 0.7.1"))
{
}

double ElectronicsEmulator::defaultResponse(double hertz)
{
    // A base level with three resonances between 200 and 600 kHz.
    return 300.0 + resonance(hertz, 300000, 12000, 250) + resonance(hertz, 420000, 10000, 450) +
           resonance(hertz, 520000, 12000, 350);
}

double ElectronicsEmulator::response(double hertz) const
{
    // A function set by the test replaces the default curve; contact then scales whichever is
    // used.
    const double base = m_response ? m_response(hertz) : defaultResponse(hertz);
    return m_contact ? base * m_contactFactor : base;
}

double ElectronicsEmulator::measured(double hertz)
{
    // The noise follows from m_seed alone, so equal seeds repeat the same series. unit lies
    // between -0.5 and 0.5, which makes m_noise the full spread: 10 means up to 5 either way.
    m_seed = m_seed * 1103515245u + 12345u;
    const double unit = ((m_seed >> 8) & 0xffff) / 65535.0 - 0.5;
    return response(hertz) + unit * m_noise;
}

double ElectronicsEmulator::frequency() const
{
    const double clock = m_type == 1 ? Type1Clock : Type2Clock;
    // For type 1 one step is 2 * 4194304 / 268435456 = 1/32 Hz, so the word 9600000 means 300000
    // Hz.
    return m_frequencyWord * 2.0 * clock / 268435456.0;
}

int ElectronicsEmulator::commandCount(char command) const
{
    // The cast keeps bytes from 0x80 up from becoming a negative index where char is signed.
    return m_counts[static_cast<quint8>(command)];
}

QByteArray ElectronicsEmulator::type1Block(double value) const
{
    // Signals A and B sampled at the same unsynchronised instants; B / A * 1000 = value.
    QByteArray block;
    // A flat reference leaves signal A constant at 32768, so there is no amplitude to divide by.
    const double ampA = m_flatReference ? 0.0 : 10000.0;
    // A value of 500 gives amplitude 5000 against 10000 for A, and 5000 / 10000 * 1000 = 500.
    // Above about 3276 the samples of B clip at the 16-bit limits.
    const double ampB = 10.0 * value;
    auto put = [&block](double v) {
        const int w = qBound(0, static_cast<int>(std::lround(v)), 65535);
        block.append(static_cast<char>((w >> 8) & 0xff));
        block.append(static_cast<char>(w & 0xff));
    };
    // Both loops use the same sample instants, so the ratio also holds sample by sample. The block
    // is 2 * 65 samples of 2 bytes, 260 in all.
    for (int i = 0; i < 65; ++i)
        put(32768.0 + ampA * std::sin(2.0 * M_PI * (i * 0.37 + 0.11)));
    for (int i = 0; i < 65; ++i)
        put(32768.0 + ampB * std::sin(2.0 * M_PI * (i * 0.37 + 0.11)));
    return block;
}

QByteArray ElectronicsEmulator::type2Group(double value, double phase)
{
    // value = |(R, X)| / 1000.
    QByteArray group;
    // A value of 500 at phase 0.3 is sent as 477668 and 147760, whose length is 500000 whatever
    // the phase.
    appendInt24(group, static_cast<qint32>(std::lround(value * 1000.0 * std::cos(phase))));
    appendInt24(group, static_cast<qint32>(std::lround(value * 1000.0 * std::sin(phase))));
    return group;
}

void ElectronicsEmulator::received(const QByteArray &bytes)
{
    m_input += bytes;
    // One write may hold several commands or part of one; an unfinished command waits in m_input.
    while (!m_input.isEmpty() && handle()) {
    }
}

// Consumes one complete command from the input; false when more bytes are needed.
bool ElectronicsEmulator::handle()
{
    const char command = m_input.at(0);
    // Has to be checked before byteAt reads past the first byte. Returning false early leaves the
    // input and the command count untouched, so the command is tried again from its start.
    auto need = [this](int n) { return m_input.size() >= n; };
    auto byteAt = [this](int i) { return static_cast<quint8>(m_input.at(i)); };
    int consumed = 1;
    switch (command) {
    case 'v':
        reply(m_version + '\r');
        break;
    case 'g':
    case 'i':
        m_relayWaveform = command == 'g';
        reply(QByteArray(1, command));
        break;
    case 'w':
        if (!need(3))
            return false;
        m_voltageCode = (byteAt(1) << 8) | byteAt(2);
        consumed = 3;
        reply(QByteArray(1, 'w'));
        break;
    case 'F':
        if (!need(5))
            return false;
        // The most significant byte comes first here, while the words of "S" below come with the
        // least significant first.
        m_frequencyWord = (quint32(byteAt(1)) << 24) | (quint32(byteAt(2)) << 16) |
                          (quint32(byteAt(3)) << 8) | quint32(byteAt(4));
        m_frequencyHistory.append(frequency());
        consumed = 5;
        reply(QByteArray(1, 'F'));
        break;
    case 'd':
        if (!need(2))
            return false;
        m_scanCode = byteAt(1);
        consumed = 2;
        reply(QByteArray(1, 'd'));
        break;
    case 'S':
        if (m_type == 1) {
            if (!need(26))
                return false;
            m_monitorFrequencies.clear();
            m_monitorCodes.clear();
            for (int c = 0; c < 5; ++c) {
                const int o = 1 + 5 * c;
                const quint32 word = quint32(byteAt(o)) | (quint32(byteAt(o + 1)) << 8) |
                                     (quint32(byteAt(o + 2)) << 16) | (quint32(byteAt(o + 3)) << 24);
                // The same 1/32 Hz step that frequency() works out for type 1.
                m_monitorFrequencies.append(word / 32.0);
                m_monitorCodes.append(byteAt(o + 4));
            }
            consumed = 26;
            reply(QByteArray(1, 'S'));
        } else {
            if (!need(31))
                return false;
            m_monitorFrequencies.clear();
            m_monitorCodes.clear();
            for (int c = 0; c < 5; ++c) {
                // Type 2 sends five fields of six text characters, such as "300000", which makes
                // 31 bytes with the letter. Text that is no number reads as 0.
                m_monitorFrequencies.append(m_input.mid(1 + 6 * c, 6).toDouble());
                // Keeps this list as long as the frequency list.
                m_monitorCodes.append(0);
            }
            consumed = 31;
            reply("OK\n");
        }
        break;
    case 's':
        // A type 2 board takes the command without answering. Type 1 sends its five blocks as one
        // reply, so a reply limit counts them once. Channels not yet set are measured at 0 Hz.
        if (m_type == 1) {
            QByteArray frame;
            for (int c = 0; c < 5; ++c)
                frame += type1Block(measured(c < m_monitorFrequencies.size() ? m_monitorFrequencies[c] : 0));
            reply(frame);
        }
        break;
    case 'P':
        if (m_type == 2) {
            QByteArray frame;
            for (int c = 0; c < 5; ++c)
                frame +=
                    type2Group(measured(c < m_monitorFrequencies.size() ? m_monitorFrequencies[c] : 0), 0.3);
            reply(frame);
        }
        break;
    case 'q':
        if (m_type == 1)
            reply(type1Block(measured(frequency())));
        break;
    case 'p':
        if (m_type == 2) {
            QByteArray frame;
            // Sweeps 200 to 600 kHz in 1 kHz steps, both ends included: 401 groups of 6 bytes,
            // 2406 in all.
            for (int i = 0; i <= 400; ++i)
                frame += type2Group(measured((200.0 + i) * 1000.0), 0.3);
            reply(frame);
        }
        break;
    default:
        // Unknown bytes are dropped, as the firmware does.
        break;
    }
    // Dropped unknown bytes are counted here too.
    ++m_counts[static_cast<quint8>(command)];
    m_input.remove(0, consumed);
    return true;
}
