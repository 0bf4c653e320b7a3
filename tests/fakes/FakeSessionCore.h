#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ISessionCore.h"

#include <QList>
#include <QStringList>

#include <deque>
#include <stdexcept>

// A core runner double: every start and stop answers through the event loop, and
// the starts answer from a queue (empty queue: success).
class FakeSessionCore : public ISessionCore
{
public:
    enum class Start
    {
        Succeed,
        Fail,
        Throw
    };

    std::deque<Start> starts;
    QString failureText;
    QList<BuiltXrayConfig> started;
    QStringList events; // "start", "stop", "shutdown"
    bool running = false;

    QCoro::Task<bool> StartAsync(BuiltXrayConfig config) override
    {
        events << QStringLiteral("start");
        co_await AsyncTasks::yieldToEventLoop();
        const Start next = starts.empty() ? Start::Succeed : starts.front();
        if (!starts.empty())
            starts.pop_front();
        if (next == Start::Throw)
            throw std::runtime_error("core start blew up");
        m_lastError = next == Start::Fail ? failureText : QString();
        running = next == Start::Succeed;
        if (running)
            started << config;
        co_return running;
    }

    QCoro::Task<void> StopAsync() override
    {
        events << QStringLiteral("stop");
        co_await AsyncTasks::yieldToEventLoop();
        running = false;
    }

    void StopForShutdown() override
    {
        events << QStringLiteral("shutdown");
        running = false;
    }

    bool IsRunning() const override { return running; }
    QString LastError() const override { return m_lastError; }
    void SetUnexpectedExitHandler(std::function<void(const QString& reason)> handler) override { exitHandler = std::move(handler); }

    // The core ends by itself, as a killed or crashed one does.
    void die(const QString& reason)
    {
        running = false;
        events << QStringLiteral("died");
        if (exitHandler)
            exitHandler(reason);
    }

    std::function<void(const QString& reason)> exitHandler;

private:
    QString m_lastError;
};
