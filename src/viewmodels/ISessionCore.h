#pragma once

#include "config/BuiltXrayConfig.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// What the session road needs of the core runner. The real one is XrayService
// (through XraySessionCore); tests use a scripted double.
class ISessionCore
{
public:
    virtual ~ISessionCore() = default;

    // Stops a running core first; false with LastError set when the core did not start.
    virtual QCoro::Task<bool> StartAsync(BuiltXrayConfig config) = 0;
    // Harmless when no core runs.
    virtual QCoro::Task<void> StopAsync() = 0;
    // The synchronous stop of the exit paths; never fails.
    virtual void StopForShutdown() = 0;
    // A core process is held and has not exited.
    virtual bool IsRunning() const = 0;
    virtual QString LastError() const = 0;
    // Called on the UI thread when a core that had started exits without a stop
    // of ours, with the reason to show; an empty handler stops the calls.
    virtual void SetUnexpectedExitHandler(std::function<void(const QString& reason)> handler) = 0;
};
