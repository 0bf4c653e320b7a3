#include "storage/SettingsService.h"

#include "models/AppJsonSerializerContext.h"
#include "storage/AppPaths.h"
#include "storage/AtomicFile.h"
#include "storage/BlockingIo.h"
#include "storage/FileStamp.h"
#include "storage/FileText.h"
#include "storage/IoError.h"
#include "storage/ServerListReader.h"
#include "storage/StorageLog.h"
#include "storage/UnreadableFileKeeper.h"
#include "util/EventLoopYield.h"
#include "util/PoolWork.h"
#include "util/SliceBudget.h"
#include "util/TextRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <algorithm>

namespace {

std::mutex& hookLock()
{
    static std::mutex m;
    return m;
}

SettingsService::FileOpener& fileOpener()
{
    static SettingsService::FileOpener o;
    return o;
}

SettingsService::HomeRegionProvider& homeRegionProvider()
{
    static SettingsService::HomeRegionProvider p;
    return p;
}

enum class LoadState
{
    Missing,
    Loaded,
    Failed
};

struct SettingsLoad
{
    LoadState State = LoadState::Missing;
    std::shared_ptr<AppSettings> Settings;
    bool Kept = false; // a complete copy of a file that failed to load exists
};

struct ServersLoad
{
    LoadState State = LoadState::Missing;
    SettingsService::ServerList Servers;
    bool LacksIds = false;
    bool Kept = false;
};

// The stored file's bytes. A file that exists but cannot be read as bytes (no
// permission after a run as another user, a folder in its place) is left
// exactly where it is: the caller falls back without replacing it, and the next
// load reads it again.
std::optional<QByteArray> readStoredBytes(const QString& path, qint64 maxBytes)
{
    try {
        return FileText::ReadAllBytes(path, maxBytes);
    } catch (const std::exception& e) {
        qCWarning(lcStorage).noquote() << "Stored file" << path << "cannot be read (" << e.what()
                                       << "); it is left as it is and nothing is saved over it until it can be read";
        return std::nullopt;
    }
}

SettingsLoad readSettings(const QString& path, QThread* owner)
{
    SettingsLoad load;
    AtomicFile::SweepTemporaries(path);
    if (!QFileInfo::exists(path))
        return load;
    load.State = LoadState::Failed;
    const std::optional<QByteArray> bytes = readStoredBytes(path, FileText::MaxSettingsBytes);
    if (!bytes)
        return load;
    JsonReadResult<AppSettings> result = AppJsonSerializerContext::ReadAppSettings(FileText::WithoutBom(*bytes));
    if (!result.Ok() || !result.Value) {
        qCWarning(lcStorage).noquote() << "Cannot load" << path << ":" << (result.Ok() ? QStringLiteral("null document") : result.Error);
        load.Kept = !UnreadableFileKeeper::Keep(path, *bytes).isEmpty();
        return load;
    }
    load.Settings = std::make_shared<AppSettings>(std::move(*result.Value));
    if (load.Settings->Subscriptions)
        BlockingIo::HandOver(*load.Settings->Subscriptions, owner);
    load.State = LoadState::Loaded;
    return load;
}

ServersLoad readServers(const QString& path, QThread* owner)
{
    ServersLoad load;
    AtomicFile::SweepTemporaries(path);
    if (!QFileInfo::exists(path))
        return load;
    load.State = LoadState::Failed;
    const std::optional<QByteArray> bytes = readStoredBytes(path, FileText::MaxServerListBytes);
    if (!bytes)
        return load;
    auto result = ServerListReader::Read(FileText::WithoutBom(*bytes), owner, &load.LacksIds);
    if (!result.Ok()) {
        qCWarning(lcStorage).noquote() << "Cannot load" << path << ":" << result.Error;
        load.Kept = !UnreadableFileKeeper::Keep(path, *bytes).isEmpty();
        return load;
    }
    load.State = LoadState::Loaded;
    if (result.Value)
        load.Servers = std::move(*result.Value);
    load.LacksIds = load.LacksIds && !load.Servers.isEmpty();
    return load;
}

// A read of servers.json made before anyone asked for it. Only a clean read is
// any use; everything else (no file, unreadable bytes or entries) is left to
// the load that follows, which reports and keeps such a file.
struct AheadRead
{
    bool Usable = false;
    QByteArray Bytes;
    // The file as the read began, and when: the load that takes the read
    // needs only look at the file again when nobody can have written it since.
    std::optional<FileStamp> Stamp;
    qint64 ReadBeganNs = 0;
    SettingsService::ServerList Servers;
    bool LacksIds = false;
};

AheadRead readServersAhead(const QString& path, QThread* owner)
{
    AheadRead ahead;
    try {
        ahead.ReadBeganNs = FileStamp::NowNs();
        ahead.Stamp = FileStamp::Of(path);
        ahead.Bytes = FileText::ReadAllBytes(path, FileText::MaxServerListBytes);
        bool lacksIds = false;
        auto result = ServerListReader::Read(FileText::WithoutBom(ahead.Bytes), owner, &lacksIds);
        if (!result.Ok())
            return AheadRead{};
        if (result.Value)
            ahead.Servers = std::move(*result.Value);
        ahead.LacksIds = lacksIds && !ahead.Servers.isEmpty();
        ahead.Usable = true;
    } catch (...) {
        return AheadRead{};
    }
    return ahead;
}

// Before a file that failed to load may be replaced, a complete copy of it must
// exist; this makes one now if it can (the disk may have room again).
bool mayReplace(const QString& path)
{
    if (!QFileInfo::exists(path))
        return true;
    return !UnreadableFileKeeper::Keep(path).isEmpty();
}

// What the user is told of a save that failed: the system's own words where
// there are some (the temporary file's name means nothing to them).
QString failureText(const std::exception& e)
{
    const auto* io = dynamic_cast<const IoError*>(&e);
    return io && !io->reason().isEmpty() ? io->reason() : QString::fromUtf8(e.what());
}

void deleteFileIfPresent(const QString& path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    QFile file(path);
    if (!file.remove())
        throw IoError(IoError::Kind::Other, QStringLiteral("Cannot delete '%1': %2").arg(path, file.errorString()));
}

void deleteFolderIfPresent(const QString& path)
{
    QDir dir(path);
    if (!dir.exists())
        return;
    if (!dir.removeRecursively())
        throw IoError(IoError::Kind::Other, QStringLiteral("Cannot delete the folder '%1'").arg(path));
}

} // namespace

