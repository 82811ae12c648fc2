#include "hardware.h"

#include "config.h"
#include "electronics.h"
#include "humiditysensor.h"
#include "pump.h"
#include "relaycontrol.h"
#include "robot.h"

#include <QDebug>

#include <algorithm>

namespace {
Hardware *g_hardware = nullptr;
}

Hardware::Hardware(QObject *parent)
    : QObject(parent)
{
    if (!g_hardware)
        g_hardware = this;
}

Hardware::~Hardware()
{
    shutdown();
    if (g_hardware == this)
        g_hardware = nullptr;
}

Hardware *Hardware::instance()
{
    return g_hardware;
}

QList<const QObject *> Hardware::devices() const
{
    return {m_robot, m_pump, m_electronics, m_relay, m_humiditySensor};
}

bool Hardware::initialize(int flags)
{
    // Initialising a held aggregate again would leak its devices: let go of them first.
    const QList<const QObject *> held = devices();
    if (std::any_of(held.begin(), held.end(), [](const QObject *device) { return device != nullptr; }))
        shutdown();
    const QList<const QObject *> before = devices();

    // ---- Devices that exist whatever flags says, created in this order ----
    // (electronics, pump, relay, humidity sensor)
    m_electronics = new Electronics(this);
    m_pump = new PumpControl(this);
    m_relay = new RelayControl(this);
    m_humiditySensor = new HumiditySensor(this);
    m_humiditySensor->start(QThread::LowestPriority);

    // ---- The robot ----

    if (flags == 0) {
        qInfo() << "Running without hardware.";
        emit changed();
        return true;
    }

    const QString model =
        Config::instance() ? Config::instance()->value(QStringLiteral("product")).toString() : QString();
    if (model.isEmpty()) {
        qInfo() << "No robotics platform defined.";
        // The devices above were created all the same; views must bind to them.
        if (devices() != before)
            emit changed();
        return false;
    }

    qInfo() << "Initializing Robot:" << model << "...";
    Robot *robot = Robot::create(model);
    if (robot) {
        robot->setParent(this);
        if (!robot->connectHardware()) {
            qWarning() << "Can't connect to hardware";
            delete robot;
            robot = nullptr;
        }
    }
    m_robot = robot;
    emit changed();
    return m_robot != nullptr;
}

void Hardware::shutdown()
{
    Robot *robot = m_robot;
    PumpControl *pump = m_pump;
    Electronics *electronics = m_electronics;
    RelayControl *relay = m_relay;
    HumiditySensor *humiditySensor = m_humiditySensor;
    m_robot = nullptr;
    m_pump = nullptr;
    m_electronics = nullptr;
    m_relay = nullptr;
    m_humiditySensor = nullptr;
    // Views drop their references while the objects still exist.
    emit changed();
    // Deleted in this order: humidity sensor, pump, relay, robot, electronics.
    delete humiditySensor;
    delete pump;
    delete relay;
    delete robot;
    delete electronics;
}

int Hardware::relayMode() const
{
    if (!m_relay || !m_relay->isConnected())
        return 0;
    return m_humiditySensor && m_humiditySensor->isConnected() ? 1 : 2;
}
