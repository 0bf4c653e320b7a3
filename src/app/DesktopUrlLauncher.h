#pragma once

#include "viewmodels/IUrlLauncher.h"

// Hands web pages to the desktop's browser.
class DesktopUrlLauncher : public IUrlLauncher
{
public:
    // Only http and https pages: any other scheme could start a local program.
    bool OpenUrl(const QUrl& url) override;
};
