#pragma once

#include "util/NullableString.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <optional>

class IPrivilege;

// The lifecycle log: START, EXIT and CRASH lines in lifecycle.log in the data folder,
// for a person to read after something went wrong. Every call writes one line with a
// single open-append-close, is safe from any thread and never throws; a line that
// cannot be written is lost (and said so in the system layer's log).
//
// The log is never written through a symlink planted in its place, and a process
// running as root leaves the file to the data folder's owner.
//
// The static face writes through one instance that the composition root (or a
// test) installs; until then a default instance without an elevation check serves.
class CrashLog
{
public:
    // The log moves to lifecycle.old.log once it is larger than this.
    static constexpr qint64 RotateAboveBytes = 524288;

    // privilege: the elevation check of the start line; none leaves the value out.
    explicit CrashLog(std::shared_ptr<IPrivilege> privilege = {});
    // The instance the static face writes through (none: the default one).
    static void Install(std::shared_ptr<CrashLog> log);

    void StartLine() noexcept;
    void AppendLine(const QString& message) noexcept;
    std::optional<bool> Elevated() const noexcept;

    // "START v<version> admin=<True|False> args=[<arguments after the program path>]".
    static void Start() noexcept;
    // "EXIT " + reason.
    static void Exit(const QString& reason) noexcept;
    // "CRASH " + source, the terminating flag, the message and the error's code and text.
    static void Crash(const NullableString& source, std::exception_ptr error, const NullableString& message,
                      std::optional<bool> terminating) noexcept;
    // One line: local time, process id, message.
    static void Append(const QString& message) noexcept;
    // Whether the process may change the machine's network configuration; none when
    // that cannot be told.
    static std::optional<bool> IsAdministrator() noexcept;

    // The pieces, exposed for the exit paths that write lines of their own and for tests.
    static QString FormatLine(const QDateTime& localTime, qint64 processId, const QString& message);
    static QString FormatLine(qint64 msecsSinceEpoch, int offsetFromUtcSeconds, qint64 processId, const QString& message);
    // The line with the time of the call, as the C library tells it.
    static QString FormatLineNow(qint64 processId, const QString& message);
    static QString StartMessage(const QString& version, std::optional<bool> admin, const QStringList& arguments);
    static QString CrashMessage(const NullableString& source, std::exception_ptr error, const NullableString& message,
                                std::optional<bool> terminating);

private:
    std::shared_ptr<IPrivilege> m_privilege;
};
