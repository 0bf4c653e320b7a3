#pragma once

#include <QLoggingCategory>

// The system layer's log category ("pelagon.system"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcSystem()
{
    static const QLoggingCategory category("pelagon.system", QtInfoMsg);
    return category;
}
