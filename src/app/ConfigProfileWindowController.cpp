/*
 * Creates the editor's QML window, shows it as a modal of its owner and starts the first load,
 * then passes the view's input on to the view model. A close from outside is held back by the
 * event filter until the view model agrees; m_closeAllowed then lets the next Close event through.
 * The coroutines run on after their callers return, so those that touch this object after a wait
 * check a lifetime token first. Hiding the window ends the session and emits closed().
 */
#include "app/ConfigProfileWindowController.h"

#include "app/AppLog.h"
#include "app/ModalWindowHelper.h"
#include "app/QmlModule.h"
#include "app/TrayIconArt.h"
#include "viewmodels/ConfigProfileViewModel.h"

#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <stdexcept>

ConfigProfileWindowController::ConfigProfileWindowController(QQmlEngine& engine, QQuickWindow* owner, ConfigProfileViewModel* viewModel,
                                                             bool tunSlot, QObject* parent)
    : QObject(parent)
    , m_owner(owner)
    , m_viewModel(viewModel)
{
    // The slot comes first: the first load reads it.
    viewModel->SetSelectedSlotIndex(tunSlot ? 1 : 0);

    QQmlComponent component(&engine, QmlModule::FileUrl(QStringLiteral("ConfigProfileWindow.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(this)}, {QStringLiteral("viewModel"), QVariant::fromValue(viewModel)}});
    m_window = qobject_cast<QQuickWindow*>(object);
    // Null both when the QML failed to load and when its root is not a window; in the second case
    // the object exists and has to be deleted here.
    if (!m_window) {
        delete object;
        throw std::runtime_error("profile window: " + component.errorString().toStdString());
    }
    m_window->setIcon(TrayIconArt::Icon(false));

    // The editor's confirmations and errors appear over this window.
    QPointer<QQuickWindow> window = m_window;
    // The lambda holds a QPointer, so it returns null once the window is gone, not a dangling
    // pointer.
    viewModel->OwnerProvider = [window]() -> QObject* { return window.data(); };

    connect(viewModel, &ConfigProfileViewModel::CloseRequested, this, [this] {
        // The editor's own Close already asked.
        m_closeAllowed = true;
        if (m_window)
            m_window->close();
    });
    connect(viewModel, &ConfigProfileViewModel::FolderOpened, this, [this] { m_reloadPending = true; });

    // Only a return to the window counts, not a repeated notice while it stays active.
    connect(m_window, &QWindow::activeChanged, this, [this] {
        // Opening the folder sets m_reloadPending; leaving makes m_wasActive false, and coming
        // back gives active true with m_wasActive false, which starts the reload.
        const bool active = m_window && m_window->isActive();
        if (active && !m_wasActive)
            OnActivatedAsync();
        m_wasActive = active;
    });
    connect(m_window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            OnClosed();
    });
    m_window->installEventFilter(this);

    ModalWindowHelper::ShowAsOwnedModal(m_window, owner);
    OnWindowLoadedAsync();
}

ConfigProfileWindowController::~ConfigProfileWindowController()
{
    if (m_viewModel)
        m_viewModel->OwnerProvider = nullptr;
    delete m_window;
}

void ConfigProfileWindowController::CloseWithoutAsking()
{
    // Must be set before close(), because the event filter reads it when the Close event arrives
    // and would otherwise ask again.
    m_closeAllowed = true;
    if (m_window)
        m_window->close();
}

bool ConfigProfileWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // Both answers are needed: ignore() tells the sender that the close was refused, and returning
    // true keeps the event from the window itself.
    if (watched == m_window && event->type() == QEvent::Close && !m_closeAllowed) {
        // Title bar, Alt+F4 or the window manager: ask first, close later.
        event->ignore();
        OnClosingAsync();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QCoro::Task<void> ConfigProfileWindowController::OnWindowLoadedAsync()
{
    if (m_loadedOnce || !m_viewModel)
        co_return;
    // Set before the wait, so a second call cannot start another load; IsLoaded() is therefore
    // already true while the first load is running.
    m_loadedOnce = true;
    const auto alive = m_lifetime.alive();
    auto* viewModel = m_viewModel.data();
    co_await viewModel->LoadAsync();
    if (alive)
        SyncSlotPicker();
}

void ConfigProfileWindowController::chooseSlot(int index)
{
    OnSlotSelectionChangedAsync(index);
}

void ConfigProfileWindowController::editText(const QString& text)
{
    if (m_viewModel)
        m_viewModel->SetEditorText(text);
}

void ConfigProfileWindowController::setProfileEnabled(bool on)
{
    if (m_viewModel)
        m_viewModel->SetIsProfileEnabled(on);
}

void ConfigProfileWindowController::save()
{
    if (m_viewModel)
        m_viewModel->SaveCommand()->Execute();
}

void ConfigProfileWindowController::requestClose()
{
    if (m_viewModel)
        m_viewModel->CloseCommand()->Execute();
}

void ConfigProfileWindowController::resetToDefault()
{
    if (m_viewModel)
        m_viewModel->ResetToDefaultCommand()->Execute();
}

void ConfigProfileWindowController::preview()
{
    if (m_viewModel)
        m_viewModel->PreviewCommand()->Execute();
}

void ConfigProfileWindowController::openFolder()
{
    if (m_viewModel)
        m_viewModel->OpenFolderCommand()->Execute();
}

QCoro::Task<void> ConfigProfileWindowController::OnSlotSelectionChangedAsync(int index)
{
    // Input is dropped before the first load has started, while the view model is busy, and while
    // SyncSlotPicker() is moving the picker, since that move may come back through chooseSlot().
    if (!m_loadedOnce || m_syncingSlotPicker || !m_viewModel || m_viewModel->IsBusy())
        co_return;
    const auto alive = m_lifetime.alive();
    auto* viewModel = m_viewModel.data();
    co_await viewModel->SwitchSlotAsync(index);
    // A declined discard or an ignored switch snaps the picker back.
    if (alive)
        SyncSlotPicker();
}

void ConfigProfileWindowController::SyncSlotPicker()
{
    if (!m_viewModel)
        return;
    // The flag covers only the emit itself, so the view has to set its picker within the signal; a
    // queued handler would run after the flag is cleared and look like a user's choice.
    m_syncingSlotPicker = true;
    emit slotPickerReset(m_viewModel->SelectedSlotIndex());
    m_syncingSlotPicker = false;
}

QCoro::Task<void> ConfigProfileWindowController::OnClosingAsync()
{
    if (m_confirmingClose || !m_viewModel)
        co_return; // the question is already on screen
    m_confirmingClose = true;
    const auto alive = m_lifetime.alive();
    auto* viewModel = m_viewModel.data();
    // Stays false if the question throws, so a failed confirmation keeps the window and its edits
    // open.
    bool mayClose = false;
    try {
        mayClose = co_await viewModel->ConfirmCloseAsync();
    } catch (const std::exception& e) {
        qCWarning(lcApp) << "profile window: the close could not be confirmed:" << e.what();
    }
    if (!alive)
        co_return;
    // Cleared once the answer is in, so that after a refusal the next attempt to close asks again.
    m_confirmingClose = false;
    if (mayClose)
        CloseWithoutAsking();
}

QCoro::Task<void> ConfigProfileWindowController::OnActivatedAsync()
{
    if (!m_reloadPending || !m_viewModel)
        co_return;
    // Cleared before the wait: activating again during the reload starts no second one, while a
    // folder opened meanwhile can still request another. No member is touched after the wait, so
    // no lifetime token is needed.
    m_reloadPending = false;
    auto* viewModel = m_viewModel.data();
    co_await viewModel->ReloadFromDiskAsync();
}

void ConfigProfileWindowController::OnClosed()
{
    // The window can be hidden more than once, but closed() is emitted a single time.
    if (m_closed)
        return;
    m_closed = true;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_owner)
        m_owner->requestActivate();
    emit closed();
}
