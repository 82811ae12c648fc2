#pragma once
// The pump control: a placeholder device that the hardware dialog lists. No pump is driven by
// the program; the object exists so that views can bind to it like to any other device.

#include <QObject>

class PumpControl : public QObject
{
    Q_OBJECT
public:
    explicit PumpControl(QObject *parent = nullptr);
    ~PumpControl() override;

    bool isConnected() const { return false; }

signals:
    void stateChanged();
};