struct SettingsService::ServersAhead
{
    QThread* Owner = nullptr;
    QFuture<AheadRead> Read;
};

SettingsService::SettingsService()
{
    AppPaths::CreatePrivateDirectory(AppPaths::DataDirectory());
    // Temporary files of writers killed before their rename, from earlier runs.
    AtomicFile::SweepFolder(AppPaths::DataDirectory());
    if (QFileInfo(AppPaths::ProfilesDirectory()).isDir())
        AtomicFile::SweepFolder(AppPaths::ProfilesDirectory());
}

SettingsService::~SettingsService() = default;

QString SettingsService::SettingsFile()
{
    return AppPaths::SettingsFile();
}

QString SettingsService::ServersFile()
{
    return AppPaths::Combine(AppPaths::DataDirectory(), QStringLiteral("servers.json"));
}

std::shared_ptr<AppSettings> SettingsService::cached() const
{
    std::lock_guard guard(m_cacheLock);
    return m_cached;
}

void SettingsService::setCached(std::shared_ptr<AppSettings> settings)
{
    std::lock_guard guard(m_cacheLock);
    m_cached = std::move(settings);
}

QCoro::Task<std::shared_ptr<AppSettings>> SettingsService::LoadSettingsAsync()
{
    if (auto settings = cached())
        co_return settings;

    QThread* owner = QThread::currentThread();
    const QString path = SettingsFile();
    auto work = [path, owner]() { return readSettings(path, owner); };
    SettingsLoad load = co_await BlockingIo::Run(std::move(work));
    m_settingsUnkept = load.State == LoadState::Failed && !load.Kept;

    switch (load.State) {
    case LoadState::Missing: {
        auto settings = std::make_shared<AppSettings>();
        settings->RoutingRegion = InferDefaultRoutingRegion();
        setCached(settings);
        co_return settings;
    }
    case LoadState::Loaded: {
        auto settings = load.Settings;
        setCached(settings);
        if (!settings->XrayLogLevel)
            settings->XrayLogLevel = settings->VerboseXrayLog ? QStringLiteral("info") : QStringLiteral("warning");
        co_return settings;
    }
    case LoadState::Failed:
        break;
    }
    // Not cached: the next load reads the file again.
    auto fallback = std::make_shared<AppSettings>();
    fallback->IsFailedLoadFallback = true;
    co_return fallback;
}

QCoro::Task<bool> SettingsService::SaveSettingsAsync(std::shared_ptr<AppSettings> settings)
{
    if (!settings || settings->IsFailedLoadFallback)
        co_return false;
    // The file gets the state of the moment of the call, not of the moment the gate opens.
    QByteArray text = AppJsonSerializerContext::Write(*settings, AppJsonSerializerContext::StorageWriteOptions());

    auto guard = co_await m_gate.lockAsync();
    if (m_resetDone)
        co_return false;
    if (m_settingsUnkept) {
        const QString path = SettingsFile();
        auto keep = [path]() { return mayReplace(path); };
        const bool kept = co_await BlockingIo::Run(std::move(keep));
        if (!kept) {
            qCWarning(lcStorage).noquote() << "Not saving" << path << ": it could not be loaded and no copy of it could be kept";
            co_return false;
        }
        m_settingsUnkept = false;
    }
    setCached(settings);
    const QString path = SettingsFile();
    try {
        co_await AtomicFile::WriteAllBytesAsync(path, std::move(text));
    } catch (const std::exception& e) {
        tellObserver(path, failureText(e));
        throw;
    }
    tellObserver(path, std::nullopt);
    co_return true;
}

