#pragma once

#include "viewmodels/views/ViewRules.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Makes the view-model layer's binding rules the module's singleton "ViewRules":
// that layer knows nothing of QML, so the registration lives here.
struct ViewRulesForeign
{
    Q_GADGET
    QML_FOREIGN(ViewRules)
    QML_NAMED_ELEMENT(ViewRules)
    QML_SINGLETON
};
