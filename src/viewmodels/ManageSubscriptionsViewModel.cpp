/*
 * Holds the dialog's input and list state, and passes refreshing, deleting and storing to three
 * callbacks received at construction. Adding goes through ConfirmAdd, which checks the URL, and
 * CreateSubscription, which builds the entry from the same trimmed text. The row commands receive
 * a plain object, which FindRow turns back into the list's shared entry before the matching
 * coroutine runs. A coroutine that needs the view model after a wait first asks its lifetime token
 * whether the object still exists. Setters name the derived properties along with their own, so
 * bindings to computed values follow.
 */
#include "viewmodels/ManageSubscriptionsViewModel.h"

#include "models/AsyncRelayCommand.h"
#include "models/SubscriptionEntry.h"
#include "models/SubscriptionRefreshSchedule.h"
#include "system/Loc.h"
#include "util/TextRules.h"
#include "viewmodels/ObservableListModel.h"
#include "viewmodels/SubscriptionHttpClient.h"
#include "viewmodels/ViewModelsLog.h"

#include <QUrl>

ManageSubscriptionsViewModel::ManageSubscriptionsViewModel(const QList<SubscriptionPtr>& subscriptions, RefreshOperation refresh,
                                                           DeleteOperation remove, EditOperation edit, QObject* parent)
    : ObservableObject(parent)
    , m_refresh(std::move(refresh))
    , m_delete(std::move(remove))
    , m_edit(std::move(edit))
{
    // Filled before the connection below exists, so the initial rows raise no property changes.
    m_subscriptions.append(subscriptions);
    connect(&m_subscriptions, &ObservableListBase::changed, this, [this]() {
        // These four are computed from the list and have no setter of their own, so every list
        // change has to announce them.
        for (const char* name : {"HasSubscriptions", "EmptyStateVisibility", "ListVisibility", "SubscriptionCountText"})
            OnPropertyChanged(QString::fromLatin1(name));
    });
}

ManageSubscriptionsViewModel::~ManageSubscriptionsViewModel() = default;

void ManageSubscriptionsViewModel::SetSelectedIndex(int value)
{
    static const PropertyNames names(
        "SelectedIndex", {"IsAddPage", "IsManagePage", "AddPageVisibility", "ManagePageVisibility", "CanAddSubscription", "DialogTitle"});
    SetProperty(m_selectedIndex, value, names);
}

void ManageSubscriptionsViewModel::SetSubscriptionUrl(const QString& value)
{
    // CanAddSubscription also depends on the page index, which is why SetSelectedIndex names it
    // too.
    static const PropertyNames names("SubscriptionUrl", {"CanAddSubscription"});
    // Setting the same text again stops here and keeps the current error; only a real change
    // clears it.
    if (!SetProperty(m_subscriptionUrl, value, names))
        return;
    static const PropertyNames errorNames("SubscriptionUrlError");
    SetProperty(m_subscriptionUrlError, QString(), errorNames);
}

void ManageSubscriptionsViewModel::SetSubscriptionName(const QString& value)
{
    static const PropertyNames names("SubscriptionName");
    SetProperty(m_subscriptionName, value, names);
}

bool ManageSubscriptionsViewModel::CanAddSubscription() const
{
    return m_selectedIndex == 0 && !TextRules::IsWhiteSpaceOnly(m_subscriptionUrl);
}

// Trims before checking, as CreateSubscription does, so the text that is checked is the text that
// gets stored. An accepted URL also empties an earlier error.
bool ManageSubscriptionsViewModel::ConfirmAdd()
{
    if (!CanAddSubscription())
        return false;
    const std::optional<QString> problem = SubscriptionHttpClient::UrlProblem(TextRules::Trim(m_subscriptionUrl));
    static const PropertyNames names("SubscriptionUrlError");
    SetProperty(m_subscriptionUrlError, problem.value_or(QString()), names);
    return !problem;
}

QString ManageSubscriptionsViewModel::DialogTitle() const
{
    return Loc::GetString(m_selectedIndex != 0 ? QStringLiteral("Subscription_DialogTitle_Manage")
                                               : QStringLiteral("Subscription_DialogTitle_Add"));
}

QString ManageSubscriptionsViewModel::SubscriptionCountText() const
{
    return Loc::Format(QStringLiteral("Subscription_Count"), {QVariant(m_subscriptions.count())});
}

