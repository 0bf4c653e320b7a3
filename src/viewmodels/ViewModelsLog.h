#pragma once

#include <QLoggingCategory>

// The viewmodels layer's log category ("pelagon.viewmodels"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own. Debug
// messages are off unless a rule turns them on.
inline const QLoggingCategory& lcViewModels()
{
    static const QLoggingCategory category("pelagon.viewmodels", QtInfoMsg);
    return category;
}
