#pragma once
// The "Dispenser Tester": one Tarn-family controller driving a Z stage alone, for testing
// dispensers. It is offered only where its settings file ("Dispenser Tester.xml") is installed.

#include "dropwrighttarn.h"

class VudadadedAruzod : public DropwrightTarn
{
    Q_OBJECT
public:
    static const QString ModelName;

    explicit VudadadedAruzod(QObject *parent = nullptr);
    ~VudadadedAruzod() override;

    int axisMask() const override;
    bool isAvailable() const override;
};
