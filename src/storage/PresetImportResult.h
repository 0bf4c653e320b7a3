/*
 * Carries the outcome of one import; zero or false stands for a part that was absent or empty.
 */
#pragma once

// What a preset import replaced.
struct PresetImportResult
{
    int ImportedServers = 0;
    int ImportedSubscriptions = 0;
    int ImportedCustomRules = 0;
    bool ImportedAdvancedRouting = false;
    int ImportedProfiles = 0;

    bool operator==(const PresetImportResult&) const = default;
};
