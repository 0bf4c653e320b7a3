#include "storage/PresetExportService.h"

#include "models/AppJsonSerializerContext.h"
#include "storage/AppPaths.h"
#include "storage/BlockingIo.h"
#include "storage/ConfigProfileStore.h"
#include "storage/FileText.h"
#include "storage/PresetPaths.h"
#include "storage/PresetSettings.h"
#include "storage/SettingsService.h"

QCoro::Task<QString> PresetExportService::ExportAsync()
{
    const QString folder = PresetPaths::ImportDirectory();
    auto work = [folder]() { AppPaths::CreatePrivateDirectory(folder); };
    co_await BlockingIo::Run(std::move(work));

    const SettingsService::ServerList servers = co_await m_settings.LoadServersAsync();
    const std::shared_ptr<AppSettings> settings = co_await m_settings.LoadSettingsAsync();

    PresetSettings preset;
    if (settings->Subscriptions && !settings->Subscriptions->isEmpty()) {
        QList<SubscriptionPresetEntry> entries;
        for (const auto& s : *settings->Subscriptions) {
            if (s)
                entries.append(SubscriptionPresetEntry::FromSubscription(*s));
        }
        preset.Subscriptions = std::move(entries);
    }
    if (settings->CustomRules && !settings->CustomRules->isEmpty())
        preset.CustomRules = *settings->CustomRules;
    if (settings->AdvancedRouting)
        preset.AdvancedRouting = *settings->AdvancedRouting; // values copy deeply

    QByteArray serversText = AppJsonSerializerContext::Write(servers, AppJsonSerializerContext::StorageWriteOptions());
    QByteArray settingsText = AppJsonSerializerContext::Write(preset, AppJsonSerializerContext::StorageWriteOptions());
    auto writeFiles = [serversText = std::move(serversText), settingsText = std::move(settingsText)]() {
        FileText::WriteAllBytes(PresetPaths::ImportServersFile(), serversText);
        FileText::WriteAllBytes(PresetPaths::ImportSettingsFile(), settingsText);
    };
    co_await BlockingIo::Run(std::move(writeFiles));

    co_await ConfigProfileStore::CopyToAsync(PresetPaths::ImportProfilesDirectory());
    co_return folder;
}
