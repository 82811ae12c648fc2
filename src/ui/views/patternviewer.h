#pragma once
// The central picture of the selected pattern: its canvas and every item of every enabled layer
// in the layer's colour, with the selection and the printer's per-item status, the path the head
// has travelled during a print, and the origin cross. Control-click moves the pattern origin to
// the clicked point (an undoable command). The viewer observes the pattern and never owns it.
//
// Large patterns stay cheap to show: each item's filled shape is built once per pattern and
// feature width, and the canvas with every item is kept as a picture at the widget's size. A
// paint puts the picture on screen and draws only the travelled path and the origin over it; an
// item whose flags change (the printer's status, a selection) is redrawn into the picture within
// its own bounds, together with the items that overlap them.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTransform>
#include <QVector>
#include <QWidget>

class Pattern;
class PatternItem;
class QPainter;
class SolutionLayer;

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
    void resizeEvent(QResizeEvent *event) override;

private:
    // One layer's items with their shapes in pattern micrometres (before the half-width shift)
    // and the shapes' bounds.
    struct LayerShapes
    {
        SolutionLayer *layer = nullptr;
        QVector<PatternItem *> items;
        QVector<QPainterPath> shapes;
        QVector<QRectF> bounds;
    };

    void patternChanged();
    void itemChanged(PatternItem *item);
    bool shapesCurrent() const;
    // Builds every item's shape; with a painter (prepared by prepareItemPainter) it draws each
    // one as it goes.
    void buildShapes(QPainter *painter = nullptr);
    void prepareItemPainter(QPainter &painter, const QTransform &view, double featureWidth) const;
    bool itemBrush(int flags, const QColor &layerColor, QColor *brush) const;
    // Draws the canvas and the items that meet clip (pattern units; null rect: everything).
    void drawItems(QPainter &painter, const QTransform &view, const QRectF &clip) const;
    void renderPicture(const QTransform &view);
    void redrawItems(const QTransform &view);

    QPointer<Pattern> m_pattern;
    QList<QMetaObject::Connection> m_patternConnections;
    QVector<LayerShapes> m_shapes;
    double m_shapesWidth = -1;
    QImage m_picture;
    QTransform m_pictureView;
    bool m_pictureValid = false;
    // Pattern::changed signals not yet explained by an item's own change: any left at the next
    // paint mean the whole picture is drawn again.
    int m_unexplainedChanges = 0;
    QVector<PatternItem *> m_dirtyItems;
    QPainterPath m_path;
    QColor m_foreground;
    QColor m_selectionColor;
    QColor m_statusColor;
    QColor m_pathColor;
    QColor m_curedColor;
    QColor m_canvasColor;
};
