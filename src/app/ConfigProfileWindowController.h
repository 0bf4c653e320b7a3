#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ConfigProfileViewModel.h"

#include <QObject>
#include <QPointer>

#include <QCoroTask>

class QQmlEngine;
class QQuickWindow;

// The configuration-profile editor's window over its view model: an owned
// modal window of the main window that asks before it closes with unsaved
// edits, keeps the slot picker on the view model's slot (a declined switch
// snaps it back), and reloads the slot when it is activated again after the
// profiles folder was opened.
class ConfigProfileWindowController : public QObject
{
    Q_OBJECT
public:
    // Shows the window at once; tunSlot opens the TUN slot first.
    ConfigProfileWindowController(QQmlEngine& engine, QQuickWindow* owner, ConfigProfileViewModel* viewModel, bool tunSlot,
                                  QObject* parent = nullptr);
    ~ConfigProfileWindowController() override;

    QQuickWindow* Window() const { return m_window; }
    ConfigProfileViewModel* ViewModel() const { return m_viewModel; }
    bool IsLoaded() const { return m_loadedOnce; }
    bool ReloadPending() const { return m_reloadPending; }

    // Closes without asking (the main window hides to the tray).
    void CloseWithoutAsking();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSlotChosen(int index);
    void onEditorEdited(const QString& text);
    void onEnabledToggled(bool on);
    void onSave();
    void onClose();
    void onReset();
    void onPreview();
    void onOpenFolder();

private:
    QCoro::Task<void> OnWindowLoadedAsync();
    QCoro::Task<void> OnSlotSelectionChangedAsync(int index);
    QCoro::Task<void> OnClosingAsync();
    QCoro::Task<void> OnActivatedAsync();
    void SyncSlotPicker();
    void PushState();
    void OnClosed();

    QPointer<QQuickWindow> m_owner;
    QPointer<ConfigProfileViewModel> m_viewModel;
    QPointer<QQuickWindow> m_window;
    QPointer<QObject> m_slotPicker;
    bool m_closeAllowed = false;
    bool m_loadedOnce = false;
    bool m_syncingSlotPicker = false;
    bool m_reloadPending = false;
    bool m_wasActive = false;
    bool m_confirmingClose = false;
    bool m_closed = false;
    AsyncTasks::Lifetime m_lifetime;
};
