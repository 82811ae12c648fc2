#pragma once
// The piezo micro-dispenser on the electronics board: the operator's dispensing and spraying
// settings, and the electrical watch over the nozzle. The board measures the dispenser's
// response at five frequencies (channels); every 100 ms a sample is classified against each
// channel's calibrated average and spread. The calibration side (impedance scan, resonances,
// statistics and the three files) is in dispenserscan.cpp. Owned by its Electronics.

#include "propertyobject.h"

#include <QVector>

#include <array>

class Electronics;
class Progress;
class QTimer;

class Dispenser : public PropertyObject
{
    Q_OBJECT
public:
    // The monitor's classification of a sample (the numbers are tested by callers).
    enum State {
        Unassigned = 0, // every channel's frequency lies above 1 780 000 Hz
        Unchanged = 1,
        Changed = 3,
        Marginal = 5,
        NoSignal = 8, // two or more readings below 200 (a failed sample is -1 everywhere)
    };

    static constexpr int channelCount = 5;
    // Sample replies lost in a row after which the monitor takes the board for gone.
    static constexpr int LostRepliesBeforeStop = 3;

    struct CalibrationEntry
    {
        double frequency = 0; // Hz
        quint8 code = 0;      // the board's own code, carried unchanged (0 is sent as 1)
    };
    struct Reading
    {
        double value = -1;
        double phase = -1; // radians
    };
    struct ChannelStatistics
    {
        double average = 0;
        double stdDev = 0;
        double frequency = -1; // Hz
        quint8 code = 0;
    };
    struct ScanPoint
    {
        double value = 0;
        double phase = 0;     // radians
        double frequency = 0; // Hz
        quint8 code = 0;      // type 1: the calibration table's code of this frequency
    };
    struct Resonance
    {
        ScanPoint start;  // the valley where the rise begins
        ScanPoint peak;   // the top where it ends
        ScanPoint middle; // halfway between them by index
        double size = 0;  // peak value - start value
    };
    // Told every scan point right after it is measured (a view draws the curve as it grows).
    class ImpedanceScanInterface
    {
    public:
        virtual ~ImpedanceScanInterface() = default;
        virtual void point(double frequencyKHz, double amplitude) = 0;
    };

    using Readings = std::array<Reading, channelCount>;
    using Statistics = std::array<ChannelStatistics, channelCount>;
    using Entries = std::array<CalibrationEntry, channelCount>;

    // Loads "Calibration.csv" and "statistics.txt", sends the monitoring frequencies to the
    // board and starts the 100 ms monitor.
    explicit Dispenser(Electronics *electronics);
    // Stops the monitor and writes "statistics.txt".
    ~Dispenser() override;

    Electronics *electronics() const { return m_electronics; }

    // Properties fall back to the root configuration and are written through to it.
    void setProperty(const QString &name, const QVariant &value) override;
    QVariant property(const QString &name, const QVariant &defaultValue = QVariant()) const override;
    double dispensingFrequency() const;
    double dispensingVoltage() const;
    double dispensingDuration() const;
    double sprayingFrequency() const;
    double sprayingVoltage() const;
    double sprayingDuration() const;
    // Sets both the dispensing and the spraying frequency (Hz).
    void setFrequency(double hertz);

    // Monitoring: the 100 ms timer runs exactly while it is on.
    void setMonitoring(bool on);
    bool isMonitoring() const { return m_monitoring; }
    Readings readings() const { return m_readings; }
    Statistics statistics() const { return m_statistics; }
    int state() const { return m_state; }
    double sigmaFactor() const { return m_sigmaFactor; }
    double changedThreshold() const { return m_changedThreshold; }
    double marginalThreshold() const { return m_marginalThreshold; }
    const QVector<CalibrationEntry> &calibrationTable() const { return m_calibration; }

