#pragma once

#include <functional>

// The whole program as main() starts it: the shell over the process's real
// services, with the main coordinator behind the main window.
class ProgramMain
{
public:
    // `prepared` runs once the services exist (benchmarks hang their probes there).
    static int Run(int& argc, char** argv, const std::function<void()>& prepared = {});
};
