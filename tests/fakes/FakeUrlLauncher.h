/*
 * Notes each requested address, even when told to report failure, and opens nothing.
 */
#pragma once

#include "viewmodels/IUrlLauncher.h"

#include <QList>

class FakeUrlLauncher : public IUrlLauncher
{
public:
    QList<QUrl> Opened;
    bool Succeeds = true;

    bool OpenUrl(const QUrl& url) override
    {
        Opened.append(url);
        return Succeeds;
    }
};
