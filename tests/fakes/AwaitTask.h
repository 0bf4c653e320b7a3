#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>

// QCoro::waitFor never returns when the task ends with an exception; this runs the
// task the same way and rethrows its exception in the test.
namespace AwaitTaskDetail {

template <class T>
QCoro::Task<void> Capture(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* error)
{
    try {
        out->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
}

inline QCoro::Task<void> CaptureVoid(QCoro::Task<void> task, std::exception_ptr* error)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
}

} // namespace AwaitTaskDetail

template <class T>
T AwaitTask(QCoro::Task<T>&& task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(AwaitTaskDetail::CaptureVoid(std::move(task), &error));
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> out;
        QCoro::waitFor(AwaitTaskDetail::Capture<T>(std::move(task), &out, &error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*out);
    }
}
