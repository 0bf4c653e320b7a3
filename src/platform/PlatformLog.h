#pragma once

#include <QLoggingCategory>

// The platform layer's log category ("pelagon.platform"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcPlatform()
{
    static const QLoggingCategory category("pelagon.platform", QtInfoMsg);
    return category;
}
