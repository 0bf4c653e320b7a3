/*
 * Composes lifecycle messages and appends each to the log file through a freshly opened
 * descriptor. Start, Exit, Crash and Append go through the shared instance to AppendLine, which
 * stamps the line and then, under one mutex, prepares the folder, rotates, opens, checks, sets the
 * owner and writes. Formatting is kept apart from this file work, and failures become warnings
 * instead of exceptions.
 */
#include "system/CrashLog.h"

#include "platform/IPrivilege.h"
#include "storage/AppPaths.h"
#include "storage/FileText.h"
#include "storage/FolderOwner.h"
#include "system/AdminHelper.h"
#include "system/SystemLog.h"

#include <QCoreApplication>
#include <QFile>

#include <cxxabi.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <typeinfo>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// Covers the whole rotate, open and write sequence. Without it two threads could both see an
// oversized log and rotate twice, replacing the old log with a nearly empty one. It does not hold
// back other processes.
std::mutex& logLock()
{
    static std::mutex m;
    return m;
}

// This lock guards the pointer only and is separate from the file lock, so swapping the log does
// not wait for a write in progress.
struct Installed
{
    std::mutex Lock;
    std::shared_ptr<CrashLog> Log;
};

Installed& installed()
{
    static Installed i;
    return i;
}

// Hands out a shared pointer copied under the lock, so a log replaced by Install in the middle of
// a call lives until that call returns.
std::shared_ptr<CrashLog> instance()
{
    Installed& i = installed();
    std::lock_guard guard(i.Lock);
    if (!i.Log)
        i.Log = std::make_shared<CrashLog>();
    return i.Log;
}

QString TrueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The demangler allocates its result with malloc, hence free rather than delete. On failure the
// raw name is used, and freeing the null result does nothing.
QString Demangle(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    QString result = QString::fromLatin1(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// Type and message of an error and of the errors nested in it.
void DescribeError(std::exception_ptr error, QString& text, quint32& code, bool outermost)
{
    // The error is rethrown twice: first to learn its type and text, then to find out whether it
    // also carries a nested error. Two levels read as "outer ---> inner".
    QString part;
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        // This handler has to stand before the one for std::exception, a base of
        // std::system_error, or the error code would be lost.
        part = Demangle(typeid(e).name()) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
        // Nested errors add text but leave the code alone, so the reported code belongs to the
        // error that was caught.
        if (outermost)
            code = static_cast<quint32>(e.code().value());
    } catch (const std::exception& e) {
        part = Demangle(typeid(e).name()) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        part = QStringLiteral("unknown exception");
    }
    text += outermost ? part : QStringLiteral(" ---> ") + part;
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        // The pointer is null when no exception was being handled as this one was created;
        // recursing then would rethrow a null pointer, which is undefined.
        if (nested.nested_ptr())
            DescribeError(nested.nested_ptr(), text, code, false);
    } catch (...) {
        return; // nothing nested inside
    }
}

} // namespace

QString CrashLog::FormatLine(const QDateTime& localTime, qint64 processId, const QString& message)
{
    return FormatLine(localTime.toMSecsSinceEpoch(), localTime.offsetFromUtc(), processId, message);
}

