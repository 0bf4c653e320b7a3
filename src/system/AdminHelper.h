#pragma once

#include <memory>

class IPrivilege;

// Whether this process may change the machine's network configuration itself
// (root, or CAP_NET_ADMIN).
class AdminHelper
{
public:
    // Asks the backend the application installed; false when none is installed.
    static bool IsAdministrator();
    static bool IsAdministrator(IPrivilege& privilege);

    // The backend the static form asks (the composition root's, or a test's).
    static void setPrivilege(std::shared_ptr<IPrivilege> privilege);
};
