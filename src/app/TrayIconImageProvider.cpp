/*
 * Serves the tray icon to QML by rendering it on request; an id other than "running" gives the
 * idle icon.
 */
#include "app/TrayIconImageProvider.h"

#include "app/TrayIconArt.h"

#include <algorithm>

const QString TrayIconImageProvider::Name = QStringLiteral("pelagon-tray");

TrayIconImageProvider::TrayIconImageProvider() : QQuickImageProvider(QQuickImageProvider::Image)
{}

QImage TrayIconImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // The longer side decides: 300x20 gives 256, 0x0 gives 16, an invalid size 64.
    const int edge = requestedSize.isValid() ? std::clamp(std::max(requestedSize.width(), requestedSize.height()), 16, 256) : 64;
    const QImage image = TrayIconArt::Render(edge, id == QLatin1String("running"));
    if (size)
        *size = image.size();
    return image;
}
