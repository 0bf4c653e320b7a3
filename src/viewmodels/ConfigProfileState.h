#pragma once

// Which configuration profiles are switched on, as the profile editor saved them.
struct ConfigProfileState
{
    bool UseTunProfile = false;
    bool UseProxyProfile = false;
    bool operator==(const ConfigProfileState&) const = default;
};
