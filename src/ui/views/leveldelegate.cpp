/*
 * Turns a cell's number into a row of coloured blocks: paint() reads the display value, segments()
 * rounds and clamps it to a count, and segmentColor() colours each block by its position, not by
 * the level.
 */
#include "leveldelegate.h"

#include <QPainter>

#include <cmath>

LevelDelegate::LevelDelegate(QObject *parent)
    : QAbstractItemDelegate(parent)
{
}

int LevelDelegate::segments(double level)
{
    // A NaN level (a reading on an average of spread 0) would be undefined as an int.
    if (!std::isfinite(level))
        return 0;
    // Rounds halves up: 9.4 lights 9 segments, 9.5 lights 10.
    const double n = std::trunc(level + 0.5);
    if (n <= 0)
        return 0;
    // Compared as a double, so a huge level never reaches the int cast.
    return n >= segmentCount ? segmentCount : static_cast<int>(n);
}

QColor LevelDelegate::segmentColor(int segment)
{
    if (segment < 10)
        return Qt::green;
    if (segment < 19)
        return Qt::yellow;
    return Qt::red;
}

void LevelDelegate::paintLevel(QPainter *painter, const QRect &rect, double level) const
{
    const int n = segments(level);
    // Whole pixels only: a cell 205 wide gives a pitch of 10, blocks of 8 with gaps of 2.
    const int d = rect.width() / segmentCount;
    for (int i = 0; i < n; ++i)
        painter->fillRect(QRect(rect.left() + i * d, rect.top() + 1, d - 2, rect.height() - 2),
                          segmentColor(i));
}

void LevelDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const
{
    paintLevel(painter, option.rect, index.data(Qt::DisplayRole).toDouble());
}

QSize LevelDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), 16);
}
