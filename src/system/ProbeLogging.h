#pragma once

#include <QLoggingCategory>

// The system layer's category, for the probes, the route test and the AI checks.
Q_DECLARE_LOGGING_CATEGORY(lcProbes)
