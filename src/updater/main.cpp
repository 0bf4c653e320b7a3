/*
 * Hands the arguments to UpdaterMain and returns its exit code.
 */
#include "updater/UpdaterMain.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return UpdaterMain(arguments);
}
