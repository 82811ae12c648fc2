/*
 * Imports settings in three steps: read the file into a map, reduce it to the entries that differ
 * from the current configuration, and apply those after the user agrees. The question and the
 * commands use the same reduced map, so what is applied is what was compared. All changes go
 * through UndoHistory as one macro.
 */
#include "settingsfileimport.h"

#include "command.h"
#include "config.h"
#include "propertyobject.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace {
// More lines than this make the question box taller than a screen.
constexpr int ListedKeys = 20;

// Free functions have no QObject::tr, so this stands in for it with a fixed translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("SettingsFileImport", text);
}
} // namespace

namespace SettingsFileImport {

// Entries with an invalid value are left out. With A = 1 and B = 3 in use, a file holding A = 1
// and B = 2 yields just B = 2. Without a configuration the result is empty.
QVariantMap changedEntries(const QVariantMap &entries)
{
    QVariantMap changed;
    const Config *config = Config::instance();
    if (!config)
        return changed;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        if (it.value().isValid() && config->value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    return changed;
}

// True means that commands were pushed; a failed read, a file without changes and a refusal all
// return false.
bool importFile(QWidget *parent, const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    Config *config = Config::instance();
    const QVariantMap entries = config ? Config::readFile(path) : QVariantMap();
    // An empty map stands for a missing configuration as well as a file that yielded no entries,
    // so both end in the same warning.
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
                     .arg(it.key(), PropertyObject::valueText(config->value(it.key())),
                          PropertyObject::valueText(it.value()));
    // With 23 changes the question lists the first 20 in key order, followed by "... and 3 more".
    if (changed.size() > ListedKeys)
        lines << tr("... and %1 more").arg(changed.size() - ListedKeys);
    // Passing both texts to one arg call replaces the markers in a single pass, so a "%2" inside
    // the file name is not taken for a marker.
    const QString question = tr("Importing \"%1\" changes these settings:\n\n%2\n\nImport them? "
                                "The import can be undone.")
                                 .arg(name, lines.join(QLatin1Char('\n')));
    // No is the default button, so pressing Enter without reading imports nothing.
    if (QMessageBox::question(parent, tr("Import Settings File"), question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return false;

    // The macro makes the import one undo step, however many settings it changes. It must be
    // closed by endMacro, or later commands would join it.
    UndoHistory::beginMacro(tr("Import Settings: %1").arg(name));
    for (auto it = changed.cbegin(); it != changed.cend(); ++it)
        UndoHistory::push(new SetDefaultCommand(it.key(), it.value()));
    UndoHistory::endMacro();
    qInfo().noquote() << QStringLiteral("Imported %1 settings from %2").arg(changed.size()).arg(path);
    return true;
}

} // namespace SettingsFileImport
