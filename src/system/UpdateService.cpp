/*
 * Turns a published release into a staged update and starts the program that installs it.
 * CheckAsync reads the latest release document and lets SelectRelease decide whether it yields an
 * UpdateInfo. DownloadVerifyAndExtractAsync works from that value inside one folder per version,
 * with download, extracted and runner below it: hash first, then unpacking, then the checks on the
 * programs, and the updater copy last. LaunchUpdater takes the UpdateStaging that comes out, so
 * the calls belong in that order. The file helpers at the top block, so the longer ones are run
 * through BlockingIo.
 */
#include "system/UpdateService.h"

#include "models/AppJsonSerializerContext.h"
#include "storage/AppPaths.h"
#include "storage/BlockingIo.h"
#include "system/AppVersion.h"
#include "system/ChangelogSelector.h"
#include "system/Loc.h"
#include "system/SystemLog.h"
#include "system/UpdateErrors.h"
#include "system/UpdatePackageExtractor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto CheckTimeout = 20s;
constexpr auto ChangelogTimeout = 10s;
// The client made with this limit fetches the checksum as well as the package.
constexpr auto DownloadTimeout = 600s;

// The proxy address without its credentials, for logs.
QString maskedProxy(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// The path must begin with a slash. Trailing slashes of the base are cut first, so a base path of
// /a/ joined with /changelog.json gives /a/changelog.json and not a doubled slash.
QUrl joinPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

// When this process runs as root and the data folder belongs to someone else, what
// it writes there goes to that folder's owner, so the user can still manage it.
std::optional<UpdatePackageExtractor::Owner> dataFolderOwner()
{
    // Only root can give files to another user, so for anyone else there is no owner to apply.
    if (::geteuid() != 0)
        return std::nullopt;
    struct stat st
    {};
    const QByteArray data = QFile::encodeName(AppPaths::DataDirectory());
    // A folder that cannot be examined, or that root owns itself, also means that ownership stays
    // as it is.
    if (::stat(data.constData(), &st) != 0 || st.st_uid == 0)
        return std::nullopt;
    return UpdatePackageExtractor::Owner{st.st_uid, st.st_gid};
}

// Hands over the entry itself first and then its children. A failure is logged and the walk goes
// on, so one stubborn entry does not stop the update.
void chownTree(const QString& path, const UpdatePackageExtractor::Owner& owner)
{
    const QByteArray native = QFile::encodeName(path);
    // lchown changes a symbolic link itself and not the file it points to.
    if (::lchown(native.constData(), owner.Uid, owner.Gid) != 0)
        qCWarning(lcSystem) << "Cannot hand" << path << "to its folder's owner:" << std::strerror(errno);
    // isDir follows links, so the second test is what keeps the walk from leaving the tree through
    // a linked folder.
    if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
        const QFileInfoList children = QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& child : children)
            chownTree(child.filePath(), owner);
    }
}

// Works by best effort: a failure is only logged. Callers that need the place empty find out from
// the mkdir or rename that follows.
void removeTree(const QString& path)
{
    QFileInfo info(path);
    // exists looks through a link and is false for a dangling one, so the link test is needed to
    // get that removed as well.
    if (!info.exists() && !info.isSymLink())
        return;
    // A link to a folder takes the other branch, where the link is removed and the contents of its
    // target are left alone.
    if (info.isDir() && !info.isSymLink()) {
        if (!QDir(path).removeRecursively())
            qCWarning(lcSystem) << "Could not remove the staging folder" << path;
    } else if (!QFile::remove(path)) {
        qCWarning(lcSystem) << "Could not remove" << path;
    }
}

// One write may accept less than it was given, so the loop moves on by what was taken: of 81920
// bytes with 65536 accepted, the next call starts 65536 further on with 16384 left.
void writeFully(int fd, const char* data, qint64 size, const QString& path)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        // A signal arrived before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too; otherwise a descriptor that takes nothing would keep the
        // loop turning forever.
        if (n <= 0)
            throw UpdateIoError(QStringLiteral("Cannot write '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        data += n;
        size -= n;
    }
}

