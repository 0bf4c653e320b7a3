#pragma once

#include <QLoggingCategory>

// The storage layer's log category ("pelagon.storage"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcStorage()
{
    static const QLoggingCategory category("pelagon.storage", QtInfoMsg);
    return category;
}
