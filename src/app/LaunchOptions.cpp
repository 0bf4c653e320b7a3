/*
 * Turns the argument list into flags and optional values in Parse, which Mode then reduces to a
 * single launch mode.
 */
#include "app/LaunchOptions.h"

#include "util/TextRules.h"

const QString LaunchOptions::StartupMinimizedSwitch = QStringLiteral("--startup-minimized");
const QString LaunchOptions::TunSwitch = QStringLiteral("--tun");
const QString LaunchOptions::ParentPidPrefix = QStringLiteral("--parent-pid=");
const QString LaunchOptions::JumpElevatedForwardSwitch = QStringLiteral("--jump-elevated-forward");

namespace {
bool hasSwitch(const QStringList& arguments, const QString& name)
{
    for (const QString& a : arguments) {
        if (TextRules::EqualsIgnoreCase(a, name))
            return true;
    }
    return false;
}
} // namespace

LaunchMode LaunchOptions::Mode() const
{
    // Starting minimized wins over the TUN switch and a parent id: "--startup-minimized --tun"
    // gives StartupMinimized. After Parse a jump-list request is never caught here, because Parse
    // leaves the flag off then.
    if (StartMinimized)
        return LaunchMode::StartupMinimized;
    if (Request || TunLaunch || ParentPid)
        return LaunchMode::Relaunch;
    return LaunchMode::Normal;
}

LaunchOptions LaunchOptions::Parse(const QStringList& arguments)
{
    LaunchOptions o;
    o.Request = JumpListRequest::Parse(arguments);
    o.ParentPid = TryGetParentProcessId(arguments);
    // Needs Request to be parsed already.
    o.StartMinimized = !o.Request && hasSwitch(arguments, StartupMinimizedSwitch);
    o.TunLaunch = hasSwitch(arguments, TunSwitch);
    o.JumpElevatedForward = hasSwitch(arguments, JumpElevatedForwardSwitch);
    return o;
}

std::optional<qint64> LaunchOptions::TryGetParentProcessId(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (!TextRules::StartsWithIgnoreCase(a, ParentPidPrefix))
            continue;
        // "--parent-pid=0 --parent-pid=42" gives 42; the 32-bit value widens to qint64 on return.
        const std::optional<qint32> value = TextRules::ParseInt32(QStringView(a).mid(ParentPidPrefix.size()));
        if (value && *value > 0)
            return value;
    }
    return std::nullopt;
}
