/*
 * Holds the shell's display state and tells QML about it. Each setter returns early when the value
 * is unchanged; otherwise it stores first and then signals, so a handler reading the getter sees
 * the new value. The mini setters share miniChanged, so a change to one makes bindings on the
 * others read again too.
 */
#include "app/ShellStatus.h"

#include "app/PersonalizePageController.h"
#include "app/TrayIconArt.h"
#include "viewmodels/MainViewModel.h"
#include "viewmodels/TrayPanelViewModel.h"

void ShellStatus::setTrayTooltip(const QString& text)
{
    if (text == m_trayTooltip)
        return;
    m_trayTooltip = text;
    emit trayTooltipChanged();
}

void ShellStatus::setTrayShowsRunning(bool running)
{
    if (running == m_trayShowsRunning)
        return;
    m_trayShowsRunning = running;
    emit trayShowsRunningChanged();
}

void ShellStatus::setMiniIsRunning(bool running)
{
    if (running == m_miniIsRunning)
        return;
    m_miniIsRunning = running;
    emit miniChanged();
}

void ShellStatus::setMiniStatusText(const QString& text)
{
    if (text == m_miniStatusText)
        return;
    m_miniStatusText = text;
    emit miniChanged();
}

void ShellStatus::setActiveServerName(const QString& name)
{
    // A server name comes from outside (links, subscriptions): one line, no
    // direction overrides, so it shows as the text it is.
    const QString shown = TrayIconArt::TooltipText(name);
    // Compared after cleaning: two raw names that clean to the same text count as no change.
    if (shown == m_activeServerName)
        return;
    m_activeServerName = shown;
    emit miniChanged();
}

void ShellStatus::setMiniRoutingMode(const QString& mode)
{
    if (mode == m_miniRoutingMode)
        return;
    m_miniRoutingMode = mode;
    emit miniChanged();
}

void ShellStatus::setMiniMode(bool compact)
{
    if (compact == m_miniMode)
        return;
    m_miniMode = compact;
    emit windowStateChanged();
}

void ShellStatus::setFirstFrameShown()
{
    // One-way: nothing here sets it back, so the signal for it goes out once at most.
    if (m_firstFrameShown)
        return;
    m_firstFrameShown = true;
    emit windowStateChanged();
}

MainViewModel* ShellStatus::mainViewModel() const
{
    // The pointer is kept as a QObject, so this downcast needs the full class from the include;
    // null stays null.
    return static_cast<MainViewModel*>(m_mainViewModel.data());
}

TrayPanelViewModel* ShellStatus::trayPanelViewModel() const
{
    return static_cast<TrayPanelViewModel*>(m_trayPanelViewModel.data());
}

void ShellStatus::setViewModels(MainViewModel* main, TrayPanelViewModel* trayPanel)
{
    if (main == m_mainViewModel && trayPanel == m_trayPanelViewModel)
        return;
    // Both are stored before the one signal, so a handler never sees a new one beside an old one.
    m_mainViewModel = main;
    m_trayPanelViewModel = trayPanel;
    emit viewModelsChanged();
}

PersonalizePageController* ShellStatus::settingsPage() const
{
    return static_cast<PersonalizePageController*>(m_settingsPage.data());
}

void ShellStatus::setSettingsPage(PersonalizePageController* controller)
{
    // A QPointer clears itself silently when its object is deleted; passing null while the
    // controller still lives is what signals.
    if (controller == m_settingsPage)
        return;
    m_settingsPage = controller;
    emit settingsPageChanged();
}
