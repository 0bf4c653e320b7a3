#pragma once

#include <QString>

// The desktop's proxy setting as the session road uses it. Both operations
// swallow their own failures.
class ISystemProxy
{
public:
    virtual ~ISystemProxy() = default;

    virtual void SetProxy(const QString& host, int port) = 0;
    // Clears only a value this program wrote; callable from any thread.
    virtual void ClearProxy() = 0;
};
