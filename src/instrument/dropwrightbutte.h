#pragma once
// The "Dropwright Butte": a Tarn in every respect but its name, so that it reads its own model
// file ("Dropwright Butte.xml").

#include "dropwrighttarn.h"

class DropwrightButte : public DropwrightTarn
{
    Q_OBJECT
public:
    static const QString ModelName;

    explicit DropwrightButte(QObject *parent = nullptr);
    ~DropwrightButte() override;
};
