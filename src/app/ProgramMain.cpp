/*
 * Starts the shell with callbacks into one CompositionRoot, a local here that outlives the Run
 * call borrowing it by reference.
 */
#include "app/ProgramMain.h"

#include "app/CompositionRoot.h"
#include "app/ShellMain.h"

int ProgramMain::Run(int& argc, char** argv, const std::function<void()>& prepared)
{
    CompositionRoot root(prepared);
    return ShellMain::Run(
        argc, argv, [&root](ShellMain::Context& context) { return root.BuildViewModels(context); },
        [&root] { return root.BuildServices(); });
}
