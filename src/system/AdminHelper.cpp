/*
 * Answers whether the process is elevated by asking a privilege backend kept in one shared pointer
 * behind a mutex. The backend has to be installed before the first query; until then, and whenever
 * it throws, the answer is false.
 */
#include "system/AdminHelper.h"

#include "platform/IPrivilege.h"
#include "system/SystemLog.h"

#include <exception>
#include <mutex>

namespace {
std::mutex installedLock;
std::shared_ptr<IPrivilege> installed;

std::shared_ptr<IPrivilege> installedPrivilege()
{
    std::lock_guard guard(installedLock);
    return installed;
}
} // namespace

void AdminHelper::setPrivilege(std::shared_ptr<IPrivilege> privilege)
{
    std::lock_guard guard(installedLock);
    installed = std::move(privilege);
}

bool AdminHelper::IsAdministrator()
{
    // The local copy keeps the backend alive for the whole call even if another thread installs a
    // different one, and the lock is not held while the backend runs.
    const std::shared_ptr<IPrivilege> privilege = installedPrivilege();
    if (!privilege) {
        qCWarning(lcSystem) << "Privilege check without a privilege backend; answering not elevated";
        return false;
    }
    return IsAdministrator(*privilege);
}

bool AdminHelper::IsAdministrator(IPrivilege& privilege)
{
    try {
        return privilege.IsElevated();
    } catch (const std::exception& e) {
        qCWarning(lcSystem) << "Cannot tell whether the process is elevated:" << e.what();
    } catch (...) {
        qCWarning(lcSystem) << "Cannot tell whether the process is elevated: unknown error";
    }
    return false;
}
