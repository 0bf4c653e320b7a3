#include "system/AppVersion.h"

#include <cstdio>

// A program built with a version section of its own: prints what AppVersion reads
// from the running program.
int main()
{
    std::printf("%s\n", qPrintable(AppVersion::Current().toString()));
    return 0;
}
