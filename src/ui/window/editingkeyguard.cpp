#include "editingkeyguard.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

EditingKeyGuard::EditingKeyGuard(const QVector<int> &keys, QObject *parent)
    : QObject(parent)
    , m_keys(keys)
{
}

bool EditingKeyGuard::isEditing(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
            qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QTextEdit *>(w) ||
            qobject_cast<const QPlainTextEdit *>(w))
            return true;
    }
    return false;
}

bool EditingKeyGuard::eventFilter(QObject *watched, QEvent *event)
{
    // The toolkit asks the focus widget first whether it wants a key before any shortcut
    // fires; accepting on its behalf hands it the key press instead.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers blocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
        if (m_keys.contains(key->key()) && !(key->modifiers() & blocking) && watched->isWidgetType() &&
            isEditing(static_cast<QWidget *>(watched))) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
