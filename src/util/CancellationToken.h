#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The failure a cancelled operation ends with. Cancellation is never a status:
// an awaited task that was cancelled throws this.
class OperationCanceledError : public std::exception
{
public:
    OperationCanceledError() = default;
    const char* what() const noexcept override { return "The operation was canceled."; }
};

class CancellationSource;

// Shared by a source and its tokens.
struct CancellationState
{
    std::atomic<bool> canceled{false};
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
};

// A cheap, copyable view of a cancellation source. A default-constructed token
// can never be cancelled.
class CancellationToken
{
public:
    CancellationToken() = default;

    bool canBeCanceled() const { return m_state != nullptr; }
    bool isCancellationRequested() const { return m_state && m_state->canceled.load(std::memory_order_acquire); }
    void throwIfCancellationRequested() const
    {
        if (isCancellationRequested())
            throw OperationCanceledError();
    }

    // Keeps a callback registered while alive. The callback runs on the thread
    // that cancels, or at once on this thread when the token is already cancelled.
    class Registration
    {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept { swap(other); }
        Registration& operator=(Registration&& other) noexcept
        {
            if (this != &other) {
                reset();
                swap(other);
            }
            return *this;
        }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;
        ~Registration() { reset(); }

        void reset();

    private:
        friend class CancellationToken;
        void swap(Registration& other) noexcept
        {
            std::swap(m_state, other.m_state);
            std::swap(m_id, other.m_id);
        }
        std::shared_ptr<CancellationState> m_state;
        std::uint64_t m_id = 0;
    };

    [[nodiscard]] Registration onCanceled(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    friend class Registration;
    explicit CancellationToken(std::shared_ptr<CancellationState> state) : m_state(std::move(state)) {}

    std::shared_ptr<CancellationState> m_state;
};

// Owns the cancellation: cancel() marks every token taken from it and runs the
// registered callbacks once.
class CancellationSource
{
public:
    CancellationSource() : m_state(std::make_shared<CancellationState>()) {}

    CancellationToken token() const { return CancellationToken(m_state); }
    bool isCancellationRequested() const { return m_state->canceled.load(std::memory_order_acquire); }
    void cancel();

private:
    std::shared_ptr<CancellationState> m_state;
};
