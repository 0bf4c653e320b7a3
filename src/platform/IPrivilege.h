#pragma once

// Whether the process may change the machine's network configuration.
class IPrivilege
{
public:
    virtual ~IPrivilege() = default;
    virtual bool IsElevated() = 0;
};
