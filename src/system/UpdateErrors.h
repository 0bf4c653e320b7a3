#pragma once

#include "util/CancellationToken.h"

#include <QString>

#include <stdexcept>

// The failures an update step ends with besides cancellation. Each carries the
// text the user is shown.
class UpdateError : public std::runtime_error
{
public:
    explicit UpdateError(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A downloaded or unpacked update is not what it must be.
class UpdateDataError : public UpdateError
{
public:
    using UpdateError::UpdateError;
};

// A file the update needs is missing.
class UpdateMissingFileError : public UpdateError
{
public:
    UpdateMissingFileError(const QString& message, const QString& fileName) : UpdateError(message), m_fileName(fileName) {}
    QString fileName() const { return m_fileName; }

private:
    QString m_fileName;
};

// A request failed: no connection, a TLS failure, or an HTTP status outside 2xx
// (statusCode 0 when there was no answer).
class UpdateNetworkError : public UpdateError
{
public:
    UpdateNetworkError(const QString& message, int statusCode) : UpdateError(message), m_statusCode(statusCode) {}
    int statusCode() const { return m_statusCode; }

private:
    int m_statusCode;
};

// A local file could not be written, read or removed.
class UpdateIoError : public UpdateError
{
public:
    using UpdateError::UpdateError;
};

// The client's time-out ends a request as a cancellation that nobody asked for: a
// caller tells the two apart by its own token.
class UpdateTimeoutError : public OperationCanceledError
{
public:
    const char* what() const noexcept override { return "The request timed out."; }
};