    // One sample from the board; -1 everywhere when the reply is short or there is no board.
    // ok (optional) tells whether the whole reply arrived.
    Readings readSample(bool *ok = nullptr);
    State classify(const Readings &readings, const Statistics &statistics) const;
    // In [0, 1]; non-finite readings are skipped and a channel whose level is not a number
    // (reading equal to an average of spread 0) counts as unchanged.
    double changeScore(const Readings &readings, const Statistics &statistics) const;
    double channelLevel(double value, double average, double stdDev) const;
    // Samples and classifies against the given snapshot (the surface search's baseline); an
    // unchanged sample smooths the own statistics, not the snapshot. No state, no signal.
    State sampleState(const Statistics &statistics);
    // Up to two samples against the own statistics.
    bool needsCalibration();
    // One tick of the 100 ms monitor (does nothing while monitoring is off): sample, classify,
    // smooth an unchanged sample into the statistics, announce newSample(). A lost reply is
    // logged and skipped; LostRepliesBeforeStop in a row stop the monitor (monitorStopped).
    void monitorTick();
    void setMonitoringFrequencies(const Entries &entries);
    Statistics smoothStatistics(const Readings &readings, const Statistics &statistics) const;

    // Calibration side (dispenserscan.cpp).
    // Scan in scan order. ok (optional) is false when the board stopped answering: the scan
    // then ends at the first missing reply and holds the points measured before it.
    QVector<ScanPoint> impedanceScan(ImpedanceScanInterface *view, Progress *progress, bool *ok = nullptr);
    static QVector<Resonance> findResonances(const QVector<ScanPoint> &scan);
    // Exactly three; the built-in ones when the scan gave fewer than three.
    static QVector<Resonance> selectResonances(const QVector<Resonance> &resonances);
    static QVector<Resonance> builtInResonances();
    static Entries pickFrequencies(const QVector<Resonance> &resonances);
    // 30 samples per channel; replaces the statistics and writes "statistics.txt". Returns false
    // (statistics unchanged, the previous frequencies sent back) when a sample did not arrive.
    bool calibrateStatistics(const Entries &entries, Progress *progress);
    void resetStatistics();
    // Replaces the statistics (the calibration sequence restores them after a failure).
    void setStatistics(const Statistics &statistics) { m_statistics = statistics; }
    void saveScan(const QVector<ScanPoint> &scan) const;
    bool loadCalibration(const QString &path);
    // From the file, or derived from the table when the file cannot be opened.
    void loadStatistics(const QString &path, const QVector<CalibrationEntry> &table);
    void saveStatistics() const;

    // The files: "Calibration.csv" in the configuration directory, the other two in the
    // application's local data folder.
    static QString calibrationPath();
    static QString statisticsPath();
    static QString scanPath();

    // Type-1 helpers, shared by sampling and the type-1 scan.
    static double sineAmplitude(const QVector<double> &samples);
    // A 260-byte block: 65 big-endian 16-bit samples of A, then 65 of B.
    static void splitChannels(const char *block, QVector<double> &a, QVector<double> &b);
    // value = 1000 * amplitude(B) / amplitude(A); non-finite when A is flat.
    static double blockValue(const char *block);
    // A 6-byte type-2 group: signed 24-bit R then X, most significant byte first.
    static Reading decodeImpedance(const char *group);

signals:
    void newSample();
    // The monitor gave up on a board that no longer answers; message is for the operator.
    void monitorStopped(const QString &message);

private:
    QByteArray monitoringCommand(const Entries &entries, bool *valid) const;

    Electronics *m_electronics;
    QVector<CalibrationEntry> m_calibration;
    Readings m_readings;
    Statistics m_statistics;
    Entries m_monitoringEntries;
    int m_state = 0;
    bool m_monitoring = false;
    int m_lostReplies = 0; // in a row
    const double m_sigmaFactor = 15.0;
    const double m_changedThreshold = 0.6;
    const double m_marginalThreshold = 0.4;
    QTimer *m_timer = nullptr;
};
