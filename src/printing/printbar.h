#pragma once
// The print's bar: the items and the solution changes on one scale, so the bar goes on
// advancing while the dispenser is emptied, rinsed and reloaded (minutes, between layers).
// A change weighs a twentieth of the items (at least one item).

#include <QList>

class Solution;
class SolutionLayer;

struct PrintBar
{
    int items = 0;
    int changes = 0;
    int changeWeight = 1;

    int maximum() const { return items + changes * changeWeight; }
    // The bar's value with `item` items printed and `changesDone` changes made.
    int value(int item, int changesDone) const { return item + changesDone * changeWeight; }
};

// The changes a print of these layers makes: each layer whose solution differs from the one
// loaded before it, in every pass that dispenses (the curing pass of two-pass printing makes
// none), starting with none loaded.
PrintBar planPrintBar(const QList<SolutionLayer *> &layers, int patternPasses, int items);
// How long a change from one solution (null: none loaded) to another (null: none) is expected
// to take, from the routines' times: empty and rinse the first, mix and reload the second.
double solutionChangeSeconds(const Solution *from, const Solution *to);
