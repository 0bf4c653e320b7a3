#pragma once

#include <QCoroTask>

class SettingsService;

// The first-run import: at every start, while the Import folder beside the
// executable exists and the settings do not say to skip it, fills what is still
// empty from the preset. Never fails.
class InitialImportService
{
public:
    explicit InitialImportService(SettingsService& settingsService) : m_settings(settingsService) {}

    QCoro::Task<void> ImportAsync();

private:
    QCoro::Task<void> importSteps();

    SettingsService& m_settings;
};
