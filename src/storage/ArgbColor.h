#pragma once

#include <QtGlobal>

// A colour of four 8-bit channels. The storage layer has no GUI module, so the
// badge colours are kept in this plain value; the app layer turns it into a QColor.
struct ArgbColor
{
    quint8 A = 255;
    quint8 R = 0;
    quint8 G = 0;
    quint8 B = 0;

    static constexpr ArgbColor FromRgb(quint8 r, quint8 g, quint8 b) { return ArgbColor{255, r, g, b}; }
    bool operator==(const ArgbColor&) const = default;
};
