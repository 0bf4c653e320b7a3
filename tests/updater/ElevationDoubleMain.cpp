#include "updater/UpdaterMain.h"

#include <cstdlib>
#include <string>
#include <vector>

// The updater as shipped, except that the elevator comes from the environment.
int main(int argc, char** argv)
{
    UpdaterPlatform platform;
    if (const char* elevator = std::getenv("PELAGON_TEST_ELEVATOR"))
        platform.Elevator = elevator;
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return UpdaterMain(arguments, platform);
}
