#pragma once

#include <QLoggingCategory>

// The util layer's log category ("pelagon.util"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcUtil()
{
    static const QLoggingCategory category("pelagon.util", QtInfoMsg);
    return category;
}
