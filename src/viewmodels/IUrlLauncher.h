#pragma once

#include <QUrl>

// Opens a web page in the user's browser.
class IUrlLauncher
{
public:
    virtual ~IUrlLauncher() = default;
    // False when no program took the address.
    virtual bool OpenUrl(const QUrl& url) = 0;
};
