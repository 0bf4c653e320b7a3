#pragma once

#include "models/AsyncRelayCommand.h"
#include "models/ObservableObject.h"
#include "models/Visibility.h"
#include "viewmodels/AsyncTasks.h"
#include "viewmodels/ObservableList.h"

#include <QAbstractItemModel>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class ObservableListModel;
class SubscriptionEntry;

// The state behind the subscriptions dialog: the add page (URL and name), the
// manage page (the subscriptions with refresh, edit and delete, and refresh-all
// with its counter) and the dialog's title. The subscription work itself is done
// by the three operations the server list hands in.
class ManageSubscriptionsViewModel : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* Subscriptions READ subscriptionsModel CONSTANT)
    Q_PROPERTY(int SelectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(bool IsAddPage READ IsAddPage NOTIFY isAddPageChanged)
    Q_PROPERTY(bool IsManagePage READ IsManagePage NOTIFY isManagePageChanged)
    Q_PROPERTY(int AddPageVisibility READ addPageVisibilityValue NOTIFY addPageVisibilityChanged)
    Q_PROPERTY(int ManagePageVisibility READ managePageVisibilityValue NOTIFY managePageVisibilityChanged)
    Q_PROPERTY(QString SubscriptionUrl READ SubscriptionUrl WRITE SetSubscriptionUrl NOTIFY subscriptionUrlChanged)
    Q_PROPERTY(QString SubscriptionName READ SubscriptionName WRITE SetSubscriptionName NOTIFY subscriptionNameChanged)
    Q_PROPERTY(bool CanAddSubscription READ CanAddSubscription NOTIFY canAddSubscriptionChanged)
    Q_PROPERTY(QString SubscriptionUrlError READ SubscriptionUrlError NOTIFY subscriptionUrlErrorChanged)
    Q_PROPERTY(QString DialogTitle READ DialogTitle NOTIFY dialogTitleChanged)
    Q_PROPERTY(bool HasSubscriptions READ HasSubscriptions NOTIFY hasSubscriptionsChanged)
    Q_PROPERTY(int EmptyStateVisibility READ emptyStateVisibilityValue NOTIFY emptyStateVisibilityChanged)
    Q_PROPERTY(int ListVisibility READ listVisibilityValue NOTIFY listVisibilityChanged)
    Q_PROPERTY(QString SubscriptionCountText READ SubscriptionCountText NOTIFY subscriptionCountTextChanged)
    Q_PROPERTY(bool IsRefreshingAll READ IsRefreshingAll NOTIFY isRefreshingAllChanged)
    Q_PROPERTY(int RefreshAllDone READ RefreshAllDone NOTIFY refreshAllDoneChanged)
    Q_PROPERTY(QString RefreshAllText READ RefreshAllText NOTIFY refreshAllTextChanged)
    Q_PROPERTY(AsyncRelayCommand* RefreshSubscriptionCommand READ RefreshSubscriptionCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* RefreshAllCommand READ RefreshAllCommand CONSTANT)
    Q_PROPERTY(AsyncRelayCommand* DeleteSubscriptionCommand READ DeleteSubscriptionCommand CONSTANT)

public:
    using SubscriptionPtr = std::shared_ptr<SubscriptionEntry>;
    using ProgressCallback = std::function<void(int done, int total)>;
    using RefreshOperation = std::function<QCoro::Task<void>(QList<SubscriptionPtr>, ProgressCallback)>;
    using DeleteOperation = std::function<QCoro::Task<bool>(SubscriptionPtr)>;
    using EditOperation = std::function<QCoro::Task<void>(SubscriptionPtr)>;

    ManageSubscriptionsViewModel(const QList<SubscriptionPtr>& subscriptions, RefreshOperation refresh, DeleteOperation remove,
                                 EditOperation edit, QObject* parent = nullptr);
    ~ManageSubscriptionsViewModel() override;

    ObservableList<SubscriptionPtr>* Subscriptions() { return &m_subscriptions; }
    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int value);
    bool IsAddPage() const { return m_selectedIndex == 0; }
    bool IsManagePage() const { return m_selectedIndex == 1; }
    Visibility AddPageVisibility() const { return IsAddPage() ? Visibility::Visible : Visibility::Collapsed; }
    Visibility ManagePageVisibility() const { return IsManagePage() ? Visibility::Visible : Visibility::Collapsed; }
    const QString& SubscriptionUrl() const { return m_subscriptionUrl; }
    void SetSubscriptionUrl(const QString& value);
    const QString& SubscriptionName() const { return m_subscriptionName; }
    void SetSubscriptionName(const QString& value);
    bool CanAddSubscription() const;
    // Why the add page's URL was refused, in the UI language; empty until
    // ConfirmAdd refuses one, and again once the URL changes.
    const QString& SubscriptionUrlError() const { return m_subscriptionUrlError; }
    // The add page's Add: true when its URL can be fetched, so the dialog may
    // close and the subscription be stored. Otherwise SubscriptionUrlError says
    // why and the dialog stays.
    bool ConfirmAdd();
    QString DialogTitle() const;
    bool HasSubscriptions() const { return !m_subscriptions.isEmpty(); }
    Visibility EmptyStateVisibility() const { return HasSubscriptions() ? Visibility::Collapsed : Visibility::Visible; }
    Visibility ListVisibility() const { return HasSubscriptions() ? Visibility::Visible : Visibility::Collapsed; }
    QString SubscriptionCountText() const;
    bool IsRefreshingAll() const { return m_isRefreshingAll; }
    int RefreshAllDone() const { return m_refreshAllDone; }
    QString RefreshAllText() const;

    // The subscription of the add page, or null without a URL.
    SubscriptionPtr CreateSubscription() const;
    // Never fails: a failure becomes the subscription's LastError (and, when the
    // change was not stored, the old values come back).
    QCoro::Task<void> CommitEditAsync(SubscriptionPtr subscription, QString url, QString name, int intervalMinutes);
    // The URL's host, or the text itself when it is no absolute URL.
    static QString TryGetHost(const QString& url);

    QCoro::Task<void> RefreshSubscription(SubscriptionPtr subscription);
    QCoro::Task<void> RefreshAll();
    QCoro::Task<void> DeleteSubscription(SubscriptionPtr subscription);

    AsyncRelayCommand* RefreshSubscriptionCommand();
    AsyncRelayCommand* RefreshAllCommand();
    AsyncRelayCommand* DeleteSubscriptionCommand();

    QAbstractItemModel* subscriptionsModel();
    int addPageVisibilityValue() const { return int(AddPageVisibility()); }
    int managePageVisibilityValue() const { return int(ManagePageVisibility()); }
    int emptyStateVisibilityValue() const { return int(EmptyStateVisibility()); }
    int listVisibilityValue() const { return int(ListVisibility()); }

