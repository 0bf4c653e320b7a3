#pragma once

#include "system/ProgressDialogUpdate.h"
#include "util/CancellationToken.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <functional>
#include <memory>
#include <optional>

class AppSettings;
class ServerEntry;
class SubscriptionEntry;
class ManageSubscriptionsViewModel;

// What the local-port dialog gives back when saved.
struct LocalPortChoice
{
    int Port = 0;
    bool AllowLan = false;
    bool operator==(const LocalPortChoice&) const = default;
};

// What the hotkey recorder gives back.
struct HotkeyRecorderResult
{
    bool Accepted = false;
    int Modifiers = 0;
    int VirtualKey = 0;
    bool Cleared = false;
    bool operator==(const HotkeyRecorderResult&) const = default;
};

// The only way view models reach the user with a modal dialog. Every operation
// runs on the UI thread and completes when the user closed the dialog.
//
// `root` names the window a dialog appears over (an editor window, say); null
// means the main window. Operations fail with InvalidOperationError("XamlRoot
// not available.") before the main window was first shown.
class IDialogService
{
public:
    using ServerPtr = std::shared_ptr<ServerEntry>;
    using ServerList = QList<ServerPtr>;
    // The work of a progress dialog: reports through the sink, stops when the
    // token is cancelled. It runs on the thread pool.
    using ProgressWork = std::function<QCoro::Task<void>(ProgressSink, CancellationToken)>;

    virtual ~IDialogService() = default;

    // 1. The trimmed text of the import box, or nothing (empty box or Cancel).
    virtual QCoro::Task<std::optional<QString>> ShowImportLinkDialogAsync() = 0;
    // 2. The subscription to refresh or show, or null.
    virtual QCoro::Task<std::shared_ptr<SubscriptionEntry>> ShowSubscriptionsDialogAsync(ManageSubscriptionsViewModel* viewModel) = 0;
    // 3. The saved server (a new one when `server` is null), or null on Cancel.
    virtual QCoro::Task<ServerPtr> ShowEditServerDialogAsync(ServerPtr server) = 0;
    // 4. The saved chain server (a new one when `server` is null), or null.
    virtual QCoro::Task<ServerPtr> ShowChainProxyDialogAsync(ServerList allServers, ServerPtr server) = 0;
    // 5. The chosen port and LAN switch, or nothing on Cancel.
    virtual QCoro::Task<std::optional<LocalPortChoice>> ShowEditPortDialogAsync(int port, bool allowLan) = 0;
    // 6. True exactly when closed with the primary button. Null button texts
    // mean "Dialog_OK" / "Dialog_Cancel".
    virtual QCoro::Task<bool> ShowConfirmationAsync(QString title, QString message, std::optional<QString> primaryText = std::nullopt,
                                                    std::optional<QString> closeText = std::nullopt, bool danger = false,
                                                    QObject* root = nullptr)
        = 0;
    // 7. True when the user confirmed TUN mode (the dialog edits `settings`).
    virtual QCoro::Task<bool> ShowTunConfirmationDialogAsync(std::shared_ptr<AppSettings> settings) = 0;
    // 8. The recorded combination.
    virtual QCoro::Task<HotkeyRecorderResult> ShowHotkeyRecorderDialogAsync(QString title, int modifiers, int virtualKey) = 0;
    // 9. Completes when the error dialog was closed.
    virtual QCoro::Task<void> ShowErrorAsync(QString title, QString message, QObject* root = nullptr) = 0;
    // 10. Completes when the work completed; fails with the work's failure, or
    // with OperationCanceledError after the user cancelled.
    virtual QCoro::Task<void> ShowProgressBarDialogAsync(QString title, ProgressWork work, QObject* root = nullptr) = 0;
    // 11. Completes when the share-link dialog was closed.
    virtual QCoro::Task<void> ShowShareLinkDialogAsync(QString serverName, QString link) = 0;
    // 12. True when the user chose to install now.
    virtual QCoro::Task<bool> ShowUpdateConfirmDialogAsync(QVersionNumber version, QStringList notes) = 0;
    // 13. True when the DNS settings were saved into `settings`.
    virtual QCoro::Task<bool> ShowDnsSettingsDialogAsync(std::shared_ptr<AppSettings> settings, bool fakeDnsAvailable) = 0;
};
