#pragma once

#include "support/EnvironmentOverride.h"

#include <ctime>
#include <optional>

// Runs the code in its scope in another local time zone; Qt reads TZ anew for local
// times, the C library only after tzset.
class TimeZoneOverride
{
public:
    explicit TimeZoneOverride(const char* zone) : m_zone(std::in_place, "TZ", zone) { ::tzset(); }
    ~TimeZoneOverride()
    {
        m_zone.reset();
        ::tzset();
    }
    TimeZoneOverride(const TimeZoneOverride&) = delete;
    TimeZoneOverride& operator=(const TimeZoneOverride&) = delete;

private:
    std::optional<EnvironmentOverride> m_zone;
};
