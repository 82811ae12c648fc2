#pragma once
// The registry of robot models: model name -> creator of a new, unparented robot, sorted by
// name. It fills itself with the built-in models on first use (builtInModels in
// robotfactory.cpp), so a model needs no static initialiser that static linking could drop;
// a model added there is listed and created by name everywhere. Robot::registerModel,
// Robot::create and Robot::models forward here.

#include "robot.h"

#include <QMap>
#include <QString>
#include <QStringList>

class RobotFactory
{
public:
    struct Model
    {
        QString name;
        Robot::Creator creator;
        // False keeps the model out of the registry (listed nowhere, never created).
        bool enabled = true;
    };

    // Enters the creator under the name when enabled (replacing an earlier one); returns the
    // name either way.
    static QString registerModel(const QString &name, Robot::Creator creator, bool enabled);
    // A new robot named after its model, or null when the name has no creator.
    static Robot *create(const QString &name);
    static QStringList models();

private:
    static QMap<QString, Robot::Creator> &registry();
    // Every model the program ships, in no particular order (the registry sorts).
    static QList<Model> builtInModels();
};
