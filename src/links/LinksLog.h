#pragma once

#include <QLoggingCategory>

// The links layer's log category ("pelagon.links"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own.
inline const QLoggingCategory& lcLinks()
{
    static const QLoggingCategory category("pelagon.links");
    return category;
}
