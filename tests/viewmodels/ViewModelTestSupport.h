#pragma once

#include "system/Loc.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

// Runs the event loop until a task completes and hands back its result or rethrows
// its failure. Unlike QCoro::waitFor it returns when the task throws, and it gives
// up (throwing) after a time limit instead of hanging the suite.
namespace TestAwait {

template <class T>
struct Outcome
{
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome->value = true;
        } else {
            outcome->value = co_await std::move(task);
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Processes events until `done` says yes or the limit passes; false on time-out.
template <class Done>
bool spinUntil(Done done, int limitMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

template <class T>
T run(QCoro::Task<T> task, int limitMs = 20000)
{
    auto outcome = std::make_shared<Outcome<T>>();
    QCoro::Task<void> collector = collect<T>(std::move(task), outcome);
    if (!spinUntil([&]() { return outcome->done; }, limitMs))
        throw std::runtime_error("the task did not complete in time");
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*outcome->value);
}

} // namespace TestAwait

// The text a resource key shows in the running language.
inline QString text(const char* key)
{
    return Loc::GetString(QString::fromLatin1(key));
}
