#include "updater/UpdaterMain.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

// The updater as shipped, except that it is killed at the step PELAGON_TEST_KILL_AT
// names ("<step>:<count>", such as "renamed:1"), as a power cut or a kill would end it.
int main(int argc, char** argv)
{
    UpdaterPlatform platform;
    if (const char* at = std::getenv("PELAGON_TEST_KILL_AT")) {
        const std::string where = at;
        platform.Checkpoint = [where](const char* step, size_t done) {
            if (where == std::string(step) + ":" + std::to_string(done))
                std::raise(SIGKILL);
        };
    }
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return UpdaterMain(arguments, platform);
}
