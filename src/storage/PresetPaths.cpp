/*
 * Derives every preset path from the install directory, so export and import agree on one place.
 * The other three paths extend ImportDirectory, and changing it moves them all.
 */
#include "storage/PresetPaths.h"

#include "storage/AppPaths.h"

QString PresetPaths::ImportDirectory()
{
    return AppPaths::Combine(AppPaths::InstallDirectory(), QStringLiteral("Import"));
}

QString PresetPaths::ImportSettingsFile()
{
    return AppPaths::Combine(ImportDirectory(), QStringLiteral("settings.json"));
}

QString PresetPaths::ImportServersFile()
{
    return AppPaths::Combine(ImportDirectory(), QStringLiteral("servers.json"));
}

QString PresetPaths::ImportProfilesDirectory()
{
    return AppPaths::Combine(ImportDirectory(), QStringLiteral("profiles"));
}
