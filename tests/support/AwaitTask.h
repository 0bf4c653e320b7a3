#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// QCoro::waitFor never returns when the awaited task ends with an exception.
// These run the task inside a coroutine that catches it and hand the outcome
// back to the test.
namespace TestSupport {

// The task's error, or null when it completed.
template <class T>
std::exception_ptr WaitForError(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper());
    return error;
}

// The task's value; its error is rethrown here.
template <class T>
T Await(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        auto wrapper = [&]() -> QCoro::Task<void> {
            try {
                value.emplace(co_await std::move(task));
            } catch (...) {
                error = std::current_exception();
            }
        };
        QCoro::waitFor(wrapper());
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

} // namespace TestSupport
