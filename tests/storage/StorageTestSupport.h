#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// QCoro::waitFor never returns when the task ends with an exception; this runs
// the task the same way and rethrows its exception in the test.
namespace StorageTest {

template <class T>
QCoro::Task<void> captureOutcome(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error)
{
    try {
        out->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
}

inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr* error)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
}

template <class T>
T Await(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(captureVoid(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> out;
        QCoro::waitFor(captureOutcome<T>(std::move(task), &out, &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*out);
    }
}

} // namespace StorageTest

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "support/TestEnvironment.h"

#include <sys/stat.h>

namespace StorageTest {

inline QString DataPath(const QString& relative)
{
    return QStringLiteral(PELAGON_TEST_DATA_DIR "/") + relative;
}

inline QByteArray ReadBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

// The permission bits of a file or folder, -1 when it cannot be examined.
inline int ModeOf(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

// Empty when the bytes equal the golden file; PELAGON_UPDATE_GOLDEN=1 rewrites it.
using TestEnvironment::CompareGolden;

} // namespace StorageTest