QString CrashLog::FormatLine(qint64 msecsSinceEpoch, int offsetFromUtcSeconds, qint64 processId, const QString& message)
{
    // Plain arithmetic rather than Qt's date formatting: lines are also written
    // from exit handlers that run after Qt's calendar and locale data are gone
    // (the X server's loss ends the process through exit()), where that
    // formatting gives an empty text.
    const qint64 local = msecsSinceEpoch + qint64(offsetFromUtcSeconds) * 1000;
    const qint64 msPerDay = 86400000;
    qint64 days = local / msPerDay;
    qint64 msOfDay = local % msPerDay;
    // Division truncates toward zero, so times before 1970 need a step back: -1 ms gives day 0 and
    // -1 ms, corrected to day -1 and 86399999 ms, which is 23:59:59.999 on 1969-12-31.
    if (msOfDay < 0) {
        msOfDay += msPerDay;
        --days;
    }
    // Days since 1970-01-01 to a Gregorian date (H. Hinnant's civil_from_days).
    days += 719468;
    // Days now count from 1 March of year 0, which puts the leap day at the end of a year; an era
    // is 400 years or 146097 days. For 1970-01-01 the count is 719468, giving era 4, day 135080 of
    // the era, year 369 of the era and day 306 of that year.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months count from March as 0. Day 306 gives month 10, which maps to January, and day 1.
    // January and February belong to the following calendar year, so the year is 369 + 1600 + 1 =
    // 1970.
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // The sign is printed on its own because a zero hour cannot carry it: -1800 seconds must read
    // -00:30.
    const int magnitude = offsetFromUtcSeconds < 0 ? -offsetFromUtcSeconds : offsetFromUtcSeconds;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04lld-%02d-%02d %02d:%02d:%02d.%03d %c%02d:%02d", static_cast<long long>(year), month, day,
                  int(msOfDay / 3600000), int(msOfDay / 60000 % 60), int(msOfDay / 1000 % 60), int(msOfDay % 1000),
                  offsetFromUtcSeconds < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
    return QString::fromLatin1(stamp) + QStringLiteral(" [pid ") + QString::number(processId) + QStringLiteral("] ") + message
        + QStringLiteral("\r\n");
}

QString CrashLog::FormatLineNow(qint64 processId, const QString& message)
{
    // From the C library alone, for the same reason as above.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    // If the conversion fails, the line is stamped in UTC and marked +00:00.
    const int offset = ::localtime_r(&seconds, &local) ? int(local.tm_gmtoff) : 0;
    return FormatLine(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000, offset, processId, message);
}

QString CrashLog::StartMessage(const QString& version, std::optional<bool> admin, const QStringList& arguments)
{
    QString text = QStringLiteral("START v") + version + QStringLiteral(" admin=");
    // An unknown elevation leaves "admin=" with nothing after it, distinct from False.
    if (admin)
        text += TrueFalse(*admin);
    return text + QStringLiteral(" args=[") + arguments.join(QLatin1Char(' ')) + QLatin1Char(']');
}

QString CrashLog::CrashMessage(const NullableString& source, std::exception_ptr error, const NullableString& message,
                               std::optional<bool> terminating)
{
    QString text = QStringLiteral("CRASH ") + source.value_or(QString());
    if (terminating)
        text += QStringLiteral(" terminating=") + TrueFalse(*terminating);
    if (message && !message->isEmpty())
        text += QStringLiteral("\r\n  message: ") + *message;
    if (error) {
        QString full;
        // Errors without a code of their own report the generic failure code.
        quint32 code = 0x80004005u;
        // Replaces the preset code only when the outermost error is a std::system_error; a value
        // of 13 then prints as 0x0000000D.
        DescribeError(error, full, code, true);
        text += QStringLiteral("\r\n  hresult: 0x") + QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper()
            + QStringLiteral("\r\n") + full;
    }
    return text;
}

CrashLog::CrashLog(std::shared_ptr<IPrivilege> privilege) : m_privilege(std::move(privilege))
{}

// Passing null drops the current log, and the next use creates a default one.
void CrashLog::Install(std::shared_ptr<CrashLog> log)
{
    Installed& i = installed();
    std::lock_guard guard(i.Lock);
    i.Log = std::move(log);
}

std::optional<bool> CrashLog::Elevated() const noexcept
{
    if (!m_privilege)
        return std::nullopt;
    // This function is noexcept, so an exception escaping from the check would end the process; it
    // becomes "unknown" instead.
    try {
        return AdminHelper::IsAdministrator(*m_privilege);
    } catch (const std::exception& e) {
        qCWarning(lcSystem).noquote() << "The elevation check failed:" << e.what();
        return std::nullopt;
    } catch (...) {
        qCWarning(lcSystem).noquote() << "The elevation check failed";
        return std::nullopt;
    }
}

std::optional<bool> CrashLog::IsAdministrator() noexcept
{
    return instance()->Elevated();
}

void CrashLog::Start() noexcept
{
    instance()->StartLine();
}

void CrashLog::StartLine() noexcept
{
    try {
        QString version = QCoreApplication::applicationVersion();
        QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        while (parts.size() < 4)
            parts.append(QStringLiteral("0"));
        version = parts.mid(0, 4).join(QLatin1Char('.'));
        QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty())
            arguments.removeFirst();
        AppendLine(StartMessage(version, Elevated(), arguments));
    } catch (...) {
        qCWarning(lcSystem).noquote() << "The START line could not be composed";
    }
}

