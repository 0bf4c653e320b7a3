#pragma once

#include <QString>

// One item of the TUN dialog's outbound-interface choice. The automatic item
// shows a localised label; the others show their interface name.
struct TunInterfaceChoice
{
    QString Tag;
    bool IsAutomatic = false;

    bool operator==(const TunInterfaceChoice&) const = default;
};
