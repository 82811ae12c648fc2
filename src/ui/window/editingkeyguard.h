#pragma once
// Keeps single-key window shortcuts (Home, Backspace) away from widgets that use those keys
// themselves: while a text field, spin box, list, tree or table has the focus, the key goes to
// that widget and the shortcut does not fire. Installed on the application by the window that
// owns the shortcuts.

#include <QObject>
#include <QVector>

class QWidget;

class EditingKeyGuard : public QObject
{
    Q_OBJECT
public:
    // keys: Qt::Key values, guarded only when pressed without Control, Alt or Meta.
    EditingKeyGuard(const QVector<int> &keys, QObject *parent = nullptr);

    // True for the widgets (and their inner parts, such as a spin box's line edit or an item
    // view's viewport and editors) that take the guarded keys as their own.
    static bool isEditing(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVector<int> m_keys;
};
