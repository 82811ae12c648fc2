#pragma once
// Where a restored top-level window may go: a geometry saved on a larger or another screen is
// moved, and if need be shrunk, so that the whole frame lies on the available area of a screen.

#include <QRect>
#include <QSize>

class WindowPlacement
{
public:
    // The saved client geometry placed on the available area of the screen that holds most of
    // it (the primary screen when none does); no smaller than least where the screen allows.
    static QRect fitToScreen(const QRect &geometry, const QSize &least);
    // The same against a given available area; frame is the room the window manager's frame
    // takes around the client area (left, top, right, bottom as the margins of a QRect).
    static QRect fitInto(const QRect &geometry, const QSize &least, const QRect &available,
                         const QRect &frame = QRect());
};
