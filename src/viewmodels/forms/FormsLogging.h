#pragma once

#include <QLoggingCategory>

// The view-model layer's log ("pelagon.viewmodels"), as the dialog forms use it.
Q_DECLARE_LOGGING_CATEGORY(pelagonForms)
