#pragma once

#include <QLoggingCategory>

// The links layer's log category ("pelagon.links"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcLinks()
{
    static const QLoggingCategory category("pelagon.links", QtInfoMsg);
    return category;
}
