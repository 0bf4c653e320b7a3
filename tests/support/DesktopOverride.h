#pragma once

#include "support/EnvironmentOverride.h"

// Makes the code in its scope see another desktop (XDG_CURRENT_DESKTOP), which
// picks the place the system proxy settings live.
class DesktopOverride
{
public:
    explicit DesktopOverride(const char* desktop) : m_desktop("XDG_CURRENT_DESKTOP", desktop) {}

private:
    EnvironmentOverride m_desktop;
};
