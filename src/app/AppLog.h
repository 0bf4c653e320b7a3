#pragma once

#include <QLoggingCategory>

// The app layer's log category ("pelagon.app"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own.
inline const QLoggingCategory& lcApp()
{
    static const QLoggingCategory category("pelagon.app");
    return category;
}
