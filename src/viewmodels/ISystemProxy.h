#pragma once

#include <QCoroTask>
#include <QString>

// The desktop's proxy setting as the session road uses it. Every operation
// swallows its own failures.
class ISystemProxy
{
public:
    virtual ~ISystemProxy() = default;

    // The blocking forms are for the synchronous exit clean-up only: the desktop's
    // setting is written by outside programs that take their time.
    virtual void SetProxy(const QString& host, int port) = 0;
    // Clears only a value this program wrote; callable from any thread.
    virtual void ClearProxy() = 0;

    // The same off the calling thread; they complete on the thread that awaits.
    virtual QCoro::Task<void> SetProxyAsync(QString host, int port) = 0;
    virtual QCoro::Task<void> ClearProxyAsync() = 0;
};