// Copies a program to a temporary name beside the target and renames it over the
// target, so a reader never sees half a program.
void copyProgram(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw UpdateIoError(QStringLiteral("Cannot read '%1': %2").arg(from, source.errorString()));
    // The temporary name lies in the target's own folder because rename works only within one file
    // system. A leftover of an interrupted copy is unlinked first, since O_EXCL refuses a name
    // that exists.
    const QString temporary = to + QStringLiteral(".partial");
    const QByteArray native = QFile::encodeName(temporary);
    ::unlink(native.constData());
    // Mode 0700 keeps the unfinished copy to this user; the final mode is set once the contents
    // are complete.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        throw UpdateIoError(QStringLiteral("Cannot create '%1': %2").arg(temporary, QString::fromLocal8Bit(std::strerror(errno))));
    try {
        QByteArray chunk;
        // read gives an empty chunk both at the end and on an error, so only the check after the
        // loop tells a complete copy from a broken one.
        while (!(chunk = source.read(1 << 20)).isEmpty())
            writeFully(fd, chunk.constData(), chunk.size(), temporary);
        if (source.error() != QFile::NoError)
            throw UpdateIoError(QStringLiteral("Cannot read '%1': %2").arg(from, source.errorString()));
        // fchmod is not narrowed by the umask, as the mode given to open is. fsync comes before
        // the rename so that the final name does not appear ahead of the data on disk.
        if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0)
            throw UpdateIoError(QStringLiteral("Cannot finish '%1': %2").arg(temporary, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        ::close(fd);
        ::unlink(native.constData());
        throw;
    }
    ::close(fd);
    if (::rename(native.constData(), QFile::encodeName(to).constData()) != 0) {
        // The unlink below can overwrite errno, so the rename's reason is kept first.
        const int e = errno;
        ::unlink(native.constData());
        throw UpdateIoError(QStringLiteral("Cannot replace '%1': %2").arg(to, QString::fromLocal8Bit(std::strerror(e))));
    }
}

// Unpacks into a sibling folder of its own and moves it into place only when all of
// it is there, so the extracted folder is never a half-written package.
void extractInPlace(const QString& zipPath, const QString& extractedDir, const CancellationToken& token,
                    std::optional<UpdatePackageExtractor::Owner> owner)
{
    const QString partial = extractedDir + QStringLiteral(".partial");
    removeTree(partial);
    // mkdir makes one level only and fails on an existing folder. The parent must therefore exist,
    // and a leftover that removeTree could not clear ends the work here.
    if (!QDir().mkdir(partial))
        throw UpdateIoError(QStringLiteral("Cannot create the folder '%1'").arg(partial));
    try {
        UpdatePackageExtractor::Extract(zipPath, partial, token, owner);
        // The old folder is removed only after a complete extraction. It has to go before the
        // rename, which cannot replace a folder that still holds entries.
        removeTree(extractedDir);
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(extractedDir).constData()) != 0)
            throw UpdateIoError(
                QStringLiteral("Cannot move the unpacked files into place: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        // Cancellation comes through here as well as errors, so neither leaves the partial folder
        // behind on purpose.
        removeTree(partial);
        throw;
    }
}

QString messageOf(const std::exception& e)
{
    // The service's own errors carry their text as a QString; other exceptions offer only bytes,
    // which are read in the local encoding.
    if (const auto* u = dynamic_cast<const UpdateError*>(&e))
        return u->message();
    return QString::fromLocal8Bit(e.what());
}

bool isRegularFile(const QString& path)
{
    // isFile follows links, so a link to a regular file has to be turned down separately. A
    // missing path gives false.
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

// The ELF header fields that decide whether a file can run here at all: class,
// byte order, type and machine.
std::optional<QByteArray> elfIdentity(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Twenty bytes reach just past the machine field at offsets 18 and 19, the last one needed.
    const QByteArray header = file.read(20);
    // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
    // the \x7f escape.
    if (header.size() < 20
        || !header.startsWith("\x7f"
                              "ELF"))
        return std::nullopt;
    // The low byte comes first, so the bytes 03 00 give 3. The byte-order test below rejects
    // headers for which this reading would be wrong.
    const auto type = quint16(quint8(header[16]) | quint8(header[17]) << 8);
    if (header[5] != 1 || (type != 2 && type != 3)) // little-endian; an executable or a position-independent one
        return std::nullopt;
    // Four bytes to compare: class and byte order from offsets 4 and 5, then the machine. A 64-bit
    // x86 program gives 02 01 3e 00.
    return header.mid(4, 2) + header.mid(18, 2);
}

// Whether the file is a program this machine runs: an ELF executable of the
// same class and machine as this very program, or a script the kernel hands to
// its interpreter. Mode bits do not count here: the programs are made
// executable when staged, and again when installed.
bool runsHere(const QString& path)
{
    QFile file(path);
    // Two bytes are enough for a script; whether its interpreter exists is not looked at.
    if (file.open(QIODevice::ReadOnly) && file.read(2) == "#!")
        return true;
    // The running program does not change, so its identity is read once and kept for later calls.
    static const std::optional<QByteArray> own = elfIdentity(QStringLiteral("/proc/self/exe"));
    const std::optional<QByteArray> theirs = elfIdentity(path);
    // If either header cannot be read the answer is no, even when the cause is this program's own
    // header.
    return own && theirs && *own == *theirs;
}

// The programs of the package are made runnable here, whatever modes the package
// carries (tools that write no Unix modes give every entry 0644), so that even an
// installed updater that copies the staged modes as they are installs programs
// that start.
void makeProgramsRunnable(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st
        {};
        // An absent path is skipped without an error, so the list may name optional files. Links
        // are skipped because chmod would change their target.
        if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::chmod(native.constData(), 0755) != 0)
            throw UpdateIoError(QStringLiteral("Cannot make '%1' executable: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

} // namespace

UpdateService::UpdateService(UpdateServiceOptions options) : m_options(std::move(options))
{
    // Filled in once here, so LaunchUpdater can call it without testing for an empty function.
    if (!m_options.ProcessId)
        m_options.ProcessId = [] { return qint64(::getpid()); };
}

QString UpdateService::CurrentRid()
{
    return QStringLiteral("linux-x64");
}

QString UpdateService::PackageName()
{
    return QStringLiteral("Pelagon-") + CurrentRid() + QStringLiteral("-qt.zip");
}

QString UpdateService::GuiExecutableName()
{
    return QStringLiteral("Pelagon-dev");
}

QString UpdateService::UpdaterExecutableName()
{
    return QStringLiteral("Pelagon.Updater");
}

std::unique_ptr<UpdateHttpClient> UpdateService::CreateHttpClient(const NullableString& proxyAddress,
                                                                  std::chrono::milliseconds timeout) const
{
    // A default-constructed QNetworkProxy would stand for the application-wide proxy; NoProxy asks
    // for a direct connection.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (proxyAddress && !proxyAddress->isEmpty()) {
        const QUrl url(*proxyAddress, QUrl::StrictMode);
        // The scheme has to be written out: for proxyhost:8080 the part before the colon is taken
        // as the scheme, and the address is refused.
        if (!url.isValid() || url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
            qCWarning(lcSystem) << "The proxy address cannot be used:" << maskedProxy(url);
            throw UpdateError(QStringLiteral("The proxy address cannot be used: %1").arg(maskedProxy(url)));
        }
        // Port 80 stands in when the address names none. The credentials are decoded because a URL
        // holds them escaped: p%40ss has to reach the proxy as p@ss.
        proxy = QNetworkProxy(QNetworkProxy::HttpProxy, url.host(), quint16(url.port(80)), url.userName(QUrl::FullyDecoded),
                              url.password(QUrl::FullyDecoded));
    }
    auto client = std::make_unique<UpdateHttpClient>(proxy, timeout, m_options.SslConfiguration);
    client->SetHeader("User-Agent", "Pelagon/" + AppVersion::ToFourPartString(AppVersion::Current()).toLatin1());
    return client;
}

std::unique_ptr<UpdateHttpClient> UpdateService::CreateGithubClient(const NullableString& proxyAddress,
                                                                    std::chrono::milliseconds timeout) const
{
    auto client = CreateHttpClient(proxyAddress, timeout);
    client->SetHeader("Accept", "application/vnd.github+json");
    return client;
}

std::optional<UpdateInfo> UpdateService::SelectRelease(const GhRelease* release, const QVersionNumber& current)
{
    if (!release || release->Draft || release->Prerelease)
        return std::nullopt;
    const QString tag = release->TagName.value_or(QString());
    // All leading v characters are passed over, so v2.1.0 and vv2.1.0 both parse as 2.1.0. The tag
    // itself goes into the result unchanged.
    qsizetype skip = 0;
    while (skip < tag.size() && tag[skip] == u'v')
        ++skip;
    const std::optional<QVersionNumber> version = AppVersion::TryParse(QStringView(tag).mid(skip));
    // Zero means the same version, so an up-to-date program is offered nothing.
    if (!version || AppVersion::CompareNormalized(*version, current) <= 0)
        return std::nullopt;
    const QString package = PackageName();
    const QString checksum = package + QStringLiteral(".sha256");
    QString zipUrl;
    QString shaUrl;
    if (release->Assets) {
        for (const auto& asset : *release->Assets) {
            // An incomplete asset is passed over and does not spoil the release. Names are
            // compared exactly, case included, and of two assets with the same name the later one
            // wins.
            if (!asset || !asset->Name || !asset->Url || asset->Name->isEmpty() || asset->Url->isEmpty())
                continue;
            if (*asset->Name == package)
                zipUrl = *asset->Url;
            else if (*asset->Name == checksum)
                shaUrl = *asset->Url;
        }
    }
    // Without the checksum the package could not be verified later, so the release is not offered
    // at all.
    if (zipUrl.isEmpty() || shaUrl.isEmpty())
        return std::nullopt;
    return UpdateInfo{*version, tag, zipUrl, shaUrl, package};
}

QCoro::Task<std::optional<UpdateInfo>> UpdateService::CheckAsync(NullableString proxyAddress, CancellationToken token)
{
    // Returns before a client is made, so a development build sends no request.
    if (AppVersion::IsDevBuild())
        co_return std::nullopt;
    // Made outside the try, so an unusable proxy address reaches the caller as UpdateError, while
    // a failed request below only means no update.
    std::unique_ptr<UpdateHttpClient> client = CreateGithubClient(proxyAddress, CheckTimeout);
    const QUrl url = joinPath(m_options.ReleaseApiBase, QStringLiteral("/repos/%1/releases/latest").arg(m_options.Repository));
    QByteArray body;
    try {
        body = co_await client->GetBytesAsync(url, token);
    } catch (const OperationCanceledError&) {
        // Has its own handler ahead of the general one, which would turn a cancellation into the
        // answer that there is no update.
        throw;
    } catch (const std::exception& e) {
        qCInfo(lcSystem) << "Update check failed:" << messageOf(e);
        co_return std::nullopt;
    }
    const JsonReadResult<GhRelease> read = AppJsonSerializerContext::Read<GhRelease>(body);
    if (!read.Ok()) {
        qCInfo(lcSystem) << "Update check: the release document does not read:" << read.Error;
        co_return std::nullopt;
    }
    // A document that reads but holds no value is passed as null, which SelectRelease answers with
    // none.
    co_return SelectRelease(read.Value ? &*read.Value : nullptr, AppVersion::Current());
}

QCoro::Task<QStringList> UpdateService::FetchChangelogAsync(UpdateInfo info, NullableString language, NullableString proxyAddress,
                                                            CancellationToken token)
{
    try {
        // Made inside the try, unlike in CheckAsync: release notes are optional, so even a bad
        // proxy address only leaves the list empty.
        std::unique_ptr<UpdateHttpClient> client = CreateHttpClient(proxyAddress, ChangelogTimeout);
        QUrl url = joinPath(m_options.ChangelogBase, QStringLiteral("/changelog.json"));
        QUrlQuery query;
        // For version 2.1.0 the address ends in changelog.json?v=2.1.0.
        query.addQueryItem(QStringLiteral("v"), info.NewVersion.toString());
        url.setQuery(query);
        const QByteArray body = co_await client->GetBytesAsync(url, token);
        const JsonReadResult<ChangelogFeed> read = AppJsonSerializerContext::Read<ChangelogFeed>(body);
        if (!read.Ok()) {
            qCInfo(lcSystem) << "The changelog does not read:" << read.Error;
            co_return QStringList();
        }
        co_return ChangelogSelector::SelectForVersion(read.Value ? &*read.Value : nullptr, info.NewVersion, language);
    } catch (const OperationCanceledError&) {
        // A time-out and the caller's cancellation arrive as the same exception; the token tells
        // them apart, and only the caller's own is passed on.
        if (token.isCancellationRequested())
            throw;
        qCInfo(lcSystem) << "The changelog request timed out";
    } catch (const std::exception& e) {
        qCInfo(lcSystem) << "The changelog could not be fetched:" << messageOf(e);
    }
    co_return QStringList();
}

ProgressDialogUpdate UpdateService::FormatProgress(const QString& label, qint64 bytesRead, std::optional<qint64> total)
{
    const auto mib = [](qint64 bytes) { return double(bytes) * (1.0 / 1024) * (1.0 / 1024); };
    // An unknown or zero total gives a text without a percentage, which also avoids dividing by
    // zero. With 262144 of 1048576 bytes the text gets 0.25 and 1.0 and the percentage is 25.
    if (total && *total > 0) {
        return ProgressDialogUpdate{Loc::Format(QStringLiteral("Update_Downloading"), {label, mib(bytesRead), mib(*total)}),
                                    double(bytesRead) * 100.0 / double(*total)};
    }
    return ProgressDialogUpdate{Loc::Format(QStringLiteral("Update_DownloadingNoTotal"), {label, mib(bytesRead)}), std::nullopt};
}

NullableString UpdateService::ParseSha256SumLine(QStringView text)
{
    // Trimming first lets blank lines stand before the digest. In the usual form of digest, spaces
    // and file name, everything after the first space is ignored.
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    qsizetype end = 0;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    const QStringView token = text.left(end);
    if (token.size() != 64)
        return std::nullopt;
    for (const QChar c : token) {
        const char16_t u = c.unicode();
        // Spelled out as ASCII ranges, because QChar's own digit test also accepts digits of other
        // scripts.
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return std::nullopt;
    }
    // Lower case matches what DownloadAndHashAsync returns.
    return token.toString().toLower();
}

QCoro::Task<QString> UpdateService::DownloadAndHashAsync(UpdateHttpClient& client, QUrl address, QString filePath, QString label,
                                                         ProgressSink progress, CancellationToken token)
{
    std::unique_ptr<UpdateHttpResponse> response = co_await client.GetHeadersAsync(address, token);
    const std::optional<qint64> total = response->ContentLength();
    progress(FormatProgress(label, 0, total));

    // Whatever holds the name is removed first, so an old file or link is not written through.
    // Should a link turn up again before the open, O_NOFOLLOW makes the open fail.
    const QByteArray native = QFile::encodeName(filePath);
    ::unlink(native.constData());
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw UpdateIoError(QStringLiteral("Cannot create '%1': %2").arg(filePath, QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the file on every way out of the coroutine, including an exception thrown by a read,
    // a write or the progress sink.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A local array would become part of the coroutine's frame, as it has to outlive the
    // suspensions below.
    std::unique_ptr<char[]> buffer(new char[DownloadBufferSize]);
    qint64 read = 0;
    qint64 reported = 0;
    for (;;) {
        const qint64 n = co_await response->ReadAsync(buffer.get(), DownloadBufferSize, token);
        if (n <= 0)
            break;
        // The same bytes go to the file and to the hash, so the package need not be read again to
        // verify it.
        writeFully(fd, buffer.get(), n, filePath);
        hash.addData(QByteArrayView(buffer.get(), n));
        read += n;
        // Progress is limited to steps so that the sink is not called for each read. With full
        // buffers of 81920 bytes the first report comes after the seventh read, at 573440, and the
        // next step counts from there.
        if (read - reported >= ProgressStepBytes) {
            progress(FormatProgress(label, read, total));
            reported = read;
        }
    }
    // Reports the last stretch, which is usually shorter than a step.
    progress(FormatProgress(label, read, total));
    co_return QString::fromLatin1(hash.result().toHex());
}

QCoro::Task<UpdateStaging> UpdateService::DownloadVerifyAndExtractAsync(UpdateInfo info, NullableString proxyAddress, ProgressSink progress,
                                                                        CancellationToken token)
{
    // Tested before any folder is touched, since calling an empty function later would throw in
    // the middle of the work.
    if (!progress)
        throw UpdateError(QStringLiteral("A progress sink is required."));
    const QString versionDir = AppPaths::Combine(AppPaths::UpdatesDirectory(), info.NewVersion.toString());
    const QString downloadDir = AppPaths::Combine(versionDir, QStringLiteral("download"));
    const QString extractedDir = AppPaths::Combine(versionDir, QStringLiteral("extracted"));
    const QString runnerDir = AppPaths::Combine(versionDir, QStringLiteral("runner"));
    const std::optional<UpdatePackageExtractor::Owner> owner = dataFolderOwner();
    // The name becomes a file name in the download folder. A slash would lead to another folder,
    // and the dot names stand for folders themselves.
    if (info.ZipAssetName.isEmpty() || info.ZipAssetName.contains(QLatin1Char('/')) || info.ZipAssetName == QLatin1String(".")
        || info.ZipAssetName == QLatin1String(".."))
        throw UpdateDataError(Loc::GetString(QStringLiteral("Update_MissingFiles")));

    // Clears everything of an earlier attempt at this version, so a retry starts from nothing. The
    // lambda holds its own copies of the paths.
    auto prepare = [versionDir, downloadDir, extractedDir, runnerDir] {
        removeTree(versionDir);
        for (const QString& dir : {downloadDir, extractedDir, runnerDir})
            AppPaths::CreatePrivateDirectory(dir);
    };
    try {
        co_await BlockingIo::Run(prepare);
    } catch (const std::exception& e) {
        // Wrapped so that callers meet one of the update error types whatever the folder work
        // threw.
        throw UpdateIoError(messageOf(e));
    }

    std::unique_ptr<UpdateHttpClient> client = CreateGithubClient(proxyAddress, DownloadTimeout);
    progress(ProgressDialogUpdate{Loc::GetString(QStringLiteral("Update_FetchingChecksum")), std::nullopt});
    QByteArray checksumText;
    try {
        // The small file comes first: if it is missing or malformed, the package is not downloaded
        // at all.
        checksumText = co_await client->GetBytesAsync(QUrl(info.Sha256Url), token);
    } catch (const OperationCanceledError&) {
        throw;
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << "The checksum could not be fetched:" << messageOf(e);
        throw UpdateDataError(Loc::GetString(QStringLiteral("Update_ChecksumDownloadFailed")) + messageOf(e));
    }
    const NullableString expected = ParseSha256SumLine(QString::fromUtf8(checksumText));
    if (!expected) {
        qCWarning(lcSystem) << "The checksum file holds no SHA-256";
        throw UpdateDataError(Loc::GetString(QStringLiteral("Update_ChecksumFormatError")));
    }

    const QString zipPath = AppPaths::Combine(downloadDir, info.ZipAssetName);
    const QString actual = co_await DownloadAndHashAsync(*client, QUrl(info.ZipUrl), zipPath, info.ZipAssetName, progress, token);
    // Nothing in the package is opened before this comparison holds.
    if (actual.compare(*expected, Qt::CaseInsensitive) != 0) {
        qCWarning(lcSystem) << "The package does not match its checksum:" << actual << "instead of" << *expected;
        throw UpdateDataError(Loc::GetString(QStringLiteral("Update_ChecksumMismatch")));
    }

    progress(ProgressDialogUpdate{Loc::GetString(QStringLiteral("Update_Extracting")), std::nullopt});
    try {
        auto extract = [zipPath, extractedDir, token, owner] { extractInPlace(zipPath, extractedDir, token, owner); };
        co_await BlockingIo::Run(extract);
    } catch (const std::exception& e) {
        const QString reason = dynamic_cast<const OperationCanceledError*>(&e) ? QString::fromLatin1(e.what()) : messageOf(e);
        qCWarning(lcSystem) << "The package could not be unpacked:" << reason;
        throw UpdateDataError(Loc::GetString(QStringLiteral("Update_ExtractFailed")) + reason);
    }

    progress(ProgressDialogUpdate{Loc::GetString(QStringLiteral("Update_Verifying")), std::nullopt});
    const QString newGui = AppPaths::Combine(extractedDir, GuiExecutableName());
    const QString newUpdater = AppPaths::Combine(extractedDir, UpdaterExecutableName());
    // The link test inside matters here: a package entry that links elsewhere does not count as a
    // program.
    if (!isRegularFile(newGui) || !isRegularFile(newUpdater)) {
        qCWarning(lcSystem) << "The package lacks one of its programs";
        throw UpdateDataError(Loc::GetString(QStringLiteral("Update_MissingFiles")));
    }
    const NullableString fileVersion = AppVersion::ReadFileVersion(newGui);
    // A program with no readable version leaves this empty, which the next test treats like a
    // wrong version.
    const std::optional<QVersionNumber> parsed = fileVersion && !fileVersion->isEmpty() ? AppVersion::TryParse(*fileVersion) : std::nullopt;
    // Read from the program itself, so a correctly hashed package that was built from another
    // version is still refused.
    if (!parsed || AppVersion::Normalize(*parsed) != AppVersion::Normalize(info.NewVersion)) {
        qCWarning(lcSystem) << "The packaged program carries version" << fileVersion.value_or(QString()) << "instead of"
                            << info.NewVersion.toString();
        throw UpdateDataError(
            Loc::Format(QStringLiteral("Update_VersionMismatch"), {info.NewVersion.toString(), fileVersion.value_or(QString())}));
    }

    // A program this machine cannot run at all is as good as missing.
    for (const QString& program : {newGui, newUpdater}) {
        if (!runsHere(program)) {
            qCWarning(lcSystem) << "The package's program is not an executable for this machine:" << program;
            throw UpdateDataError(Loc::GetString(QStringLiteral("Update_MissingFiles")));
        }
    }
    // The third program is not among those checked above; if it is absent, makeProgramsRunnable
    // passes over it.
    const QStringList programs{newGui, newUpdater, AppPaths::Combine(extractedDir, QStringLiteral("Assets/engine/xray"))};
    try {
        auto mark = [programs] { makeProgramsRunnable(programs); };
        co_await BlockingIo::Run(mark);
    } catch (const std::exception& e) {
        throw UpdateIoError(messageOf(e));
    }

    const QString installDir = AppPaths::InstallDirectory();
    const QString installedUpdater = AppPaths::Combine(installDir, UpdaterExecutableName());
    // The copy that will run comes from the installation and not from the package, so an
    // installation without its updater cannot go on.
    if (!isRegularFile(installedUpdater)) {
        qCWarning(lcSystem) << "The installed updater is missing:" << installedUpdater;
        throw UpdateMissingFileError(Loc::GetString(QStringLiteral("Update_MissingUpdater")), installedUpdater);
    }
    const QString runner = AppPaths::Combine(runnerDir, UpdaterExecutableName());
    auto copy = [installedUpdater, runner, versionDir, owner] {
        // The ownership change comes after the copy, so that it takes in the runner along with the
        // download and the unpacked files.
        copyProgram(installedUpdater, runner);
        if (owner)
            chownTree(versionDir, *owner);
    };
    // Needs no wrapping, as copyProgram already throws UpdateIoError and chownTree only logs.
    co_await BlockingIo::Run(copy);

    progress(ProgressDialogUpdate{Loc::GetString(QStringLiteral("Update_PrepRestart")), std::nullopt});
    co_return UpdateStaging{extractedDir, runner, installDir, info.NewVersion};
}

QStringList UpdateService::UpdaterArguments(qint64 parentPid, const UpdateStaging& staging)
{
    // Name and value share one list entry, as in --parent-pid=4321, so a folder with spaces stays
    // whole. The last entry carries a bare program name and not a path.
    return {QStringLiteral("--parent-pid=") + QString::number(parentPid), QStringLiteral("--extracted-dir=") + staging.ExtractedDir,
            QStringLiteral("--install-dir=") + staging.InstallDir, QStringLiteral("--launch-after=") + GuiExecutableName()};
}

void UpdateService::LaunchUpdater(const UpdateStaging& staging)
{
    // Remains the reason when no launcher is set, because the test below then never reaches
    // StartDetached.
    QString error = QStringLiteral("no process launcher is installed");
    if (!m_options.Launcher
        || !m_options.Launcher->StartDetached(staging.RunnerExePath, UpdaterArguments(m_options.ProcessId(), staging), error)) {
        qCWarning(lcSystem) << "The updater could not be started:" << error;
        throw UpdateError(error);
    }
}

// Makes no exception for a fresh staging folder: called between DownloadVerifyAndExtractAsync and
// LaunchUpdater, it would delete the very runner about to be started.
void UpdateService::CleanupOldStagingDirs()
{
    const QString updates = AppPaths::UpdatesDirectory();
    const QFileInfo info(updates);
    if (!info.isDir())
        return;
    // Linked folders are left out, so nothing outside the updates folder is emptied through a
    // link.
    const QFileInfoList children = QDir(updates).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& child : children) {
        // A folder that resists is logged and the rest are still tried.
        if (!QDir(child.filePath()).removeRecursively())
            qCInfo(lcSystem) << "Could not remove the old staging folder" << child.filePath();
    }
}
