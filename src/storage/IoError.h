#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// A file-system failure that reaches the caller of a store operation.
//
// The storage layer cannot look up user-visible texts (that happens in the
// system layer), so an error whose message the user must see in their language
// carries the resource key and its arguments; the caller formats it. message()
// is always a plain English description suitable for logs.
class IoError : public std::runtime_error
{
public:
    enum class Kind
    {
        Other,
        FileNotFound,
        DirectoryNotFound,
        AlreadyExists,
        AccessDenied
    };

    IoError(Kind kind, const QString& message, const QString& resourceKey = {}, const QStringList& resourceArgs = {});

    // Builds the error of a failed system call from errno.
    static IoError FromErrno(int errorNumber, const QString& operation, const QString& path);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // Empty when the message is not meant for the user.
    QString resourceKey() const { return m_resourceKey; }
    QStringList resourceArgs() const { return m_resourceArgs; }
    // The system's own words for a failed call ("No space left on device"),
    // without the file's path; empty for errors not made from errno.
    QString reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_message;
    QString m_resourceKey;
    QStringList m_resourceArgs;
    QString m_reason;
};
