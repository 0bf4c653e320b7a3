#pragma once

#include <QStringList>

#include <optional>

// The arithmetic of the log window's incremental render.
class LogRender
{
public:
    // The largest k such that the last k lines of `previous` equal the first k
    // of `current` (ordinal); 0 when none fits.
    static int FindSuffixPrefixOverlap(const QStringList& previous, const QStringList& current);

    // Where the reader's scroll offset goes after lines left the top while
    // auto-scroll is off. Returns no value when the scroller is to be left alone.
    static std::optional<double> KeepPlaceOffset(double oldOffset, double oldExtentHeight, int linesBefore, int linesAfter, int pending);
};
