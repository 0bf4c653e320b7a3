#pragma once

#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "util/AsyncMutex.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Owns settings.json (one AppSettings) and servers.json (the server list) in the
// data folder. Hands out one cached AppSettings that every caller shares and edits
// in place; writes both files through the atomic write behind one write gate.
//
// Two protective rules: a settings.json that exists but cannot be read is never
// overwritten by the substitute handed out in its place (its IsFailedLoadFallback
// is set and saving it is refused), and after a reset of all data nothing more is
// written by this instance. In addition, nothing that could not be loaded is lost:
// the bytes of a stored file that fails to load are kept beside it
// (UnreadableFileKeeper), and no save replaces such a file (settings.json or
// servers.json) until a complete copy of it exists. A file that cannot even be read
// as bytes stays where it is, untouched, and is read again by the next load.
class SettingsService
{
public:
    using ServerList = QList<std::shared_ptr<ServerEntry>>;

    // Creates the data folder (owner-only); an IoError reaches the creator.
    SettingsService();
    ~SettingsService();
    SettingsService(const SettingsService&) = delete;
    SettingsService& operator=(const SettingsService&) = delete;

    static QString SettingsFile();
    static QString ServersFile();

    // The cached object, else a load; never fails.
    QCoro::Task<std::shared_ptr<AppSettings>> LoadSettingsAsync();
    // True when settings.json now holds the object; false when refused (a failed-load
    // substitute, or after a reset). IoError when the write fails.
    QCoro::Task<bool> SaveSettingsAsync(std::shared_ptr<AppSettings> settings);
    QCoro::Task<std::shared_ptr<AppSettings>> ReloadAsync();
    // For exit paths that must not run the event loop: the cached object (null before
    // the first load), and a save that writes on the calling thread. The save follows
    // the same refusals as SaveSettingsAsync; an IoError reaches the caller.
    std::shared_ptr<AppSettings> CachedSettings() const { return cached(); }
    bool SaveSettings(const std::shared_ptr<AppSettings>& settings);
    // Drops the cache and opens settings.json with the desktop's program for it;
    // IoError when that cannot be done.
    void OpenInExternalEditor();

    // A new list on every call; missing or unreadable gives an empty list.
    QCoro::Task<ServerList> LoadServersAsync();
    // Starts reading servers.json on the pool now, for a start-up that loads
    // the list once its window is up: the next LoadServersAsync on this thread
    // takes that read when the file still holds the bytes it read (known from
    // its stamp when nobody can have written it since, compared byte for byte
    // otherwise), and reads the file again when it does not. A file that fails
    // to read is left to that load, which reports and keeps it as always.
    void ReadServersAhead();
    // The whole new servers.json; nothing after a reset; IoError when the write fails
    // or when servers.json could not be loaded and no copy of it could be kept.
    QCoro::Task<void> SaveServersAsync(ServerList servers);
    // The same save for a long list of live entries that belong to the calling
    // thread, with no copies of them: the text is made there a slice of entries
    // at a time, the thread's event loop running between slices so that it
    // never stalls for the whole list, and written on the pool. A slice ends
    // when its time budget is spent, on a busy machine after fewer entries.
    // An entry that changes meanwhile is saved as it is when its slice is made.
    QCoro::Task<void> SaveServersInSlicesAsync(ServerList servers);
    // The most entries one slice writes, however fast they go.
    static constexpr qsizetype ServerSliceSize = 250;
    // Whether the last load found a servers.json it could not read (its list was
    // handed out empty), until a save replaces it or a load reads it.
    bool ServersUnreadable() const;

    // Deletes the profiles and the generated and log files, writes defaults and an
    // empty server list, and refuses every later write of this instance.
    QCoro::Task<void> ResetToDefaultsAsync();

    // Told of the outcome of every save of settings.json or servers.json: the
    // file, and the error's text when the change was not stored (a failed
    // write, or a servers.json that may not be replaced). Many callers of the
    // saves leave a failure unhandled, as a save in the background may; this is
    // how the user still learns of it. Called on the thread that ends the save,
    // never while setting the observer; an empty one stops the calls.
    using WriteObserver = std::function<void(const QString& path, const std::optional<QString>& failure)>;
    void SetWriteObserver(WriteObserver observer);

    // "ru", "ir" or "cn" from the user's home region.
    static QString InferDefaultRoutingRegion();

    // Hooks the upper layers install: opening a file with the desktop's default
    // program (no GUI module here; without a hook opening fails), and the user's
    // two-letter home region (default: the territory of the system locale).
    using FileOpener = std::function<bool(const QString& path)>;
    static void SetFileOpener(FileOpener opener);
    using HomeRegionProvider = std::function<QString()>;
    static void SetHomeRegionProvider(HomeRegionProvider provider);

private:
    struct ServersAhead;

    std::shared_ptr<AppSettings> cached() const;
    void setCached(std::shared_ptr<AppSettings> settings);
    QCoro::Task<void> writeServers(QByteArray text);
    void tellObserver(const QString& path, const std::optional<QString>& failure);

    mutable std::mutex m_cacheLock;
    std::shared_ptr<AppSettings> m_cached;
    AsyncMutex m_gate;
    bool m_resetDone = false;
    // Set by loads on worker threads, read by saves inside the gate.
    std::atomic<bool> m_settingsUnkept = false;
    std::atomic<bool> m_serversUnkept = false;
    std::atomic<bool> m_serversUnreadable = false;
    std::unique_ptr<ServersAhead> m_serversAhead;
    std::mutex m_observerLock;
    WriteObserver m_writeObserver;
};
