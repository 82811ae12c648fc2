#pragma once
// The one-line editor for a Coordinate used throughout the views: shows whole micrometres for
// Z, X-Y or X-Y-Z, takes one to three numbers typed in free form, and reports a committed new
// value with `changed`. setValue() from code never emits `changed`, so owners can mirror a
// model value into the field without loops. An optional trailing "go" action emits `go`.

#include "coordinate.h"

#include <QLineEdit>

class QAction;

class CoordinateField : public QLineEdit
{
    Q_OBJECT
public:
    explicit CoordinateField(QWidget *parent = nullptr);

    Coordinate value() const { return m_value; }
    void setValue(const Coordinate &value);

    int axisMask() const { return m_axisMask; }
    // 4 shows Z only, 3 X and Y, anything else all three; the text follows at the next refresh.
    void setAxisMask(int mask);

    QString undefinedText() const { return m_undefinedText; }
    void setUndefinedText(const QString &text);

    bool acceptUndefined() const { return m_acceptUndefined; }
    void setAcceptUndefined(bool accept);

    // Adds the trailing go-to action the first time; it is enabled while the value is set.
    void enableGo();
    QAction *goAction() const { return m_goAction; }

    QSize sizeHint() const override;
    // As wide as the size hint: a layout never cuts the value.
    QSize minimumSizeHint() const override;

    // The text shown for a value under a mask (whole micrometres, halves away from zero, each
    // number right-aligned in 7 characters).
    static QString displayText(const Coordinate &value, int mask);

signals:
    void changed(const Coordinate &value);
    void go(const Coordinate &value);

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    void commit();
    void refresh();
    QString shownText() const;

    QString m_undefinedText;
    Coordinate m_value;
    int m_axisMask = AxisAll;
    QAction *m_goAction = nullptr;
    bool m_acceptUndefined = false;
    bool m_edited = false;
};
