#pragma once

#include <QLoggingCategory>

// The config layer's log category ("pelagon.config"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcConfig()
{
    static const QLoggingCategory category("pelagon.config", QtInfoMsg);
    return category;
}
