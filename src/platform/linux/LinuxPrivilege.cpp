/*
 * Lets root through at once and judges anyone else by the effective capability mask the kernel
 * prints in /proc/self/status; a file that cannot be read counts as not elevated.
 */
#include "platform/linux/LinuxPrivilege.h"

#include "platform/PlatformLog.h"

#include <QFile>

#include <unistd.h>

namespace {
constexpr int kCapNetAdmin = 12;
}

bool LinuxPrivilege::HasNetAdmin(const QString& statusText)
{
    for (const QString& line : statusText.split(QLatin1Char('\n'))) {
        if (!line.startsWith(QLatin1String("CapEff:")))
            continue;
        bool ok = false;
        // The mask is hexadecimal: bit 12 is 0x1000, so "0000000000001000" passes.
        const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask & (quint64(1) << kCapNetAdmin)) != 0;
    }
    return false;
}

bool LinuxPrivilege::IsElevated()
{
    if (::geteuid() == 0)
        return true;
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        qCWarning(lcPlatform) << "Cannot read the process's capabilities:" << status.errorString();
        return false;
    }
    return HasNetAdmin(QString::fromLatin1(status.readAll()));
}
