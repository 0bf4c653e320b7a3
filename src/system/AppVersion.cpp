/*
 * Reports the running program's version from bytes the linker placed in memory, and another file's
 * version from its section on disk. Current() prefers the test override, guarded by a mutex, and
 * otherwise returns the built-in value, which is parsed once and cached. Both ways give four
 * components, so callers need not care how many were written.
 */
#include "system/AppVersion.h"

#include "system/AppVersionElf.h"
#include "system/SystemLog.h"

#include <limits>
#include <mutex>

// The linker marks where the version section of Pelagon-dev begins and ends. Other
// programs that link this layer (the tests) have no such section: the weak
// references then stay null.
extern "C" {
extern const char __start_pelagon_version[] __attribute__((weak));
extern const char __stop_pelagon_version[] __attribute__((weak));
}

namespace {

struct Override
{
    std::mutex lock;
    std::optional<QVersionNumber> version;
};

Override& override()
{
    static Override o;
    return o;
}

QVersionNumber builtIn()
{
    // Computed on the first call and kept; the language makes this initialisation run once even
    // when threads race to it.
    static const QVersionNumber version = [] {
        // Null symbols mean that no such section was linked in. The unary plus turns the arrays
        // into pointers, so the addresses are compared.
        if (!__start_pelagon_version || !__stop_pelagon_version || +__stop_pelagon_version <= +__start_pelagon_version)
            return QVersionNumber({0, 0, 0, 0});
        const qsizetype size = __stop_pelagon_version - __start_pelagon_version;
        // The text ends at the first padding zero or, when it fills the section, at the section's
        // end.
        const QByteArray raw(__start_pelagon_version, qstrnlen(__start_pelagon_version, size_t(size)));
        const std::optional<QVersionNumber> parsed = AppVersion::TryParse(QString::fromLatin1(raw));
        if (!parsed) {
            qCWarning(lcSystem) << "The built-in version text does not read as a version:" << raw;
            return QVersionNumber({0, 0, 0, 0});
        }
        return AppVersion::Normalize(*parsed);
    }();
    return version;
}

} // namespace

QVersionNumber AppVersion::Current()
{
    Override& o = override();
    {
        std::lock_guard guard(o.lock);
        if (o.version)
            return Normalize(*o.version);
    }
    return builtIn();
}

bool AppVersion::IsDevBuild()
{
    const QVersionNumber v = Current();
    return v.majorVersion() == 0 && v.minorVersion() == 0 && v.microVersion() == 0;
}

QVersionNumber AppVersion::Normalize(const QVersionNumber& version)
{
    return QVersionNumber({version.segmentAt(0), version.segmentAt(1), version.segmentAt(2), version.segmentAt(3)});
}

int AppVersion::CompareNormalized(const QVersionNumber& a, const QVersionNumber& b)
{
    const int c = QVersionNumber::compare(Normalize(a), Normalize(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::optional<QVersionNumber> AppVersion::TryParse(QStringView text)
{
    QList<int> segments;
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Each pass reads one component and the dot after it: "2.10" gives 2, then 10. Empty text and
    // a leading, doubled or trailing dot leave a component without digits, which is rejected.
    while (true) {
        const qsizetype start = i;
        qint64 value = 0;
        while (i < n && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + (text[i].unicode() - u'0');
            // Checked after every digit, so the 64-bit value cannot overflow however long the run
            // of digits is. 2147483647 is accepted, 2147483648 is not.
            if (value > std::numeric_limits<qint32>::max())
                return std::nullopt;
            ++i;
        }
        if (i == start)
            return std::nullopt;
        segments.append(int(value));
        if (i == n)
            break;
        if (text[i] != u'.')
            return std::nullopt;
        ++i;
    }
    if (segments.size() < 2 || segments.size() > 4)
        return std::nullopt;
    return QVersionNumber(std::move(segments));
}

QString AppVersion::ToFourPartString(const QVersionNumber& version)
{
    return Normalize(version).toString();
}

NullableString AppVersion::ReadFileVersion(const QString& path)
{
    const std::optional<QByteArray> raw = AppVersionElf::ReadSection(path, QByteArray(SectionName), SectionSize);
    if (!raw)
        return std::nullopt;
    const QByteArray text(raw->constData(), qstrnlen(raw->constData(), size_t(raw->size())));
    // Only printable ASCII is let through. The text is not parsed here, so a caller that needs a
    // version has to run TryParse on it.
    for (const char c : text) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7e)
            return std::nullopt;
    }
    return QString::fromLatin1(text);
}

void AppVersion::SetCurrentForTesting(std::optional<QVersionNumber> version)
{
    Override& o = override();
    std::lock_guard guard(o.lock);
    o.version = std::move(version);
}
