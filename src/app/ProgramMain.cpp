#include "app/ProgramMain.h"

#include "app/AppServices.h"
#include "app/MainComposition.h"
#include "app/ShellMain.h"
#include "system/SystemProxyService.h"

#include <QGuiApplication>

int ProgramMain::Run(int& argc, char** argv, const std::function<void()>& prepared)
{
    // The services belong to the shell's run; the window's side only borrows them.
    std::weak_ptr<AppServices> services;
    const auto compose = [&services](ShellMain::Context& context) {
        const std::shared_ptr<AppServices> shared = services.lock();
        if (!shared)
            return MainWindowController::ViewModelHooks{};
        // Only the main instance gets here: a proxy a killed run of ours left
        // is taken away before this run may set its own.
        SystemProxyService::ClearLeftoverInBackground();
        return MainComposition::Hooks(std::make_shared<MainComposition>(*shared, context));
    };
    return ShellMain::Run(argc, argv, compose, [&services, &prepared] {
        // Desktops tie the window to the entry that carries the launcher actions.
        QGuiApplication::setDesktopFileName(AppServices::desktopFileName());
        auto shared = std::make_shared<AppServices>();
        services = shared;
        if (prepared)
            prepared();
        return std::static_pointer_cast<void>(shared);
    });
}
