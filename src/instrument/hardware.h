#pragma once
// The one owner of the instrument's devices: the robot, the electronics board with its
// dispenser, the pump control, the curing relay and the humidity sensor. Every other part
// reaches a device through the single instance and must expect any pointer to be null.
// changed() announces every change of the set of devices, so that views re-bind.

#include <QObject>

class Electronics;
class HumiditySensor;
class PumpControl;
class RelayControl;
class Robot;

class Hardware : public QObject
{
    Q_OBJECT
public:
    explicit Hardware(QObject *parent = nullptr);
    // Tears down as shutdown() does.
    ~Hardware() override;

    static Hardware *instance();

    Robot *robot() const { return m_robot; }
    PumpControl *pump() const { return m_pump; }
    Electronics *electronics() const { return m_electronics; }
    RelayControl *relay() const { return m_relay; }
    HumiditySensor *humiditySensor() const { return m_humiditySensor; }

    // Creates the devices and, unless flags is 0 (no hardware), the robot named by the setting
    // "product", and connects it. True when a robot is held (or flags is 0). Expects an empty
    // aggregate.
    bool initialize(int flags);
    // Detaches every device, announces changed() while they still exist, then deletes them.
    void shutdown();

    // 0 no relay, 1 humidity control, 2 curing.
    int relayMode() const;

signals:
    void changed();

private:
    // The devices as a set of pointers, to tell whether initialize changed anything.
    QList<const QObject *> devices() const;

    Robot *m_robot = nullptr;
    PumpControl *m_pump = nullptr;
    Electronics *m_electronics = nullptr;
    RelayControl *m_relay = nullptr;
    HumiditySensor *m_humiditySensor = nullptr;
};
