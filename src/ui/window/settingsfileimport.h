#pragma once
// Importing a settings file dropped on the window: reads it, asks the operator with the list of
// settings it would change, and writes them as one undoable step. Nothing is written without a
// Yes, and a file that yields no settings gets a message instead.

#include <QString>
#include <QVariantMap>

class QWidget;

namespace SettingsFileImport {

// Asks over parent and imports; true when something was written.
bool importFile(QWidget *parent, const QString &path);

} // namespace SettingsFileImport