QString ManageSubscriptionsViewModel::RefreshAllText() const
{
    // With 2 done in a list of 5, the text is formatted from 2 and 5. The total is the list's
    // present count, not the one reported to the progress callback.
    if (m_isRefreshingAll)
        return Loc::Format(QStringLiteral("Subscription_UpdatingAll"), {QVariant(m_refreshAllDone), QVariant(m_subscriptions.count())});
    return Loc::GetString(QStringLiteral("Subscription_UpdateAll"));
}

void ManageSubscriptionsViewModel::SetIsRefreshingAll(bool value)
{
    static const PropertyNames names("IsRefreshingAll", {"RefreshAllText"});
    SetProperty(m_isRefreshingAll, value, names);
}

void ManageSubscriptionsViewModel::SetRefreshAllDone(int value)
{
    static const PropertyNames names("RefreshAllDone", {"RefreshAllText"});
    SetProperty(m_refreshAllDone, value, names);
}

// A text without a scheme, such as "abc/sub", parses as relative and comes back whole, so an entry
// named after its URL still gets a readable name.
QString ManageSubscriptionsViewModel::TryGetHost(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || !parsed.isValid() || parsed.isRelative())
        return url;
    return parsed.host();
}

ManageSubscriptionsViewModel::SubscriptionPtr ManageSubscriptionsViewModel::CreateSubscription() const
{
    const QString url = TextRules::Trim(m_subscriptionUrl);
    if (url.isEmpty())
        return nullptr;
    auto subscription = std::make_shared<SubscriptionEntry>();
    subscription->SetUrl(url);
    const QString name = TextRules::Trim(m_subscriptionName);
    subscription->SetName(name.isEmpty() ? TryGetHost(url) : name);
    return subscription;
}

QCoro::Task<void> ManageSubscriptionsViewModel::RefreshSubscription(SubscriptionPtr subscription)
{
    // A null subscription is what FindRow yields for an unknown row, so the command then does
    // nothing.
    if (!subscription || !m_refresh)
        co_return;
    // The local copy keeps the callable and its captures alive across the wait, even if the view
    // model is destroyed meanwhile.
    RefreshOperation refresh = m_refresh;
    QList<SubscriptionPtr> one{subscription};
    co_await refresh(std::move(one), ProgressCallback());
}

