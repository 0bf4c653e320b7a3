/*
 * Unpacks a ZIP archive in two passes. The first reads the archive's directory and turns each
 * entry into a list of path steps, a folder flag and a mode, refusing the whole package if one
 * entry is unacceptable. The second creates folders and files one step at a time relative to open
 * directory descriptors, starting from the target, so no entry's path is handed to the system
 * whole. Size is limited in both passes: first by the declared sizes, then by the bytes really
 * read.
 */
#include "system/UpdatePackageExtractor.h"
#include "util/UniqueFd.h"

#include "system/UpdateErrors.h"

#include <QFile>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Also sets how often a long entry notices cancellation, since the token is checked once per
// chunk.
constexpr qint64 ChunkBytes = 1 << 20;

[[noreturn]] void refuse(const QString& text)
{
    throw UpdateError(text);
}

// Call it directly after the failed system call, before anything else can overwrite errno.
[[noreturn]] void refuseErrno(const QString& what, const QByteArray& name)
{
    refuse(QStringLiteral("%1 '%2': %3").arg(what, QString::fromUtf8(name), QString::fromLocal8Bit(std::strerror(errno))));
}

// Discarding closes the archive without trying to write changes back. Entry streams must be closed
// before it, which their inner scope in Extract ensures.
struct ZipCloser
{
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

bool isUtf8(const QByteArray& bytes)
{
    return QByteArrayView(bytes).isValidUtf8();
}

// The steps of an entry name, or a refusal. Empty and "." steps are dropped.
std::vector<QByteArray> stepsOf(const QByteArray& name)
{
    if (name.isEmpty())
        refuse(QStringLiteral("an entry has no name"));
    if (name.startsWith('/'))
        refuse(QStringLiteral("the entry '%1' is an absolute path").arg(QString::fromUtf8(name)));
    if (!isUtf8(name))
        refuse(QStringLiteral("an entry name is not UTF-8"));
    std::vector<QByteArray> steps;
    // "a//./b.txt" gives "a" and "b.txt", while "./" gives no steps and so stands for the target
    // folder itself. Only a step that is exactly ".." is refused; "..a" is an ordinary name.
    for (const QByteArray& step : name.split('/')) {
        if (step.isEmpty() || step == ".")
            continue;
        if (step == "..")
            refuse(QStringLiteral("the entry '%1' leads outside the folder").arg(QString::fromUtf8(name)));
        steps.push_back(step);
    }
    return steps;
}

// Works on the open descriptor, so the owner changes on the very object that was opened, whatever
// its name refers to by then. Without an owner it does nothing.
void giveTo(int fd, const std::optional<UpdatePackageExtractor::Owner>& owner, const QByteArray& name)
{
    if (owner && ::fchown(fd, owner->Uid, owner->Gid) != 0)
        refuseErrno(QStringLiteral("Cannot set the owner of"), name);
}

// Opens (creating when missing) each folder step below root without following links.
UniqueFd openFolders(int root, const std::vector<QByteArray>& steps, size_t count,
                     const std::optional<UpdatePackageExtractor::Owner>& owner)
{
    // A duplicate, so that the walk can replace and close its descriptor while the caller's root
    // stays open for later entries. With a count of 0 the duplicate itself is returned.
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count; ++i) {
        const QByteArray& step = steps[i];
        bool created = false;
        // EEXIST is accepted because entries share folders and may come in any order. It does not
        // prove that the name is a folder; the open below does, failing on a plain file or a link.
        if (::mkdirat(current.get(), step.constData(), 0755) == 0)
            created = true;
        else if (errno != EEXIST)
            refuseErrno(QStringLiteral("Cannot create the folder"), step);
        UniqueFd next(::openat(current.get(), step.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            refuseErrno(QStringLiteral("Cannot open the folder"), step);
        // Folders that were already there keep their owner.
        if (created)
            giveTo(next.get(), owner, step);
        current = std::move(next);
    }
    return current;
}

void writeFully(int fd, const char* data, qint64 size, const QByteArray& name)
{
    while (size > 0) {
        // A write may take less than it was given: if 400000 of 1048576 bytes go out, the loop
        // continues with the remaining 648576. A result of 0 counts as failure, since retrying it
        // could loop forever.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            refuseErrno(QStringLiteral("Cannot write"), name);
        data += n;
        size -= n;
    }
}

} // namespace

void UpdatePackageExtractor::Extract(const QString& zipPath, const QString& targetDir, const CancellationToken& token,
                                     std::optional<Owner> owner, qint64 maxTotalBytes)
{
    int error = 0;
    const QByteArray zipNative = QFile::encodeName(zipPath);
    std::unique_ptr<zip_t, ZipCloser> archive(zip_open(zipNative.constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        refuse(QStringLiteral("the package cannot be read as a ZIP archive: %1").arg(text));
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        refuse(QStringLiteral("the package's entries cannot be listed"));

    // Every entry is judged before anything is written.
    struct Entry
    {
        zip_uint64_t index;
        std::vector<QByteArray> steps;
        bool folder;
        // Used for files only; folders are created with 0755 less the umask, whatever their entry
        // says.
        mode_t mode;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    quint64 declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        // Raw bytes are requested because libzip would otherwise convert the name to UTF-8 itself,
        // and the UTF-8 check would no longer judge what the archive holds.
        const char* rawName = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!rawName)
            refuse(QStringLiteral("an entry name cannot be read"));
        const QByteArray name(rawName);
        Entry entry{zip_uint64_t(i), stepsOf(name), name.endsWith('/'), 0644};
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        // The upper 16 bits hold a Unix mode only when the entry was made on Unix; other entries
        // keep 0644. For example, 0x81ED0000 gives 0100755, a regular file with permissions 0755.
        if (zip_file_get_external_attributes(archive.get(), zip_uint64_t(i), 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attributes >> 16);
            const mode_t type = mode & S_IFMT;
            if (type == S_IFLNK)
                refuse(QStringLiteral("the entry '%1' is a symbolic link").arg(QString::fromUtf8(name)));
            // A type of 0 means that none was recorded and is accepted.
            if (type != 0 && type != S_IFREG && type != S_IFDIR)
                refuse(QStringLiteral("the entry '%1' is not a plain file").arg(QString::fromUtf8(name)));
            if (type == S_IFDIR)
                entry.folder = true;
            // Group and other lose write permission, set-id bits are dropped and the owner can
            // always read and write: 0666 becomes 0644, 04755 becomes 0755 and 0400 becomes 0600.
            // A mode without permission bits keeps the default.
            if (mode & 0777)
                entry.mode = (mode & 0755) | 0600;
        }
        if (!entry.folder) {
            // An entry named "." ends up here. The second pass takes the last step as the file
            // name and relies on there being one.
            if (entry.steps.empty())
                refuse(QStringLiteral("the entry '%1' names no file").arg(QString::fromUtf8(name)));
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                refuse(QStringLiteral("the size of the entry '%1' cannot be read").arg(QString::fromUtf8(name)));
            // With a limit of 1 GiB, two entries declaring 600 MiB each are refused at the second,
            // while the target is still untouched.
            declared += st.size;
            if (declared > quint64(maxTotalBytes))
                refuse(QStringLiteral("the package unpacks to more than %1 bytes").arg(maxTotalBytes));
        }
        entries.push_back(std::move(entry));
    }

    const QByteArray targetNative = QFile::encodeName(targetDir);
    // The target folder must already exist, as it is not created here.
    UniqueFd root(::open(targetNative.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0)
        refuseErrno(QStringLiteral("Cannot open the folder"), targetNative);

    std::unique_ptr<char[]> buffer(new char[ChunkBytes]);
    // Runs across all entries and counts real output, because declared sizes need not match what
    // the data unpacks to.
    qint64 written = 0;
    for (const Entry& entry : entries) {
        token.throwIfCancellationRequested();
        if (entry.folder) {
            // Called only for the folders it creates; the returned descriptor is not needed.
            openFolders(root.get(), entry.steps, entry.steps.size(), owner);
            continue;
        }
        const QByteArray& leaf = entry.steps.back();
        UniqueFd folder = openFolders(root.get(), entry.steps, entry.steps.size() - 1, owner);
        // A repeated entry replaces the file written before it; a link or folder in its
        // place is refused by O_NOFOLLOW or the open itself.
        UniqueFd file(::openat(folder.get(), leaf.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            refuseErrno(QStringLiteral("Cannot create"), leaf);
        giveTo(file.get(), owner, leaf);
        std::unique_ptr<zip_file_t, ZipFileCloser> source(zip_fopen_index(archive.get(), entry.index, 0));
        if (!source)
            refuse(QStringLiteral("the entry '%1' cannot be opened: %2")
                       .arg(QString::fromUtf8(leaf), QString::fromUtf8(zip_strerror(archive.get()))));
        for (;;) {
            token.throwIfCancellationRequested();
            const zip_int64_t n = zip_fread(source.get(), buffer.get(), zip_uint64_t(ChunkBytes));
            // This includes a checksum mismatch, which libzip reports once the entry's data has
            // been read to its end, so earlier chunks may already be on disk.
            if (n < 0)
                refuse(QStringLiteral("the entry '%1' is damaged: %2")
                           .arg(QString::fromUtf8(leaf), QString::fromUtf8(zip_file_strerror(source.get()))));
            if (n == 0)
                break;
            written += n;
            // Tested before writing, so the chunk that passes the limit does not reach the disk.
            if (written > maxTotalBytes)
                refuse(QStringLiteral("the package unpacks to more than %1 bytes").arg(maxTotalBytes));
            writeFully(file.get(), buffer.get(), n, leaf);
        }
        // The file stays at 0600 or less until its content is complete. Unlike the mode given at
        // creation, this one is not reduced by the umask, so 0755 stays 0755 even under a umask of
        // 077.
        if (::fchmod(file.get(), entry.mode) != 0)
            refuseErrno(QStringLiteral("Cannot set the mode of"), leaf);
    }
}
