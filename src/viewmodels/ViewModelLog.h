#pragma once

#include <QLoggingCategory>

// The view-model layer's log: failures that a view model turns into a status or
// drops are written here once, with secrets masked.
Q_DECLARE_LOGGING_CATEGORY(lcViewModels)
