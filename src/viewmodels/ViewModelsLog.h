#pragma once

#include <QLoggingCategory>

// The viewmodels layer's log category ("pelagon.viewmodels"); one per layer so that
// QT_LOGGING_RULES can turn a layer up or down on its own.
inline const QLoggingCategory& lcViewModels()
{
    static const QLoggingCategory category("pelagon.viewmodels");
    return category;
}
