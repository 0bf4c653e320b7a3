#pragma once

#include "app/MainWindowController.h"
#include "app/ShellMain.h"

#include <functional>
#include <memory>

class AppServices;

// Where the program is put together, in the order the shell allows: the
// process's services and the static faces over them (AppServices) once the
// application object exists, then every view model over those services
// (MainComposition) when the main window is made. Nothing else builds a
// service or a view model of the running program.
class CompositionRoot
{
public:
    // `prepared` runs once the services exist (benchmarks hang their probes there).
    explicit CompositionRoot(std::function<void()> prepared = {});

    // The shell's Prepare: the services, alive until the event loop has ended.
    std::shared_ptr<void> BuildServices();
    // The shell's Compose: the view models behind the main window. Without the
    // services (the shell ended them already) the window gets no view models.
    MainWindowController::ViewModelHooks BuildViewModels(ShellMain::Context& context);

private:
    std::function<void()> m_prepared;
    // The services belong to the shell's run; the window's side only borrows them.
    std::weak_ptr<AppServices> m_services;
};
