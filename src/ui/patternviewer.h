#pragma once
// The central picture of the selected pattern: its canvas and every item of every enabled layer
// in the layer's colour, with the selection and the printer's per-item status, the path the head
// has travelled during a print, and the origin cross. Control-click moves the pattern origin to
// the clicked point (an undoable command). The viewer observes the pattern and never owns it.

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QTransform>
#include <QWidget>

class Pattern;

class PatternViewer : public QWidget
{
    Q_OBJECT
public:
    explicit PatternViewer(QWidget *parent = nullptr);

    Pattern *pattern() const;
    // Null shows nothing. Another pattern empties the overlay path.
    void setPattern(Pattern *pattern);
    // Pattern coordinates (micrometres), drawn over the items.
    void setPath(const QPainterPath &path);
    QPainterPath path() const { return m_path; }

    // Pattern micrometres to widget pixels for the current size; false when the pattern's extent
    // gives no usable mapping (no pattern, no items, or no finite scale).
    bool viewTransform(QTransform *transform) const;

    QColor selectionColor() const { return m_selectionColor; }
    QColor statusColor() const { return m_statusColor; }
    QColor pathColor() const { return m_pathColor; }
    QColor curedColor() const { return m_curedColor; }
    QColor canvasColor() const { return m_canvasColor; }

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<Pattern> m_pattern;
    QMetaObject::Connection m_patternConnection;
    QPainterPath m_path;
    QColor m_foreground;
    QColor m_selectionColor;
    QColor m_statusColor;
    QColor m_pathColor;
    QColor m_curedColor;
    QColor m_canvasColor;
};
