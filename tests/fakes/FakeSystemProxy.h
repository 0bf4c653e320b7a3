#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ISystemProxy.h"

#include <QStringList>

#include <optional>

// Records the proxy setting the way the desktop would hold it. The awaitable
// forms change it at once and complete through the event loop, as the pool does.
class FakeSystemProxy : public ISystemProxy
{
public:
    std::optional<QString> current; // "host:port" while set
    QStringList events;             // "set host:port", "clear"
    int blockingCalls = 0;          // calls of the synchronous forms

    void SetProxy(const QString& host, int port) override
    {
        ++blockingCalls;
        set(host, port);
    }

    void ClearProxy() override
    {
        ++blockingCalls;
        clear();
    }

    QCoro::Task<void> SetProxyAsync(QString host, int port) override
    {
        set(host, port);
        co_await AsyncTasks::yieldToEventLoop();
    }

    QCoro::Task<void> ClearProxyAsync() override
    {
        clear();
        co_await AsyncTasks::yieldToEventLoop();
    }

private:
    void set(const QString& host, int port)
    {
        current = host + QLatin1Char(':') + QString::number(port);
        events << QStringLiteral("set ") + *current;
    }

    void clear()
    {
        current.reset();
        events << QStringLiteral("clear");
    }
};
