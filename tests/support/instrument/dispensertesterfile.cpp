/*
 * Copies the optional settings file into the configuration directory of the current
 * TestEnvironment and deletes it again; one must exist before any call.
 */
#include "dispensertesterfile.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>

QString DispenserTesterFile::path()
{
    return QDir(TestEnvironment::instance()->configDirectory())
        .filePath(QStringLiteral("Dispenser Tester.xml"));
}

bool DispenserTesterFile::install()
{
    return QFile::copy(QStringLiteral(VELLACOR_SOURCE_DIR "/config/optional/Dispenser Tester.xml"), path());
}

void DispenserTesterFile::remove()
{
    QFile::remove(path());
}
