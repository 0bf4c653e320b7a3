#pragma once

#include <QString>
#include <QtGlobal>

// Describes the end of the user's session for the lifecycle log. The flags are
// those the log has always recorded; on this desktop a session-manager log-out
// and SIGHUP count as a log-off, SIGTERM as a shutdown or restart.
class EndSession
{
public:
    static constexpr quint32 CloseApp = 0x00000001;
    static constexpr quint32 Critical = 0x40000000;
    static constexpr quint32 Logoff = 0x80000000;

    // "WM_ENDSESSION lParam=0x" + eight or more upper-case hex digits + " " + the
    // reasons joined by " | " ("shutdown/restart" when no flag is set).
    static QString DescribeEndSession(quint64 flags);
};
