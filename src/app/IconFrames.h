#pragma once

#include <QImage>
#include <QString>

// Picks the frame of a multi-size icon file to show at a given pixel size:
// the smallest frame at least that large, else the largest one.
class IconFrames
{
public:
    static bool IsBetterFrame(int candidate, int best, int target);
    // The best frame of the file; a null image when the file is missing or
    // cannot be decoded.
    static QImage LoadBestFrame(const QString& path, int target);
};
