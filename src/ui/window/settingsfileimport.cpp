#include "settingsfileimport.h"

#include "command.h"
#include "config.h"
#include "hardware.h"
#include "propertyobject.h"
#include "robot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace {
// More lines than this make the question box taller than a screen.
constexpr int ListedKeys = 20;

QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsFileImport", text);
}

// A robot's own settings (those its model file defines) are kept per robot model: they go
// through the robot's Config, which stores them under the model; everything else through the
// root. Written to the root, a robot key would hide behind the model's stored value.
Config *configFor(const QString &key)
{
    const Hardware *hardware = Hardware::instance();
    Robot *robot = hardware ? hardware->robot() : nullptr;
    if (robot && robot->config() && robot->config()->keys().contains(key))
        return robot->config();
    return Config::instance();
}

// The entries of the file whose values differ from what the settings in use hold now.
QVariantMap changedEntries(const QVariantMap &entries)
{
    QVariantMap changed;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it.value().isValid() && configFor(it.key())->value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    return changed;
}
} // namespace

namespace SettingsFileImport {

bool importFile(QWidget *parent, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    Config *config = Config::instance();
    const QVariantMap entries = config ? Config::readFile(path) : QVariantMap();
    if (entries.isEmpty()) {
        QMessageBox::warning(parent, tr("Import Settings File"),
                             tr("No settings could be read from \"%1\".").arg(name), QMessageBox::Ok);
        return false;
    }
    const QVariantMap changed = changedEntries(entries);
    if (changed.isEmpty()) {
        qInfo().noquote() << QStringLiteral("Settings file %1 changes no setting").arg(path);
        QMessageBox::information(parent, tr("Import Settings File"),
                                 tr("\"%1\" holds the settings already in use: nothing changes.").arg(name),
                                 QMessageBox::Ok);
        return false;
    }

    QStringList lines;
    for (auto it = changed.cbegin(); it != changed.cend() && lines.size() < ListedKeys; ++it)
        lines << QStringLiteral("%1: %2 \u2192 %3")
                     .arg(it.key(), PropertyObject::valueText(configFor(it.key())->value(it.key())),
                          PropertyObject::valueText(it.value()));
    if (changed.size() > ListedKeys)
        lines << tr("... and %1 more").arg(changed.size() - ListedKeys);
    const QString question = tr("Importing \"%1\" changes these settings:\n\n%2\n\nImport them? "
                                "The import can be undone.")
                                 .arg(name, lines.join(QLatin1Char('\n')));
    if (QMessageBox::question(parent, tr("Import Settings File"), question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;

    UndoHistory::beginMacro(tr("Import Settings: %1").arg(name));
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        UndoHistory::push(new SetDefaultCommand(it.key(), it.value(), configFor(it.key())));
    UndoHistory::endMacro();
    qInfo().noquote() << QStringLiteral("Imported %1 settings from %2").arg(changed.size()).arg(path);
    return true;
}

} // namespace SettingsFileImport
