/*
 * Reads the frames of an icon file one by one and keeps the one that suits a target size best,
 * judged by width alone.
 */
#include "app/IconFrames.h"

#include "app/AppLog.h"

#include <QImageReader>

bool IconFrames::IsBetterFrame(int candidate, int best, int target)
{
    // With target 32, a 48 replaces a 16, and a 32 then replaces the 48.
    if (candidate >= target)
        return best < target || candidate < best;
    return best < target && candidate > best;
}

QImage IconFrames::LoadBestFrame(const QString& path, int target)
{
    QImageReader reader(path);
    QImage best;
    // Frame 0 is read even when the format cannot jump between images.
    for (int i = 0; reader.jumpToImage(i) || i == 0; ++i) {
        QImage frame = reader.read();
        if (frame.isNull())
            break;
        if (best.isNull() || IsBetterFrame(frame.width(), best.width(), target))
            best = std::move(frame);
        if (reader.imageCount() <= i + 1)
            break;
    }
    if (best.isNull())
        qCWarning(lcApp) << "icon not readable:" << path << reader.errorString();
    return best;
}
