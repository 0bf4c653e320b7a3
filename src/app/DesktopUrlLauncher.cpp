/*
 * Passes an address to the desktop only after checking its scheme, and returns whether a program
 * took it.
 */
#include "app/DesktopUrlLauncher.h"

#include "app/AppLog.h"

#include <QDesktopServices>

bool DesktopUrlLauncher::OpenUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != u"http" && scheme != u"https")) {
        qCWarning(lcApp) << "refused to open an address that is no web page, scheme" << scheme;
        return false;
    }
    if (QDesktopServices::openUrl(url))
        return true;
    // Only the host is logged, which keeps the path and query out of the log.
    qCWarning(lcApp) << "no program took the web page on" << url.host();
    return false;
}
