/*
 * Defines the category object that the header's lcProbes declaration refers to.
 */
#include "system/ProbeLogging.h"

Q_LOGGING_CATEGORY(lcProbes, "pelagon.system")
