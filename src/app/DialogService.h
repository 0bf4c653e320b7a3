#pragma once

#include "models/CustomRoutingRule.h"
#include "util/NullableString.h"
#include "viewmodels/IDialogService.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <tuple>

class IFilePicker;
class INetworkInterfaces;
class QtFilePicker;
class QQmlEngine;
class QQuickWindow;

// The program's one maker of modal dialogs: QML dialogs on the target window's
// overlay, awaited as tasks (no nested event loop). Dialogs may stack on one
// window; each is modal and closes only by Escape or its buttons.
//
// The root provider is the main window's: null before its first activation,
// and it brings the window out of the tray (and out of compact mode) before
// answering, so a dialog is never shown where nobody can see it.
class DialogService
    : public QObject
    , public IDialogService
{
    Q_OBJECT
public:
    using RootProvider = std::function<QQuickWindow*()>;

    DialogService(QQmlEngine* engine, RootProvider provider, QObject* parent = nullptr);
    ~DialogService() override;

    // The provider's window; throws InvalidOperationError("XamlRoot not available.") without one.
    QQuickWindow* XamlRoot() const;

    QCoro::Task<std::optional<QString>> ShowImportLinkDialogAsync() override;
    QCoro::Task<std::shared_ptr<SubscriptionEntry>> ShowSubscriptionsDialogAsync(ManageSubscriptionsViewModel* viewModel) override;
    QCoro::Task<ServerPtr> ShowEditServerDialogAsync(ServerPtr server) override;
    QCoro::Task<ServerPtr> ShowChainProxyDialogAsync(ServerList allServers, ServerPtr server) override;
    QCoro::Task<std::optional<LocalPortChoice>> ShowEditPortDialogAsync(int port, bool allowLan) override;
    QCoro::Task<bool> ShowConfirmationAsync(QString title, QString message, std::optional<QString> primaryText,
                                            std::optional<QString> closeText, bool danger, QObject* root) override;
    QCoro::Task<bool> ShowTunConfirmationDialogAsync(std::shared_ptr<AppSettings> settings) override;
    QCoro::Task<HotkeyRecorderResult> ShowHotkeyRecorderDialogAsync(QString title, int modifiers, int virtualKey) override;
    QCoro::Task<void> ShowErrorAsync(QString title, QString message, QObject* root) override;
    QCoro::Task<void> ShowProgressBarDialogAsync(QString title, ProgressWork work, QObject* root) override;
    QCoro::Task<void> ShowShareLinkDialogAsync(QString serverName, QString link) override;
    QCoro::Task<bool> ShowUpdateConfirmDialogAsync(QVersionNumber version, QStringList notes) override;
    QCoro::Task<bool> ShowDnsSettingsDialogAsync(std::shared_ptr<AppSettings> settings, bool fakeDnsAvailable) override;

    // Where the local-port dialog takes the machine's LAN address from (the
    // network's own address by default; tests give a fixed one).
    void SetLanAddressProvider(std::function<NullableString()> provider) { m_lanAddress = std::move(provider); }

    // Where the TUN confirmation lists the machine's interfaces (the system's by
    // default; tests give their own). Not owned.
    void SetNetworkInterfaces(INetworkInterfaces* interfaces) { m_interfaces = interfaces; }

    // The add-rule dialog of the custom-rules window, over `root`'s window (the
    // provider's without one): the rule made by its primary button, or nothing.
    // An edited rule is never changed; the result is a new, enabled rule.
    QCoro::Task<std::optional<CustomRoutingRule>> ShowAddRuleDialogAsync(std::optional<CustomRoutingRule> rule, QObject* root);

    // Where the add-rule dialog's browse button picks programs and folders
    // (Qt's file dialog over the dialog's window by default). Not owned.
    void SetFilePicker(IFilePicker* picker) { m_picker = picker; }
    // The picker, opening over the window that holds root (or the main window).
    IFilePicker& FilePickerOver(QObject* root);

    // The dialog now open (the last one shown), for tests that press its buttons.
    QObject* CurrentDialog() const { return m_current; }

signals:
    void dialogOpened(QObject* dialog);

private:
    // The window a dialog goes on: the one `root` belongs to, else the provider's.
    QQuickWindow* TargetWindow(QObject* root) const;
    // Creates and opens the dialog; waits for its `done` signal; gives the
    // button index and the text it carried.
    QCoro::Task<std::tuple<int, QString>> ShowAsync(QString file, QVariantMap properties, QQuickWindow* window);

    QQmlEngine* m_engine;
    RootProvider m_provider;
    QPointer<QObject> m_current;
    std::function<NullableString()> m_lanAddress;
    INetworkInterfaces* m_interfaces = nullptr;
    std::unique_ptr<INetworkInterfaces> m_systemInterfaces;
    IFilePicker* m_picker = nullptr;
    std::unique_ptr<QtFilePicker> m_systemPicker;
};
