/*
 * Fills empty parts of the user's data from preset files in an import folder, in the order
 * servers, settings, profiles. Each step reads its preset only if the file exists and saves only
 * when it has something to add, so existing servers, subscriptions, rules and routing are kept.
 * The steps run one after another in a single coroutine, and an exception in one skips the rest,
 * while what was already saved stays.
 */
#include "storage/InitialImportService.h"

#include "storage/ConfigProfileStore.h"
#include "storage/PresetPaths.h"
#include "storage/PresetReader.h"
#include "storage/PresetSettings.h"
#include "storage/SettingsService.h"
#include "storage/StorageLog.h"

#include <QFileInfo>

QCoro::Task<void> InitialImportService::ImportAsync()
{
    if (!QFileInfo(PresetPaths::ImportDirectory()).isDir())
        co_return;
    // The co_await must stay inside the try: the task's exception surfaces there, is logged, and
    // goes no further.
    try {
        co_await importSteps();
    } catch (const std::exception& e) {
        qCWarning(lcStorage).noquote() << "First-run import stopped:" << e.what();
    }
}

QCoro::Task<void> InitialImportService::importSteps()
{
    {
        const std::shared_ptr<AppSettings> settings = co_await m_settings.LoadSettingsAsync();
        if (settings->SkipInitialImport)
            co_return;
    }

    const QString serversFile = PresetPaths::ImportServersFile();
    if (QFileInfo::exists(serversFile)) {
        const SettingsService::ServerList current = co_await m_settings.LoadServersAsync();
        // An unreadable servers.json is not an empty one: the user's list is in it.
        if (current.isEmpty() && !m_settings.ServersUnreadable()) {
            SettingsService::ServerList preset = co_await PresetReader::ReadJsonAsync<SettingsService::ServerList>(
                serversFile, [] { return SettingsService::ServerList{}; });
            // An empty preset is not saved, which also covers the empty list supplied as the
            // reader's fallback.
            if (!preset.isEmpty())
                co_await m_settings.SaveServersAsync(std::move(preset));
        }
    }

    const QString settingsFile = PresetPaths::ImportSettingsFile();
    if (QFileInfo::exists(settingsFile)) {
        const PresetSettings preset = co_await PresetReader::ReadJsonAsync<PresetSettings>(settingsFile, [] { return PresetSettings{}; });
        const bool hasSubscriptions = preset.Subscriptions && !preset.Subscriptions->isEmpty();
        const bool hasRules = preset.CustomRules && !preset.CustomRules->isEmpty();
        const bool hasRouting = preset.AdvancedRouting.has_value();
        if (hasSubscriptions || hasRules || hasRouting) {
            // Other work has been awaited since the skip check, so the settings are requested
            // again and the tests below judge this later state.
            const std::shared_ptr<AppSettings> settings = co_await m_settings.LoadSettingsAsync();
            bool filled = false;
            // Each part is judged on its own: a user with two subscriptions and no rules keeps the
            // subscriptions and still receives the preset rules.
            if (hasSubscriptions && (!settings->Subscriptions || settings->Subscriptions->isEmpty())) {
                QList<std::shared_ptr<SubscriptionEntry>> subscriptions;
                for (const SubscriptionPresetEntry& entry : *preset.Subscriptions)
                    subscriptions.append(entry.ToSubscription());
                settings->Subscriptions = std::move(subscriptions);
                filled = true;
            }
            if (hasRules && (!settings->CustomRules || settings->CustomRules->isEmpty())) {
                settings->CustomRules = *preset.CustomRules;
                filled = true;
            }
            // Unlike the two lists, where an empty one counts as unset, any routing value already
            // present is kept, whatever it contains.
            if (hasRouting && !settings->AdvancedRouting) {
                settings->AdvancedRouting = *preset.AdvancedRouting;
                filled = true;
            }
            // When all parts were already set, the settings are not written again.
            if (filled)
                co_await m_settings.SaveSettingsAsync(settings);
        }
    }

    // Reached even when neither preset file exists, because profiles come from a folder of their
    // own.
    co_await ConfigProfileStore::CopyFromAsync(PresetPaths::ImportProfilesDirectory(), false);
}
