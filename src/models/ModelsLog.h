#pragma once

#include <QLoggingCategory>

// The models layer's log category ("pelagon.models"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcModels()
{
    static const QLoggingCategory category("pelagon.models", QtInfoMsg);
    return category;
}
