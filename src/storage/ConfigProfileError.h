#pragma once

#include <QString>

// Why a configuration profile cannot be used. The member names are also what the
// user sees when no parser message is at hand, so keep them stable.
enum class ConfigProfileError
{
    None = 0,
    Empty = 1,
    InvalidJson = 2,
    RootMustBeObject = 3,
    OutboundsNotAllowed = 4,
    InboundsMissing = 5,
    TunInboundMissing = 6,
    TunInboundNotAllowed = 7,
    TunInterfaceNameMismatch = 8,
};

// The member name of an error value ("TunInboundMissing").
QString ConfigProfileErrorName(ConfigProfileError error);
