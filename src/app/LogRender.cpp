/*
 * Compares log snapshots and corrects a scroll offset with pure arithmetic, holding no state.
 */
#include "app/LogRender.h"

#include <algorithm>

int LogRender::FindSuffixPrefixOverlap(const QStringList& previous, const QStringList& current)
{
    const int p = int(previous.size());
    for (int k = int(std::min(previous.size(), current.size())); k >= 1; --k) {
        bool equal = true;
        for (int i = 0; i < k && equal; ++i)
            equal = previous.at(p - k + i) == current.at(i);
        if (equal)
            return k;
    }
    return 0;
}

std::optional<double> LogRender::KeepPlaceOffset(double oldOffset, double oldExtentHeight, int linesBefore, int linesAfter, int pending)
{
    // Lines that arrived without making the view longer pushed others out: 1000 lines before and
    // after with 50 pending means 50 dropped. At extent 20000 a line is 20 high, so offset 5000
    // becomes 4000.
    const int dropped = std::max(0, pending - (linesAfter - linesBefore));
    if (dropped <= 0 || linesBefore <= 0 || oldExtentHeight <= 0)
        return std::nullopt;
    return std::max(0.0, oldOffset - dropped * oldExtentHeight / linesBefore);
}
