#pragma once

#include <QLoggingCategory>

// The app layer's log category ("pelagon.app"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcApp()
{
    static const QLoggingCategory category("pelagon.app", QtInfoMsg);
    return category;
}
