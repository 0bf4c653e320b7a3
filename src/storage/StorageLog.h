#pragma once

#include <QLoggingCategory>

// The storage layer's log category ("pelagon.storage"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own.
inline const QLoggingCategory& lcStorage()
{
    static const QLoggingCategory category("pelagon.storage");
    return category;
}
