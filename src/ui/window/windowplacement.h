#pragma once
// Where a restored top-level window may go: a geometry saved on a larger or another screen is
// moved, and if need be shrunk, so that the whole frame lies on the available area of a screen.

#include <QMargins>
#include <QRect>
#include <QSize>

class WindowPlacement
{
public:
    // The saved client geometry placed on the available area of the screen that holds most of
    // it (the primary screen when none does); no smaller than least where the screen allows.
    static QRect fitToScreen(const QRect &geometry, const QSize &least, const QMargins &frame = QMargins());
    // The same against a given available area; frame is the room the window manager's frame
    // takes around the client area.
    static QRect fitInto(const QRect &geometry, const QSize &least, const QRect &available,
                         const QMargins &frame = QMargins());
    // The frame's margins around the client area of a shown window.
    static QMargins frameMargins(const QRect &frameGeometry, const QRect &geometry);
};
