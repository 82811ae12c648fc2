#pragma once
// A printer for item tests: records every primitive as text and can refuse the n-th travel or
// line, as a cancelled print or a surface that is not found would.

#include "itemprinter.h"

#include <QStringList>

class RecordingPrinter : public ItemPrinter
{
public:
    bool moveTo(const Coordinate &point) override
    {
        calls << QStringLiteral("move %1").arg(text(point));
        return ++moves != failMove;
    }
    bool lineTo(const Coordinate &point) override
    {
        calls << QStringLiteral("line %1").arg(text(point));
        return ++lines != failLine;
    }
    void activate(double seconds) override { calls << QStringLiteral("activate %1").arg(seconds); }
    double featureWidth() const override { return width; }
    static QString text(const Coordinate &c) { return QStringLiteral("%1,%2").arg(c.x).arg(c.y); }

    QStringList calls;
    double width = 50;
    int failMove = 0; // 1-based; 0 never
    int failLine = 0;
    int moves = 0;
    int lines = 0;
};
