#pragma once
// The world the project views are tested in: a fresh configuration, the project, the surface
// calibration and, on request, the hardware aggregate with the simulated robot "Virtual". The
// undo history is the headless one, emptied for every test. Also writes small pattern files.

#include "command.h"
#include "config.h"
#include "hardware.h"
#include "pattern.h"
#include "project.h"
#include "robot.h"
#include "surfacecalibration.h"
#include "testenvironment.h"

#include <QFile>
#include <QUndoStack>

#include <memory>

class ProjViewsFixture
{
public:
    // withRobot: a Hardware aggregate holding "Virtual"; else one without any device.
    explicit ProjViewsFixture(bool withRobot)
    {
        TestEnvironment::instance()->resetConfig();
        UndoHistory::stack()->clear();
        surface = std::make_unique<SurfaceCalibration>();
        project = std::make_unique<Project>();
        hardware = std::make_unique<Hardware>();
        if (withRobot) {
            Config::instance()->setValue(QStringLiteral("product"), QStringLiteral("Virtual"));
            if (!hardware->initialize(3))
                qFatal("no simulated robot");
        }
    }
    ~ProjViewsFixture()
    {
        // Commands may hold records of the project; they go before it.
        UndoHistory::stack()->clear();
        hardware.reset();
        project.reset();
        surface.reset();
    }

    Robot *robot() const { return hardware->robot(); }
    static QUndoStack *stack() { return UndoHistory::stack(); }

    // A pattern file with the given layers and item elements; "<featurewidth>" etc. may be
    // among the children.
    static QString patternFile(const QString &name, const QString &children)
    {
        const QString path = TestEnvironment::instance()->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<pattern>%1</pattern>\n").arg(children).toUtf8());
        return path;
    }
    static QString layer(const QString &name)
    {
        return QStringLiteral("<solutionlayer><solutionname>%1</solutionname></solutionlayer>").arg(name);
    }
    static QString point(const QString &layer, double x, double y)
    {
        return QStringLiteral("<point><solution>%1</solution><x>%2</x><y>%3</y></point>")
            .arg(layer)
            .arg(x)
            .arg(y);
    }
    // A new pattern of the project, loaded from a file written from the children.
    Pattern *addPattern(const QString &name, const QString &children)
    {
        auto *pattern = new Pattern;
        pattern->setProperty(QStringLiteral("path"), patternFile(name, children));
        project->addPattern(pattern);
        return pattern;
    }

    std::unique_ptr<SurfaceCalibration> surface;
    std::unique_ptr<Project> project;
    std::unique_ptr<Hardware> hardware;
};
