/*
 * Defines the logging category lcViewModels under the name "pelagon.viewmodels".
 */
#include "viewmodels/ViewModelLog.h"

Q_LOGGING_CATEGORY(lcViewModels, "pelagon.viewmodels")
