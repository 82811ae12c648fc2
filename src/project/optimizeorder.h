#pragma once
// The print-order optimiser: puts one layer's items into a travel-saving order. Items are grouped
// into rows by the bottom of their extent, the rows are visited bottom to top in a serpentine,
// and an item that starts or ends exactly where the last one ended follows at once (reversed
// when needed), so that connected lines and arcs print as one stroke.

#include <QList>

class PatternItem;

// New parentless copies (clones or reversed copies) of every input item, each exactly once, in
// print order; the caller owns them. The input is not changed. O(N log N).
QList<PatternItem *> optimizeOrder(const QList<PatternItem *> &items);
