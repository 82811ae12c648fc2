#pragma once
// The base of every emulated device on the EmulatedBus: it is handed each write as it happens
// and answers at once through reply(); the reply becomes readable after the emulator's delay,
// in virtual time. Switches make it silent, slow or garbling, so tests reach every failure
// path of a protocol. Motor-controller emulators derive from it the same way.

#include "serialbus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>

class DeviceEmulator
{
public:
    explicit DeviceEmulator(const QString &description);
    virtual ~DeviceEmulator();
    DeviceEmulator(const DeviceEmulator &) = delete;
    DeviceEmulator &operator=(const DeviceEmulator &) = delete;

    QString description() const { return m_description; }
    quint32 location() const { return m_location; }

    // --- What a derived emulator implements ---
    // Every write in order, inside the port's write call; answer with reply().
    virtual void received(const QByteArray &bytes) = 0;
    // After the port configured the line (a baud-rate switch arrives here).
    virtual void configured(const SerialBus::LineSettings &settings) { Q_UNUSED(settings); }
    virtual void opened() {}
    virtual void closed() {}

    // --- State seen by tests ---
    bool isOpen() const { return m_open; }
    SerialBus::LineSettings lineSettings() const { return m_lineSettings; }
    int openCount() const { return m_openCount; }

    // --- Fault switches ---
    // Nothing is answered while silent (the port reads until its deadline).
    void setSilent(bool silent) { m_silent = silent; }
    bool isSilent() const { return m_silent; }
    // Each reply becomes readable this many milliseconds after the write that caused it.
    void setDelay(int ms) { m_delayMs = ms; }
    // Every reply byte is inverted.
    void setGarbled(bool garbled) { m_garbled = garbled; }
    // Answers this many more replies, then falls silent (-1: no limit).
    void setRepliesBeforeSilence(int replies) { m_repliesLeft = replies; }
    // Sends this many more reply bytes, then falls silent (-1: no limit); cuts a long reply.
    void setBytesBeforeSilence(int bytes) { m_bytesLeft = bytes; }
    // The channel is listed but cannot be opened (held by another program).
    void setOpenFails(bool fails) { m_openFails = fails; }
    bool openFails() const { return m_openFails; }

    // --- Traffic ---
    // Every byte written to the device since the last clearTraffic().
    QByteArray writtenBytes() const { return m_written; }
    // The writes one by one.
    QList<QByteArray> writes() const { return m_writes; }
    void clearTraffic();
    // Reply bytes queued and not yet read.
    int pendingBytes() const;

protected:
    // Queues bytes for the port to read (subject to the fault switches).
    void reply(const QByteArray &bytes);
    // Moves value towards goal by at most step (an emulated stage's travel in one update); true
    // when it got there.
    static bool approach(double &value, double goal, double step);

private:
    friend class EmulatedBus;
    friend class EmulatedConnection;

    struct Chunk
    {
        qint64 readyAt;
        QByteArray bytes;
    };

    void attach(quint32 location) { m_location = location; }
    void open();
    void close();
    void configure(const SerialBus::LineSettings &settings);
    void deliver(const QByteArray &bytes);
    // Moves readable bytes into buffer; returns how many.
    int take(char *buffer, int count);
    // The clock time at which the next queued byte is readable; -1 when none is queued.
    qint64 nextReady() const;
    void purge() { m_queue.clear(); }

    QString m_description;
    quint32 m_location = 0;
    bool m_open = false;
    int m_openCount = 0;
    SerialBus::LineSettings m_lineSettings;
    bool m_silent = false;
    int m_delayMs = 0;
    bool m_garbled = false;
    int m_repliesLeft = -1;
    int m_bytesLeft = -1;
    bool m_openFails = false;
    QByteArray m_written;
    QList<QByteArray> m_writes;
    std::deque<Chunk> m_queue;
};
