#pragma once
// The central picture of the selected pattern: its canvas and every item of every enabled layer
// in the layer's colour, with the selection and the printer's per-item status, the path the head
// has travelled during a print, and the origin cross. Control-click moves the pattern origin to
// the clicked point (an undoable command). The viewer observes the pattern and never owns it.
//
// Large patterns stay cheap to show: each item's outline is read once per pattern and feature
// width, and the canvas with every item is kept as a picture at the widget's size, painted in
// horizontal bands on worker threads. A paint puts the picture on screen and draws only the
// travelled path and the origin over it; an item whose flags change (the printer's status, a
// selection) is redrawn into the picture within its own bounds, together with the items that
// overlap them. A resize is answered at once with the previous picture scaled; the exact one
// follows as soon as the event loop is free.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QTransform>
#include <QVector>
#include <QWidget>

#include <memory>

class Pattern;
class PatternItem;
class QPainter;
class QTimer;
class SolutionLayer;

class PatternViewer : public QWidget
{
    Q_OBJECT
public:
    explicit PatternViewer(QWidget *parent = nullptr);
    ~PatternViewer() override;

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
    struct Shapes;
    struct DrawnItem;

    void patternChanged();
    void itemChanged(PatternItem *item);
    // The item's index among the shapes; -1 when it has none.
    int shapeOf(PatternItem *item);
    bool shapesCurrent() const;
    void buildShapes();
    bool itemBrush(int flags, const QColor &layerColor, QColor *brush) const;
    // The items to draw, in drawing order, whose shapes meet area (pattern micrometres before the
    // half-width shift; a null rect: every item).
    QVector<DrawnItem> drawnItems(const QRectF &area) const;
    // Draws the drawn items whose shapes meet area (as above) under the painter's transform and
    // half-width shift, with the painter on image; dots under a pixel go into the image directly,
    // within pixels (device pixels). Runs on worker threads too: it reads nothing but its
    // arguments.
    static void paintItems(QPainter &painter, QImage &image, const QRect &pixels, const Shapes &shapes,
                           const QVector<DrawnItem> &drawn, const QRectF &area, double featureWidth);
    void renderPicture(const QTransform &view);
    // Into the picture as it stands, at the view it was drawn for.
    void redrawItems();

    QPointer<Pattern> m_pattern;
    QList<QMetaObject::Connection> m_patternConnections;
    std::unique_ptr<Shapes> m_shapes;
    QImage m_picture;
    QSize m_pictureSize; // in widget pixels
    QTransform m_pictureView;
    bool m_pictureValid = false;
    // Runs from a resize until the exact picture is wanted; meanwhile paints scale the previous.
    QTimer *m_exactTimer = nullptr;
    QSize m_resizedTo; // as the last resize event gave it
    // Pattern::changed signals not yet explained by an item's own change: any left at the next
    // paint mean the whole picture is drawn again.
    int m_unexplainedChanges = 0;
    // Shapes whose items' flags changed since the picture was drawn.
    QVector<int> m_dirtyShapes;
    QPainterPath m_path;
    QColor m_foreground;
    QColor m_selectionColor;
    QColor m_statusColor;
    QColor m_pathColor;
    QColor m_curedColor;
    QColor m_canvasColor;
};