void CrashLog::Exit(const QString& reason) noexcept
{
    try {
        Append(QStringLiteral("EXIT ") + reason);
    } catch (...) {
        qCWarning(lcSystem).noquote() << "The EXIT line could not be composed";
    }
}

void CrashLog::Crash(const NullableString& source, std::exception_ptr error, const NullableString& message,
                     std::optional<bool> terminating) noexcept
{
    try {
        QString text;
        // If the details cannot be formatted, a shorter line still records the crash and its
        // source; the outer handler covers a failure of that too.
        try {
            text = CrashMessage(source, error, message, terminating);
        } catch (...) {
            text = QStringLiteral("CRASH ") + source.value_or(QString()) + QStringLiteral(" (details could not be formatted)");
        }
        Append(text);
    } catch (...) {
        qCWarning(lcSystem).noquote() << "The CRASH line could not be composed";
    }
}

void CrashLog::Append(const QString& message) noexcept
{
    instance()->AppendLine(message);
}

void CrashLog::AppendLine(const QString& message) noexcept
{
    try {
        // The time is that of the call, taken before waiting for the lock.
        const QByteArray line = FormatLineNow(::getpid(), message).toUtf8();
        // Since the stamp is taken before this lock, lines from competing threads can land
        // slightly out of time order.
        std::lock_guard guard(logLock());
        const QString folder = AppPaths::DataDirectory();
        try {
            AppPaths::CreatePrivateDirectory(folder);
        } catch (const std::exception& e) {
            qCWarning(lcSystem).noquote() << "Lifecycle line lost:" << e.what();
            return;
        }
        const QString logFile = AppPaths::LifecycleLogFile();
        const QByteArray path = QFile::encodeName(logFile);
        struct stat info
        {};
        // A missing file makes lstat fail and skips rotation. Size is tested before writing, so a
        // log of exactly 524288 bytes still takes one more line and moves on the next call.
        if (::lstat(path.constData(), &info) == 0 && info.st_size > RotateAboveBytes) {
            // rename replaces an old log in one step (a link in either place is moved, never followed).
            if (::rename(path.constData(), QFile::encodeName(AppPaths::LifecycleOldLogFile()).constData()) != 0) {
                // Giving up the line keeps a log that cannot be moved from growing without limit.
                qCWarning(lcSystem).noquote() << "Lifecycle line lost: cannot rotate" << logFile << ":" << ::strerror(errno);
                return;
            }
        }
        // Without waiting: a FIFO in the log's place would hold the open until
        // someone reads it, and every exit path appends here.
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Saved at once because the logging calls may change errno. ELOOP is what O_NOFOLLOW
            // reports when the last path component is a symlink.
            const int err = errno;
            if (err == ELOOP)
                qCWarning(lcSystem).noquote() << "Lifecycle line lost:" << logFile << "is a symlink, which is never followed";
            else
                qCWarning(lcSystem).noquote() << "Lifecycle line lost: cannot open" << logFile << ":" << ::strerror(err);
            return;
        }
        struct stat opened
        {};
        // Checks the descriptor rather than the path, so it judges the very file that was opened.
        // A FIFO that already has a reader passes the open and is turned away here.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            qCWarning(lcSystem).noquote() << "Lifecycle line lost:" << logFile << "is not a regular file";
            ::close(fd);
            return;
        }
        // A failure to set the owner only warns and the line is still written, unlike the failures
        // above, which drop it.
        try {
            // A run as root leaves the log to the user whose folder it is.
            FolderOwner::Apply(fd, folder, logFile);
        } catch (const std::exception& e) {
            qCWarning(lcSystem).noquote() << e.what();
        }
        try {
            FileText::WriteFully(fd, line, logFile);
        } catch (const std::exception& e) {
            // The descriptor is closed all the same.
            qCWarning(lcSystem).noquote() << "Lifecycle line lost:" << e.what();
        }
        ::close(fd);
    } catch (...) {
        qCWarning(lcSystem).noquote() << "Lifecycle line lost";
    }
}
