#pragma once

#include <QString>
#include <QVersionNumber>

// A staged update, ready to be handed to the updater.
struct UpdateStaging
{
    QString ExtractedDir;
    QString RunnerExePath;
    QString InstallDir;
    QVersionNumber NewVersion;

    friend bool operator==(const UpdateStaging&, const UpdateStaging&) = default;
};
