#pragma once

#include <QString>

// One preset button of the DNS dialog: its label (a resource key or a literal
// text) and the server it puts into the box.
struct DnsPreset
{
    QString Label;
    bool LabelIsKey = false;
    QString Value;

    bool operator==(const DnsPreset&) const = default;
};