bool SettingsService::SaveSettings(const std::shared_ptr<AppSettings>& settings)
{
    if (!settings || settings->IsFailedLoadFallback)
        return false;
    QByteArray text = AppJsonSerializerContext::Write(*settings, AppJsonSerializerContext::StorageWriteOptions());
    // A save still in flight holds the gate; at exit this write is the last word, so
    // it goes ahead without it rather than wait on an event loop that no longer runs.
    auto guard = m_gate.tryLock();
    if (m_resetDone)
        return false;
    setCached(settings);
    const QString path = SettingsFile();
    try {
        AtomicFile::WriteAllBytes(path, text);
    } catch (const std::exception& e) {
        tellObserver(path, failureText(e));
        throw;
    }
    tellObserver(path, std::nullopt);
    return true;
}

QCoro::Task<std::shared_ptr<AppSettings>> SettingsService::ReloadAsync()
{
    setCached(nullptr);
    co_return co_await LoadSettingsAsync();
}

void SettingsService::OpenInExternalEditor()
{
    setCached(nullptr);
    FileOpener opener;
    {
        std::lock_guard guard(hookLock());
        opener = fileOpener();
    }
    const QString path = SettingsFile();
    if (!opener || !opener(path))
        throw IoError(IoError::Kind::Other, QStringLiteral("Cannot open '%1' with the default program").arg(path));
}

void SettingsService::ReadServersAhead()
{
    auto ahead = std::make_unique<ServersAhead>();
    ahead->Owner = QThread::currentThread();
    ahead->Read = PoolWork::Run([path = ServersFile(), owner = ahead->Owner]() { return readServersAhead(path, owner); });
    m_serversAhead = std::move(ahead);
}

QCoro::Task<SettingsService::ServerList> SettingsService::LoadServersAsync()
{
    QThread* owner = QThread::currentThread();
    const QString path = ServersFile();
    ServersLoad load;
    bool readAlready = false;
    const std::unique_ptr<ServersAhead> ahead = std::move(m_serversAhead);
    if (ahead && ahead->Owner == owner) {
        QFuture<AheadRead> pending = ahead->Read;
        AheadRead early = co_await pending;
        bool same = false;
        if (early.Usable) {
            auto compare = [path, bytes = std::move(early.Bytes), stamp = early.Stamp, began = early.ReadBeganNs]() {
                const std::optional<FileStamp> now = FileStamp::Of(path);
                if (stamp && now && FileStamp::Unchanged(*stamp, *now, began))
                    return true;
                return FileText::HoldsExactly(path, bytes);
            };
            same = co_await BlockingIo::Run(std::move(compare));
        }
        if (same) {
            load.State = LoadState::Loaded;
            load.Servers = std::move(early.Servers);
            load.LacksIds = early.LacksIds;
            readAlready = true;
        }
    }
    if (!readAlready) {
        auto work = [path, owner]() { return readServers(path, owner); };
        load = co_await BlockingIo::Run(std::move(work));
    }
    m_serversUnreadable = load.State == LoadState::Failed;
    m_serversUnkept = load.State == LoadState::Failed && !load.Kept;
    if (load.State != LoadState::Loaded)
        co_return ServerList{};

    if (load.LacksIds) {
        // The file predates stored ids: store the ones the records just drew, so
        // they stay the same from now on.
        try {
            co_await SaveServersAsync(load.Servers);
        } catch (const std::exception& e) {
            // The list read is still right; handing out an empty list here would let
            // the next save wipe the user's servers.
            qCWarning(lcStorage).noquote() << "Cannot store the new server ids:" << e.what();
        }
    }
    co_return std::move(load.Servers);
}

QCoro::Task<void> SettingsService::SaveServersAsync(ServerList servers)
{
    QByteArray text = AppJsonSerializerContext::Write(servers, AppJsonSerializerContext::StorageWriteOptions());
    co_await writeServers(std::move(text));
}

