#pragma once
// The dispenser electronics board on "Dual RS232 A": the output relay (waveform to the
// dispenser during a burst, back to the measuring electronics otherwise), the drive amplitude
// and frequency, timed dispense and spray bursts, and the Dispenser model that samples over the
// same link. Two board generations, told apart by the version text at connection.

#include <QObject>
#include <QString>

#include <memory>

class Dispenser;
class Progress;
class SerialPort;

class Electronics : public QObject
{
    Q_OBJECT
public:
    // Connects and identifies the board, then creates the dispenser when a board answered.
    explicit Electronics(QObject *parent = nullptr);
    // Deletes the dispenser, then the port.
    ~Electronics() override;

    // 0 when no board answered, else 1 or 2.
    int type() const { return m_type; }
    QString version() const { return m_version; }
    SerialPort *port() const { return m_port; }
    Dispenser *dispenser() const { return m_dispenser.get(); }

    // true = waveform, false = electronics; checks the board's echo.
    bool setRelay(bool waveform);
    // Volts; negative or non-finite values send 0, 20 V and above the top code.
    void setVoltage(double volts);
    void setFrequency(double hertz);
    bool start(double frequency, double voltage);
    void stop();
    // Seconds, hertz, volts. False when the relay failed or the operator cancelled. Both
    // bursts pause the dispenser monitor and leave it as they found it.
    bool dispense(double duration, double frequency, double voltage, Progress *progress);
    // A negative duration with a progress sprays until cancelled; without a progress it is 0.
    bool spray(double duration, double frequency, double voltage, Progress *progress, double step = 20000);
    void setMonitoring(bool on);

    static int voltageCode(double volts);
    // The 32-bit word of the "F" command for this board's clock.
    quint32 frequencyWord(double hertz) const;

    static const char *portDescription() { return "Dual RS232 A"; }
    static constexpr int baudRate = 115200;

private:
    SerialPort *m_port = nullptr;
    std::unique_ptr<Dispenser> m_dispenser;
    int m_type = 0;
    QString m_version;
};
