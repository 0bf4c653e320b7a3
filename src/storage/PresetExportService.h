#pragma once

#include <QCoroTask>
#include <QString>

class SettingsService;

// Writes the current servers, the preset part of the settings and the profiles
// into the Import folder beside the executable.
class PresetExportService
{
public:
    explicit PresetExportService(SettingsService& settingsService) : m_settings(settingsService) {}

    // The path of the Import folder. Every error reaches the caller; files written
    // before it stay, each either whole and new or as it was. When the server list
    // or the settings could not be read, nothing is written (IoError).
    QCoro::Task<QString> ExportAsync();

private:
    SettingsService& m_settings;
};