QCoro::Task<void> SettingsService::SaveServersInSlicesAsync(ServerList servers)
{
    // Element by element as the list's own writer does, so the text is the
    // same. The text is sized once from its first elements, as that writer
    // does: growing one buffer step by step would copy it and fault it in
    // again on this thread, and pieces joined at the end would fault in the
    // whole text twice.
    constexpr qsizetype Sample = 16;
    JsonWriter writer(AppJsonSerializerContext::StorageWriteOptions().Style);
    writer.beginArray();
    const qsizetype start = writer.writtenSize();
    const qsizetype n = servers.size();
    SliceBudget budget;
    budget.limitItems(ServerSliceSize);
    for (qsizetype i = 0; i < n; ++i) {
        if (i == Sample && n > 4 * Sample) {
            const qsizetype rest = (writer.writtenSize() - start) / Sample * (n - Sample);
            writer.expectMore(rest + rest / 8 + 256);
        }
        AppJsonSerializerContext::Write(writer, servers[i]);
        if (budget.itemDone() && i + 1 < n)
            co_await EventLoopYield::endSlice(budget);
    }
    writer.endArray();
    QByteArray text = writer.take();
    co_await writeServers(std::move(text));
}

QCoro::Task<void> SettingsService::writeServers(QByteArray text)
{
    auto guard = co_await m_gate.lockAsync();
    if (m_resetDone)
        co_return;
    const QString path = ServersFile();
    try {
        if (m_serversUnkept) {
            auto keep = [path]() { return mayReplace(path); };
            const bool kept = co_await BlockingIo::Run(std::move(keep));
            if (!kept) {
                const QString message
                    = QStringLiteral("'%1' could not be loaded and no copy of it could be kept, so it is not replaced").arg(path);
                qCWarning(lcStorage).noquote() << message;
                throw IoError(IoError::Kind::Other, message);
            }
            m_serversUnkept = false;
        }
        co_await AtomicFile::WriteAllBytesAsync(path, std::move(text));
    } catch (const std::exception& e) {
        tellObserver(path, failureText(e));
        throw;
    }
    m_serversUnreadable = false;
    tellObserver(path, std::nullopt);
}

void SettingsService::SetWriteObserver(WriteObserver observer)
{
    std::lock_guard guard(m_observerLock);
    m_writeObserver = std::move(observer);
}

void SettingsService::tellObserver(const QString& path, const std::optional<QString>& failure)
{
    std::lock_guard guard(m_observerLock);
    if (m_writeObserver)
        m_writeObserver(path, failure);
}

bool SettingsService::ServersUnreadable() const
{
    return m_serversUnreadable;
}

QCoro::Task<void> SettingsService::ResetToDefaultsAsync()
{
    auto guard = co_await m_gate.lockAsync();
    m_resetDone = true;
    try {
        auto work = []() {
            deleteFolderIfPresent(AppPaths::ProfilesDirectory());
            for (const QString& file : {AppPaths::XrayConfigFile(), AppPaths::XrayConfigPreviewFile(), AppPaths::SpeedtestConfigFile(),
                                        AppPaths::RecentConnectionsFile(), AppPaths::LifecycleLogFile(), AppPaths::LifecycleOldLogFile()})
                deleteFileIfPresent(file);
        };
        co_await BlockingIo::Run(std::move(work));
        auto settings = std::make_shared<AppSettings>();
        settings->RoutingRegion = InferDefaultRoutingRegion();
        settings->SkipInitialImport = true;
        setCached(settings);
        QByteArray settingsText = AppJsonSerializerContext::Write(*settings, AppJsonSerializerContext::StorageWriteOptions());
        QByteArray serversText = AppJsonSerializerContext::Write(ServerList{}, AppJsonSerializerContext::StorageWriteOptions());
        co_await AtomicFile::WriteAllBytesAsync(SettingsFile(), std::move(settingsText));
        co_await AtomicFile::WriteAllBytesAsync(ServersFile(), std::move(serversText));
    } catch (...) {
        m_resetDone = false;
        throw;
    }
}

QString SettingsService::InferDefaultRoutingRegion()
{
    HomeRegionProvider provider;
    {
        std::lock_guard guard(hookLock());
        provider = homeRegionProvider();
    }
    QString region;
    try {
        region = provider ? provider() : QLocale::territoryToCode(QLocale::system().territory());
    } catch (const std::exception& e) {
        qCWarning(lcStorage).noquote() << "Cannot tell the home region:" << e.what();
        region.clear();
    } catch (...) {
        qCWarning(lcStorage).noquote() << "Cannot tell the home region";
        region.clear();
    }
    if (TextRules::EqualsIgnoreCase(region, u"RU"))
        return QStringLiteral("ru");
    if (TextRules::EqualsIgnoreCase(region, u"IR"))
        return QStringLiteral("ir");
    return QStringLiteral("cn");
}

void SettingsService::SetFileOpener(FileOpener opener)
{
    std::lock_guard guard(hookLock());
    fileOpener() = std::move(opener);
}

void SettingsService::SetHomeRegionProvider(HomeRegionProvider provider)
{
    std::lock_guard guard(hookLock());
    homeRegionProvider() = std::move(provider);
}
