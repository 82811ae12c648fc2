#include "coordinatefield.h"

#include <QAction>
#include <QFontMetrics>
#include <QIcon>
#include <QStyle>
#include <QStyleOptionFrame>

#include <cmath>

namespace {
// Whole micrometres, halves away from zero. Formatting the rounded double (never an int cast)
// keeps huge and non-finite components well defined; adding 0.0 turns -0 into 0.
QString componentText(double v)
{
    return QStringLiteral("%1").arg(QString::number(std::round(v) + 0.0, 'f', 0), 7);
}
} // namespace

CoordinateField::CoordinateField(QWidget *parent)
    : QLineEdit(parent)
{
    setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setFixedPitch(true);
    f.setStyleHint(QFont::TypeWriter);
    setFont(f);
    connect(this, &QLineEdit::editingFinished, this, &CoordinateField::commit);
    connect(this, &QLineEdit::returnPressed, this, &CoordinateField::commit);
    connect(this, &QLineEdit::textEdited, this, [this] { m_edited = true; });
    refresh();
}

void CoordinateField::setValue(const Coordinate &value)
{
    if (value == m_value)
        return;
    m_value = value;
    refresh();
}

void CoordinateField::setAxisMask(int mask)
{
    m_axisMask = mask;
}

void CoordinateField::setUndefinedText(const QString &text)
{
    m_undefinedText = text;
    if (!m_value.isSet())
        refresh();
}

void CoordinateField::setAcceptUndefined(bool accept)
{
    if (accept == m_acceptUndefined)
        return;
    m_acceptUndefined = accept;
    refresh();
}

void CoordinateField::enableGo()
{
    if (!m_goAction) {
        m_goAction = addAction(QIcon(QStringLiteral(":goTo")), QLineEdit::TrailingPosition);
        m_goAction->setObjectName(QStringLiteral("go"));
        connect(m_goAction, &QAction::triggered, this, [this] { emit go(m_value); });
    }
    refresh();
}

QSize CoordinateField::sizeHint() const
{
    QSize size = QLineEdit::sizeHint();
    QString sample;
    if (m_axisMask == AxisZ)
        sample = QStringLiteral(" 9999999 ");
    else if (m_axisMask == AxisXY)
        sample = QStringLiteral(" 9999999  9999999 ");
    else
        sample = QStringLiteral(" 9999999  9999999  9999999 ");
    // The text and the line edit's own frame and margins, so the widest value is never cut.
    int width = QFontMetrics(font()).horizontalAdvance(sample);
    const QMargins margins = textMargins();
    width += margins.left() + margins.right() + 2 * 2;
    QStyleOptionFrame option;
    initStyleOption(&option);
    width =
        style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, size.height()), this).width();
    if (m_goAction)
        width += 24;
    size.setWidth(width);
    return size;
}

QSize CoordinateField::minimumSizeHint() const
{
    return QSize(sizeHint().width(), QLineEdit::minimumSizeHint().height());
}

QString CoordinateField::displayText(const Coordinate &value, int mask)
{
    if (mask == AxisZ)
        return QStringLiteral("%1").arg(componentText(value.z));
    if (mask == AxisXY)
        return QStringLiteral("%1  %2").arg(componentText(value.x), componentText(value.y));
    return QStringLiteral("%1  %2  %3")
        .arg(componentText(value.x), componentText(value.y), componentText(value.z));
}

void CoordinateField::focusOutEvent(QFocusEvent *event)
{
    if (m_edited)
        commit();
    QLineEdit::focusOutEvent(event);
}

void CoordinateField::commit()
{
    // The shown text drops fractions and the axes the mask hides; read back unchanged (a Tab
    // through the field, Return on it) it would overwrite them, so it counts as no entry.
    if (text() == shownText()) {
        m_edited = false;
        return;
    }
    const Coordinate parsed = Coordinate::fromUserText(text());
    if (parsed.isSet() || m_acceptUndefined) {
        if (Coordinate::exactDifferenceMask(parsed, m_value) != 0) {
            m_value = parsed;
            emit changed(m_value);
        }
    }
    refresh();
    m_edited = false;
}

QString CoordinateField::shownText() const
{
    if (m_value.isSet())
        return displayText(m_value, m_axisMask);
    if (!m_undefinedText.isEmpty())
        return m_undefinedText;
    return m_acceptUndefined ? tr("UNDEFINED") : tr("N/A");
}

void CoordinateField::refresh()
{
    if (m_goAction)
        m_goAction->setEnabled(m_value.isSet());
    // setText does not raise textEdited, so this never counts as an edit.
    setText(shownText());
}
