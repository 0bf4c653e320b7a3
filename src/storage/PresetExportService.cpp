/*
 * Gathers the stored servers and settings, turns them into preset JSON and writes it to the folder
 * the import side reads. Both loads come first, so an unreadable source ends the run before the
 * disk is touched. The folder is then made, both texts are serialized and the two files are
 * written in one blocking job. Profiles are copied last, so a failure there leaves the new JSON
 * files in place.
 */
#include "storage/PresetExportService.h"

#include "models/AppJsonSerializerContext.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/BlockingIo.h"
#include "storage/ConfigProfileStore.h"
#include "storage/IoError.h"
#include "storage/PresetPaths.h"
#include "storage/PresetSettings.h"
#include "storage/SettingsService.h"
#include "storage/StorageLog.h"

QCoro::Task<QString> PresetExportService::ExportAsync()
{
    const SettingsService::ServerList servers = co_await m_settings.LoadServersAsync();
    const std::shared_ptr<AppSettings> settings = co_await m_settings.LoadSettingsAsync();
    // An empty list or default settings handed out in place of a file that could not
    // be read are not the user's state: exporting them would replace a good export.
    const QString unreadable = m_settings.ServersUnreadable() ? SettingsService::ServersFile()
        : settings->IsFailedLoadFallback                      ? SettingsService::SettingsFile()
                                                              : QString();
    // The server list is tested first, so when both files are unreadable the message names only
    // the servers file.
    if (!unreadable.isEmpty()) {
        const QString message = QStringLiteral("'%1' could not be read, so nothing was exported").arg(unreadable);
        qCWarning(lcStorage).noquote() << message;
        throw IoError(IoError::Kind::Other, message);
    }

    const QString folder = PresetPaths::ImportDirectory();
    auto work = [folder]() { AppPaths::CreatePrivateDirectory(folder); };
    co_await BlockingIo::Run(std::move(work));

    PresetSettings preset;
    // An absent or empty list leaves the member null; the import then clears the subscriptions it
    // finds.
    if (settings->Subscriptions && !settings->Subscriptions->isEmpty()) {
        QList<SubscriptionPresetEntry> entries;
        for (const auto& s : *settings->Subscriptions) {
            if (s)
                entries.append(SubscriptionPresetEntry::FromSubscription(*s));
        }
        // Set even when every pointer was null, so the preset then carries an empty list rather
        // than none.
        preset.Subscriptions = std::move(entries);
    }
    if (settings->CustomRules && !settings->CustomRules->isEmpty())
        preset.CustomRules = *settings->CustomRules;
    if (settings->AdvancedRouting)
        preset.AdvancedRouting = *settings->AdvancedRouting; // values copy deeply

    // Both texts are complete before the job starts, so it owns plain bytes and shares no model
    // objects.
    QByteArray serversText = AppJsonSerializerContext::Write(servers, AppJsonSerializerContext::StorageWriteOptions());
    QByteArray settingsText = AppJsonSerializerContext::Write(preset, AppJsonSerializerContext::StorageWriteOptions());
    auto writeFiles = [serversText = std::move(serversText), settingsText = std::move(settingsText)]() {
        // Through the safe write: a failed export leaves the earlier one whole.
        AtomicFile::WriteAllBytes(PresetPaths::ImportServersFile(), serversText);
        // Servers go first: if this write fails, new servers stay beside the earlier settings.
        AtomicFile::WriteAllBytes(PresetPaths::ImportSettingsFile(), settingsText);
    };
    co_await BlockingIo::Run(std::move(writeFiles));

    co_await ConfigProfileStore::CopyToAsync(PresetPaths::ImportProfilesDirectory());
    co_return folder;
}
