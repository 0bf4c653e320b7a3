#include "system/AdminHelper.h"

#include "platform/linux/LinuxPrivilege.h"

bool AdminHelper::IsAdministrator()
{
    LinuxPrivilege privilege;
    return IsAdministrator(privilege);
}

bool AdminHelper::IsAdministrator(IPrivilege& privilege)
{
    try {
        return privilege.IsElevated();
    } catch (...) {
        return false;
    }
}
