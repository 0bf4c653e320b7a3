#pragma once

#include "support/TestEnvironment.h"

#include <QString>

// The helper programs built for the tests. Only test executables define
// PELAGON_BUILD_DIR, so this lives in a header they compile themselves.
#ifdef PELAGON_BUILD_DIR
inline QString TestProgramPath(const QString& name)
{
    return TestEnvironment::TestProgramsDir() + QLatin1Char('/') + name;
}
#endif
