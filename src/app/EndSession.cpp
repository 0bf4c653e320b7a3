/*
 * Builds the log text for a session end from its flag bits.
 */
#include "app/EndSession.h"

#include <QStringList>

QString EndSession::DescribeEndSession(quint64 flags)
{
    QStringList reasons;
    if (flags & CloseApp)
        reasons << QStringLiteral("CLOSEAPP (Restart Manager)");
    if (flags & Critical)
        reasons << QStringLiteral("CRITICAL");
    if (flags & Logoff)
        reasons << QStringLiteral("LOGOFF");
    // Unknown bits alone also lead here; they show only in the hex value.
    if (reasons.isEmpty())
        reasons << QStringLiteral("shutdown/restart");
    // Flags 0x80000001 give "lParam=0x80000001 CLOSEAPP (Restart Manager) | LOGOFF".
    return QStringLiteral("WM_ENDSESSION lParam=0x%1 %2")
        .arg(QString::number(flags, 16).toUpper().rightJustified(8, u'0'), reasons.join(QStringLiteral(" | ")));
}
