#pragma once

#include "util/PoolWork.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QObject>
#include <QThread>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs blocking file work on the thread pool and awaits it. An exception of
// the work is carried back as it is and rethrown in the awaiting coroutine
// (QtConcurrent would otherwise wrap it into QUnhandledException).
class BlockingIo
{
public:
    template <typename F>
    static auto Run(F work) -> QCoro::Task<std::invoke_result_t<F>>
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            // Named locals, not temporaries, in the co_await: GCC 12 mishandles the
            // lifetime of temporaries with destructors inside co_await expressions.
            auto job = [work = std::move(work)]() mutable -> std::exception_ptr {
                try {
                    work();
                    return nullptr;
                } catch (...) {
                    return std::current_exception();
                }
            };
            QFuture<std::exception_ptr> future = PoolWork::Run(std::move(job));
            std::exception_ptr error = co_await future;
            if (error)
                std::rethrow_exception(error);
        } else {
            struct Outcome
            {
                std::optional<R> value;
                std::exception_ptr error;
            };
            auto job = [work = std::move(work)]() mutable -> Outcome {
                Outcome o;
                try {
                    o.value.emplace(work());
                } catch (...) {
                    o.error = std::current_exception();
                }
                return o;
            };
            QFuture<Outcome> future = PoolWork::Run(std::move(job));
            Outcome outcome = co_await future;
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            co_return std::move(*outcome.value);
        }
    }

    // Records that are QObjects are born on the pool thread that reads them: this
    // gives them (one shared record or a list of them, nested lists included) to
    // the thread that awaits them. moveToThread must run on the thread they were
    // born on, so call it inside the work, before it returns.
    template <typename T>
    static void HandOver(T& value, QThread* owner)
    {
        if constexpr (requires {
                          value.begin();
                          value.end();
                      }) {
            for (auto& item : value)
                HandOver(item, owner);
        } else if constexpr (requires { value.get(); }) {
            if constexpr (std::is_base_of_v<QObject, std::remove_cvref_t<decltype(*value.get())>>) {
                if (value && value->thread() != owner)
                    value->moveToThread(owner);
            }
        }
    }
};
