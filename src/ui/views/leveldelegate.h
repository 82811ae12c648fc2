#pragma once
// Paints the "Level" column of the diagnostics table as a bar of up to 20 segments (the level,
// 0 to 20, rounded): green for the first ten, yellow up to the nineteenth, red for the last.
// Nothing else is drawn in the cell.

#include <QAbstractItemDelegate>

class LevelDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    static constexpr int segmentCount = 20;

    explicit LevelDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Segments lit for a level; a level that is not a number lights none.
    static int segments(double level);
    static QColor segmentColor(int segment);
    void paintLevel(QPainter *painter, const QRect &rect, double level) const;
};
