#pragma once
// One solution plate as a grid of well circles, turned as the plate lies on the platen (row A
// on the right, column 1 at the top) and filled with the colours of the solutions placed in
// the wells. Clicking a well selects its solution; Control-click and the context menu place or
// create solutions; a double-click sends the robot to the well. All as undoable commands.

#include "coordinate.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

class SolutionPlate;

class SolutionPlateView : public QWidget
{
    Q_OBJECT
public:
    explicit SolutionPlateView(QWidget *parent = nullptr);

    SolutionPlate *plate() const;
    int plateIndex() const { return m_plateIndex; }
    void setPlate(SolutionPlate *plate, int index);

    // The well (row, column, 0) under a widget point, or the unset Coordinate.
    Coordinate wellAt(const QPoint &point) const;
    Coordinate hoveredWell() const { return m_hovered; }
    // The pixel rectangle of a well's cell for the current size (empty for a well off the plate).
    QRectF cellRect(const Coordinate &well) const;

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    struct Grid
    {
        int rows = 0;
        int columns = 0;
        double cell = 0; // pixels
        QRectF rect;     // the cells, without the labels
        double labelWidth = 0;
        int fontHeight = 0;
    };
    // Worked out from the widget's size and font, as every paint uses it.
    Grid grid() const;
    // The plate shown: the given one, else the project's first.
    const SolutionPlate *shownPlate() const;

    QPointer<SolutionPlate> m_plate;
    int m_plateIndex = 0;
    Coordinate m_hovered;
    int m_left = 0;
    int m_top = 0;
    int m_right = 4;
    int m_bottom = 4;
};
