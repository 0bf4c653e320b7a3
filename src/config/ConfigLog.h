#pragma once

#include <QLoggingCategory>

// The config layer's log category ("pelagon.config"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own.
inline const QLoggingCategory& lcConfig()
{
    static const QLoggingCategory category("pelagon.config");
    return category;
}
