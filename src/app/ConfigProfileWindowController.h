#pragma once

#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ConfigProfileViewModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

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
    QML_ELEMENT
    QML_UNCREATABLE("made by the control panel")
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

    // The view's input: the slot picker, the editor, the switch and the buttons.
    Q_INVOKABLE void chooseSlot(int index);
    Q_INVOKABLE void editText(const QString& text);
    Q_INVOKABLE void setProfileEnabled(bool on);
    Q_INVOKABLE void save();
    Q_INVOKABLE void requestClose();
    Q_INVOKABLE void resetToDefault();
    Q_INVOKABLE void preview();
    Q_INVOKABLE void openFolder();

signals:
    void closed();
    // The slot picker goes back to this slot: after the first load, and after
    // a switch that was declined or ignored. The view sets it at once.
    void slotPickerReset(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> OnWindowLoadedAsync();
    QCoro::Task<void> OnSlotSelectionChangedAsync(int index);
    QCoro::Task<void> OnClosingAsync();
    QCoro::Task<void> OnActivatedAsync();
    void SyncSlotPicker();
    void OnClosed();

    QPointer<QQuickWindow> m_owner;
    QPointer<ConfigProfileViewModel> m_viewModel;
    QPointer<QQuickWindow> m_window;
    bool m_closeAllowed = false;
    bool m_loadedOnce = false;
    bool m_syncingSlotPicker = false;
    bool m_reloadPending = false;
    bool m_wasActive = false;
    bool m_confirmingClose = false;
    bool m_closed = false;
    AsyncTasks::Lifetime m_lifetime;
};
