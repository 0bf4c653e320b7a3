#include "app/CompositionRoot.h"

#include "app/AppServices.h"
#include "app/InterruptedUpdate.h"
#include "app/MainComposition.h"
#include "storage/SettingsService.h"
#include "system/SystemProxyService.h"

#include <QGuiApplication>

CompositionRoot::CompositionRoot(std::function<void()> prepared) : m_prepared(std::move(prepared))
{}

std::shared_ptr<void> CompositionRoot::BuildServices()
{
    // Desktops tie the window to the entry that carries the launcher actions.
    QGuiApplication::setDesktopFileName(AppServices::desktopFileName());
    auto services = std::make_shared<AppServices>();
    m_services = services;
    if (m_prepared)
        m_prepared();
    return std::static_pointer_cast<void>(services);
}

MainWindowController::ViewModelHooks CompositionRoot::BuildViewModels(ShellMain::Context& context)
{
    const std::shared_ptr<AppServices> services = m_services.lock();
    if (!services)
        return {};
    // Only the main instance gets here: a proxy a killed run of ours left is
    // taken away before this run may set its own.
    SystemProxyService::ClearLeftoverInBackground();
    InterruptedUpdate::MendAtStart();
    // The stored servers are read on the pool while the window is made: the
    // list fills once the window is up, without waiting for the read then.
    services->settings()->ReadServersAhead();
    return MainComposition::Hooks(std::make_shared<MainComposition>(*services, context));
}
