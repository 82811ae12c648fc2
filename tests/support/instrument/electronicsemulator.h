#pragma once
// The dispenser electronics board on the emulated bus, firmware type 1 or type 2, speaking
// the board's byte protocol: version, output relay, amplitude and frequency words, samples,
// monitoring frequencies and both impedance scans. The dispenser it measures is a response
// curve over frequency (three resonances by default), optionally touching a surface (which
// shifts the response), with small deterministic noise.

#include "deviceemulator.h"

#include <QVector>

#include <functional>

class ElectronicsEmulator : public DeviceEmulator
{
public:
    explicit ElectronicsEmulator(int type = 1);

    int type() const { return m_type; }
    // The text answered to "v" (a CR is appended).
    void setVersion(const QByteArray &version) { m_version = version; }

    // Board state as the commands left it.
    bool relayWaveform() const { return m_relayWaveform; }
    int voltageCode() const { return m_voltageCode; }
    quint32 frequencyWord() const { return m_frequencyWord; }
    // Hertz from the last "F" word with this board's clock.
    double frequency() const;
    // The monitoring frequencies (Hz) and codes of the last "S" command.
    QVector<double> monitoringFrequencies() const { return m_monitorFrequencies; }
    QVector<int> monitoringCodes() const { return m_monitorCodes; }
    int scanCode() const { return m_scanCode; }
    // How often each command byte was received.
    int commandCount(char command) const;
    // Every frequency set by "F", in order.
    QVector<double> frequencyHistory() const { return m_frequencyHistory; }

    // The dispenser's response amplitude at a frequency in hertz.
    using Response = std::function<double(double hertz)>;
    void setResponse(Response response) { m_response = std::move(response); }
    static double defaultResponse(double hertz);
    double response(double hertz) const;
    // A touching nozzle scales the response by this factor.
    void setContact(bool contact) { m_contact = contact; }
    void setContactFactor(double factor) { m_contactFactor = factor; }
    // Peak-to-peak spread of the deterministic noise added to each measured value.
    void setNoise(double amplitude) { m_noise = amplitude; }
    // Type 1: the reference signal A of every block is flat (its amplitude is zero).
    void setFlatReference(bool flat) { m_flatReference = flat; }

    // Frame builders, also used by tests that decode by hand.
    QByteArray type1Block(double value) const;
    static QByteArray type2Group(double value, double phase);

    void received(const QByteArray &bytes) override;

private:
    double measured(double hertz);
    bool handle();

    int m_type;
    QByteArray m_version;
    QByteArray m_input;
    bool m_relayWaveform = false;
    int m_voltageCode = 0;
    quint32 m_frequencyWord = 0;
    QVector<double> m_frequencyHistory;
    QVector<double> m_monitorFrequencies;
    QVector<int> m_monitorCodes;
    int m_scanCode = 0;
    int m_counts[256] = {};
    Response m_response;
    bool m_contact = false;
    double m_contactFactor = 0.8;
    double m_noise = 0.2;
    bool m_flatReference = false;
    quint32 m_seed = 12345;
};
