/*
 * Defines the logging category that the header declares, exactly once.
 */
#include "viewmodels/forms/FormsLogging.h"

Q_LOGGING_CATEGORY(pelagonForms, "pelagon.viewmodels")