QCoro::Task<void> ManageSubscriptionsViewModel::RefreshAll()
{
    // The flag is set before the first wait, so a second call during a running refresh returns
    // here.
    if (m_isRefreshingAll || m_subscriptions.isEmpty() || !m_refresh)
        co_return;
    const auto alive = m_lifetime.alive();
    SetIsRefreshingAll(true);
    SetRefreshAllDone(0);
    // May be called after the view model is gone, hence its own copy of the token, checked before
    // the counter is touched.
    ProgressCallback progress = [this, alive](int done, int) {
        if (alive)
            SetRefreshAllDone(done);
    };
    RefreshOperation refresh = m_refresh;
    // The exception is held back so that the flag is reset on failure as well, then passed on to
    // the caller.
    std::exception_ptr failure;
    QList<SubscriptionPtr> snapshot = m_subscriptions.items();
    try {
        co_await refresh(std::move(snapshot), progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        SetIsRefreshingAll(false);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ManageSubscriptionsViewModel::DeleteSubscription(SubscriptionPtr subscription)
{
    if (!subscription || !m_delete)
        co_return;
    const auto alive = m_lifetime.alive();
    DeleteOperation remove = m_delete;
    const bool deleted = co_await remove(subscription);
    // The row stays when the operation reports false; the list is a member, so the token is
    // checked before touching it.
    if (deleted && alive)
        m_subscriptions.removeOne(subscription);
}

QCoro::Task<void> ManageSubscriptionsViewModel::CommitEditAsync(SubscriptionPtr s, QString url, QString name, int intervalMinutes)
{
    // Nothing of the view model is touched after a wait: the entry is shared.
    const NullableString oldUrl = s->Url();
    const NullableString oldName = s->Name();
    const SubscriptionUserInfo oldUsage = s->Usage();
    const int oldInterval = s->AutoRefreshIntervalMinutes();
    const std::optional<DateTimeOffset> oldAttempt = s->LastRefreshAttempt();

    const int interval = SubscriptionRefreshSchedule::NormalizeInterval(intervalMinutes);
    // Must be compared before SetUrl overwrites the old value; the result decides on both the
    // clearing and the refresh below.
    const bool urlChanged = s->Url() != url;
    s->SetUrl(url);
    const QString trimmedName = TextRules::Trim(name);
    s->SetName(trimmedName.isEmpty() ? TryGetHost(url) : trimmedName);
    if (interval != oldInterval) {
        s->SetAutoRefreshIntervalMinutes(interval);
        // Going from 0 to 60 stamps the attempt with the current time, going from 60 to 0 clears
        // it, and an unchanged interval leaves it alone.
        s->SetLastRefreshAttempt(interval > 0 ? std::optional<DateTimeOffset>(DateTimeOffset::UtcNow()) : std::nullopt);
    }
    // The last error and the usage figures came from the old URL and say nothing about the new
    // one.
    if (urlChanged) {
        s->SetLastError(std::nullopt);
        s->SetUsage(SubscriptionUserInfo());
    }

    EditOperation edit = m_edit;
    RefreshOperation refresh = m_refresh;
    bool committed = false;
    try {
        if (edit)
            co_await edit(s);
        // Separates the two failures: before this point the old values are restored, after it the
        // edit is stored and a failed refresh only leaves an error on the entry.
        committed = true;
        if (urlChanged && refresh) {
            QList<SubscriptionPtr> one{s};
            co_await refresh(std::move(one), ProgressCallback());
        }
    } catch (const std::exception& e) {
        if (!committed) {
            s->SetUrl(oldUrl);
            s->SetName(oldName);
            s->SetUsage(oldUsage);
            s->SetAutoRefreshIntervalMinutes(oldInterval);
            s->SetLastRefreshAttempt(oldAttempt);
        }
        qCWarning(lcViewModels) << "Editing a subscription failed:" << e.what();
        // Set after the restore, so the message remains on the entry in both cases.
        s->SetLastError(Loc::Format(QStringLiteral("Subscription_UpdateFailed"), {QVariant(QString::fromUtf8(e.what()))}));
    }
}

// Matches by address and returns the list's own shared pointer; wrapping the raw pointer in a new
// one would give the entry a second, independent owner. A parameter that holds no such object
// finds nothing.
ManageSubscriptionsViewModel::SubscriptionPtr ManageSubscriptionsViewModel::FindRow(const QVariant& parameter) const
{
    const auto* entry = qobject_cast<SubscriptionEntry*>(parameter.value<QObject*>());
    for (const SubscriptionPtr& s : m_subscriptions) {
        if (s.get() == entry)
            return s;
    }
    return nullptr;
}

AsyncRelayCommand* ManageSubscriptionsViewModel::RefreshSubscriptionCommand()
{
    // Created once and kept, since the property is declared CONSTANT and its pointer must not
    // change.
    if (!m_refreshSubscriptionCommand)
        m_refreshSubscriptionCommand = new AsyncRelayCommand(
            AsyncRelayCommand::ParameterFactory([this](const QVariant& parameter) { return RefreshSubscription(FindRow(parameter)); }), {},
            this);
    return m_refreshSubscriptionCommand;
}

AsyncRelayCommand* ManageSubscriptionsViewModel::RefreshAllCommand()
{
    if (!m_refreshAllCommand)
        m_refreshAllCommand = new AsyncRelayCommand([this]() { return RefreshAll(); }, {}, this);
    return m_refreshAllCommand;
}

AsyncRelayCommand* ManageSubscriptionsViewModel::DeleteSubscriptionCommand()
{
    if (!m_deleteSubscriptionCommand)
        m_deleteSubscriptionCommand = new AsyncRelayCommand(
            AsyncRelayCommand::ParameterFactory([this](const QVariant& parameter) { return DeleteSubscription(FindRow(parameter)); }), {},
            this);
    return m_deleteSubscriptionCommand;
}

QAbstractItemModel* ManageSubscriptionsViewModel::subscriptionsModel()
{
    // The model reads the member list directly, so rows added or removed there need no second
    // copy.
    if (!m_subscriptionsModel)
        m_subscriptionsModel = new ObservableListModel(&m_subscriptions, this);
    return m_subscriptionsModel;
}
