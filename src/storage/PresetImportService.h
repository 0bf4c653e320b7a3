#pragma once

#include "storage/PresetImportResult.h"

#include <QCoroTask>

class SettingsService;

// Replaces the current servers, subscriptions, custom rules, advanced routing and
// profiles by those of the Import folder beside the executable.
class PresetImportService
{
public:
    explicit PresetImportService(SettingsService& settingsService) : m_settings(settingsService) {}

    // The folder holds servers.json or settings.json, or its profiles folder a profile.
    static bool PresetExists();

    // Servers, then settings, then profiles, each only after the previous step
    // succeeded; every error reaches the caller and nothing is rolled back.
    QCoro::Task<PresetImportResult> ApplyAsync();

private:
    QCoro::Task<int> TryReplaceServersAsync();
    struct SettingsCounts
    {
        int Subscriptions = 0;
        int CustomRules = 0;
        bool AdvancedRouting = false;
    };
    QCoro::Task<SettingsCounts> TryReplaceSettingsAsync();

    SettingsService& m_settings;
};
