/*
 * Picks the screen that shares the largest area with a saved geometry, then limits the size and
 * clamps the position so that the window and its frame fit there.
 */
#include "windowplacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

QRect WindowPlacement::fitToScreen(const QRect &geometry, const QSize &least, const QMargins &frame)
{
    const QScreen *best = QGuiApplication::primaryScreen();
    qint64 bestArea = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect common = screen->availableGeometry().intersected(geometry);
        // Multiplied in 64 bits, as a product of two ints could overflow.
        const qint64 area = common.isValid() ? qint64(common.width()) * common.height() : 0;
        if (area > bestArea) {
            bestArea = area;
            best = screen;
        }
    }
    if (!best)
        return geometry;
    return fitInto(geometry, least, best->availableGeometry(), frame);
}

QRect WindowPlacement::fitInto(const QRect &geometry, const QSize &least, const QRect &available,
                               const QMargins &frame)
{
    if (!available.isValid())
        return geometry;
    // The client area that fits with its frame; never below the least size, unless the screen
    // itself is smaller.
    const QRect room = available.marginsRemoved(frame);
    const int width = std::min(room.width(), std::max(geometry.width(), least.width()));
    const int height = std::min(room.height(), std::max(geometry.height(), least.height()));
    // The width is at most the room's, so the upper bound cannot fall below the lower one, as
    // std::clamp requires. With a room from x = 8, 1904 wide, a window 800 wide saved at x = 3000
    // moves to 8 + 1904 - 800 = 1112.
    const int x = std::clamp(geometry.x(), room.left(), room.left() + room.width() - width);
    const int y = std::clamp(geometry.y(), room.top(), room.top() + room.height() - height);
    return QRect(x, y, width, height);
}

QMargins WindowPlacement::frameMargins(const QRect &frameGeometry, const QRect &geometry)
{
    return QMargins(geometry.left() - frameGeometry.left(), geometry.top() - frameGeometry.top(),
                    frameGeometry.right() - geometry.right(), frameGeometry.bottom() - geometry.bottom());
}
