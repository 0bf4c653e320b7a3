#pragma once

#include <QQuickImageProvider>

// The tray icon's art for QML ("image://pelagon-tray/idle" or ".../running"),
// drawn at the size asked for.
class TrayIconImageProvider : public QQuickImageProvider
{
public:
    static const QString Name;

    TrayIconImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};
