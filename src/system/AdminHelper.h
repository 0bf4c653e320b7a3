#pragma once

class IPrivilege;

// Whether this process may change the machine's network configuration itself
// (root, or CAP_NET_ADMIN).
class AdminHelper
{
public:
    static bool IsAdministrator();
    static bool IsAdministrator(IPrivilege& privilege);
};
