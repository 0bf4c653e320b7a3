/*
 * Applies the Import folder to the stored state in three steps that share one settings service.
 * Each JSON file is read completely before its target is saved, so a malformed file leaves that
 * target untouched, though an earlier step may already be saved. A missing JSON file skips its
 * step and reports zero, while a settings file that is present replaces all three preset parts
 * together.
 */
#include "storage/PresetImportService.h"

#include "storage/ConfigProfileStore.h"
#include "storage/PresetPaths.h"
#include "storage/PresetReader.h"
#include "storage/PresetSettings.h"
#include "storage/SettingsService.h"

#include <QFileInfo>

bool PresetImportService::PresetExists()
{
    return QFileInfo::exists(PresetPaths::ImportServersFile()) || QFileInfo::exists(PresetPaths::ImportSettingsFile())
        || ConfigProfileStore::HasProfilesIn(PresetPaths::ImportProfilesDirectory());
}

QCoro::Task<PresetImportResult> PresetImportService::ApplyAsync()
{
    PresetImportResult result;
    result.ImportedServers = co_await TryReplaceServersAsync();
    const SettingsCounts counts = co_await TryReplaceSettingsAsync();
    result.ImportedSubscriptions = counts.Subscriptions;
    result.ImportedCustomRules = counts.CustomRules;
    result.ImportedAdvancedRouting = counts.AdvancedRouting;
    result.ImportedProfiles = co_await ConfigProfileStore::CopyFromAsync(PresetPaths::ImportProfilesDirectory(), true);
    co_return result;
}

QCoro::Task<int> PresetImportService::TryReplaceServersAsync()
{
    const QString path = PresetPaths::ImportServersFile();
    // A missing file must be caught here, because the reader turns it into a PresetFileError and
    // would end the import.
    if (!QFileInfo::exists(path))
        co_return 0;
    SettingsService::ServerList servers = co_await PresetReader::ReadRequiredJsonAsync<SettingsService::ServerList>(path);
    // Counted before the move below, after which the list's size can't be relied on.
    const int count = int(servers.size());
    co_await m_settings.SaveServersAsync(std::move(servers));
    co_return count;
}

QCoro::Task<PresetImportService::SettingsCounts> PresetImportService::TryReplaceSettingsAsync()
{
    const QString path = PresetPaths::ImportSettingsFile();
    if (!QFileInfo::exists(path))
        co_return SettingsCounts{};
    const PresetSettings preset = co_await PresetReader::ReadRequiredJsonAsync<PresetSettings>(path);

    // The stored settings are the base, so values outside the preset survive the save.
    std::shared_ptr<AppSettings> settings = co_await m_settings.LoadSettingsAsync();
    // An unreadable settings.json is replaced by defaults plus the preset.
    if (settings->IsFailedLoadFallback)
        settings = std::make_shared<AppSettings>();

    // A null member clears its setting instead of keeping it. For example, a file with only two
    // custom rules removes the subscriptions and the advanced routing, and the counts become 0, 2
    // and false.
    if (preset.Subscriptions) {
        QList<std::shared_ptr<SubscriptionEntry>> subscriptions;
        for (const SubscriptionPresetEntry& entry : *preset.Subscriptions)
            subscriptions.append(entry.ToSubscription());
        settings->Subscriptions = std::move(subscriptions);
    } else {
        settings->Subscriptions.reset();
    }
    if (preset.CustomRules)
        settings->CustomRules = *preset.CustomRules;
    else
        settings->CustomRules.reset();
    if (preset.AdvancedRouting)
        settings->AdvancedRouting = *preset.AdvancedRouting;
    else
        settings->AdvancedRouting.reset();

    co_await m_settings.SaveSettingsAsync(settings);

    // Taken after the save, so counts are returned only for settings that were stored. An empty
    // advanced routing object still counts as true.
    SettingsCounts counts;
    counts.Subscriptions = settings->Subscriptions ? int(settings->Subscriptions->size()) : 0;
    counts.CustomRules = settings->CustomRules ? int(settings->CustomRules->size()) : 0;
    counts.AdvancedRouting = settings->AdvancedRouting.has_value();
    co_return counts;
}
