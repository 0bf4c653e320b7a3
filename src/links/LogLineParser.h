#pragma once

#include <QStringView>

// Finds the timestamp at the start of a line of the core's log
// ("2025/01/31 08:15:42[.fraction] rest"), so the log view can show it apart.
class LogLineParser
{
public:
    // Number of leading characters that form the timestamp, 0 when the line does
    // not start with one.
    static int TimestampLength(QStringView line);
};