signals:
    void selectedIndexChanged();
    void isAddPageChanged();
    void isManagePageChanged();
    void addPageVisibilityChanged();
    void managePageVisibilityChanged();
    void subscriptionUrlChanged();
    void subscriptionNameChanged();
    void canAddSubscriptionChanged();
    void subscriptionUrlErrorChanged();
    void dialogTitleChanged();
    void hasSubscriptionsChanged();
    void emptyStateVisibilityChanged();
    void listVisibilityChanged();
    void subscriptionCountTextChanged();
    void isRefreshingAllChanged();
    void refreshAllDoneChanged();
    void refreshAllTextChanged();

private:
    void SetIsRefreshingAll(bool value);
    void SetRefreshAllDone(int value);
    SubscriptionPtr FindRow(const QVariant& parameter) const;

    ObservableList<SubscriptionPtr> m_subscriptions;
    RefreshOperation m_refresh;
    DeleteOperation m_delete;
    EditOperation m_edit;
    int m_selectedIndex = 0;
    QString m_subscriptionUrl;
    QString m_subscriptionName;
    QString m_subscriptionUrlError;
    bool m_isRefreshingAll = false;
    int m_refreshAllDone = 0;
    ObservableListModel* m_subscriptionsModel = nullptr;
    AsyncRelayCommand* m_refreshSubscriptionCommand = nullptr;
    AsyncRelayCommand* m_refreshAllCommand = nullptr;
    AsyncRelayCommand* m_deleteSubscriptionCommand = nullptr;
    AsyncTasks::Lifetime m_lifetime;
};
