/*
 * Answers dialogs from one queue of scripted entries. An operation fills a Call and hands it to
 * next(), which records it, takes the front entry and gives its value or runs its handler; as()
 * then turns that value into the operation's own result type. The progress dialog goes its own
 * way, since it has to run the caller's work. Entries are matched to calls by order alone, not by
 * operation, so a script must list them in the order the dialogs open.
 */
#include "fakes/FakeDialogService.h"

#include <QCoroTimer>
#include <QTimer>

#include <stdexcept>

// Fills only the value half; next() tells the two kinds apart by whether a handler is set, so both
// share one order.
void FakeDialogService::answer(std::any value)
{
    m_answers.push_back({std::move(value), {}});
}

void FakeDialogService::answerWith(Handler handler)
{
    m_answers.push_back({{}, std::move(handler)});
}

QStringList FakeDialogService::operations() const
{
    QStringList names;
    for (const Call& c : m_calls)
        names << c.operation;
    return names;
}

QCoro::Task<std::any> FakeDialogService::next(Call call)
{
    m_calls.append(call);
    // The record is found again by index, because other dialogs may append to the list and move
    // its elements while this one is suspended.
    const qsizetype callIndex = m_calls.size() - 1;
    // Filled before the wait below, so overlapping dialogs get their answers in the order they
    // were opened. It lives in this coroutine's frame, which keeps a handler's captures alive
    // until its task ends.
    Entry entry;
    if (!m_answers.empty()) {
        entry = std::move(m_answers.front());
        m_answers.pop_front();
    }
    if (!answersAtOnce) {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(0);
        co_await tick;
    }
    if (entry.handler) {
        QCoro::Task<std::any> answer = entry.handler(m_calls[callIndex]);
        std::any value = co_await std::move(answer);
        co_return value;
    }
    co_return entry.value;
}

// Only the exact type matches: for a std::optional<QString> result a scripted plain QString
// throws, and for bool so does the integer 1. An empty value gives the cancelled answer instead.
template <class T>
T FakeDialogService::as(const std::any& value, const QString& operation, T cancelled)
{
    if (!value.has_value())
        return cancelled;
    if (const T* v = std::any_cast<T>(&value))
        return *v;
    throw std::logic_error("FakeDialogService: the scripted answer has the wrong type for " + operation.toStdString());
}

QCoro::Task<std::optional<QString>> FakeDialogService::ShowImportLinkDialogAsync()
{
    Call c;
    c.operation = QStringLiteral("ShowImportLinkDialogAsync");
    const std::any a = co_await next(c);
    co_return as<std::optional<QString>>(a, c.operation);
}

QCoro::Task<std::shared_ptr<SubscriptionEntry>> FakeDialogService::ShowSubscriptionsDialogAsync(ManageSubscriptionsViewModel* viewModel)
{
    Call c;
    c.operation = QStringLiteral("ShowSubscriptionsDialogAsync");
    // Kept as a bare pointer, so the record can be followed only while the view model lives.
    c.subscriptions = viewModel;
    const std::any a = co_await next(c);
    co_return as<std::shared_ptr<SubscriptionEntry>>(a, c.operation);
}

QCoro::Task<IDialogService::ServerPtr> FakeDialogService::ShowEditServerDialogAsync(ServerPtr server)
{
    Call c;
    c.operation = QStringLiteral("ShowEditServerDialogAsync");
    c.server = server;
    const std::any a = co_await next(c);
    co_return as<ServerPtr>(a, c.operation);
}

QCoro::Task<IDialogService::ServerPtr> FakeDialogService::ShowChainProxyDialogAsync(ServerList allServers, ServerPtr server)
{
    Call c;
    c.operation = QStringLiteral("ShowChainProxyDialogAsync");
    c.servers = allServers;
    c.server = server;
    const std::any a = co_await next(c);
    co_return as<ServerPtr>(a, c.operation);
}

QCoro::Task<std::optional<LocalPortChoice>> FakeDialogService::ShowEditPortDialogAsync(int port, bool allowLan)
{
    Call c;
    c.operation = QStringLiteral("ShowEditPortDialogAsync");
    c.port = port;
    c.allowLan = allowLan;
    const std::any a = co_await next(c);
    co_return as<std::optional<LocalPortChoice>>(a, c.operation);
}

QCoro::Task<bool> FakeDialogService::ShowConfirmationAsync(QString title, QString message, std::optional<QString> primaryText,
                                                           std::optional<QString> closeText, bool danger, QObject* root)
{
    Call c;
    c.operation = QStringLiteral("ShowConfirmationAsync");
    c.title = title;
    c.message = message;
    c.primaryText = primaryText;
    c.closeText = closeText;
    c.danger = danger;
    c.root = root;
    const std::any a = co_await next(c);
    co_return as<bool>(a, c.operation, false);
}

QCoro::Task<bool> FakeDialogService::ShowTunConfirmationDialogAsync(std::shared_ptr<AppSettings> settings)
{
    Call c;
    c.operation = QStringLiteral("ShowTunConfirmationDialogAsync");
    // Shares the caller's object, so a handler can change the settings as the dialog would.
    c.settings = settings;
    const std::any a = co_await next(c);
    co_return as<bool>(a, c.operation, false);
}

QCoro::Task<HotkeyRecorderResult> FakeDialogService::ShowHotkeyRecorderDialogAsync(QString title, int modifiers, int virtualKey)
{
    Call c;
    c.operation = QStringLiteral("ShowHotkeyRecorderDialogAsync");
    c.title = title;
    c.modifiers = modifiers;
    c.virtualKey = virtualKey;
    const std::any a = co_await next(c);
    co_return as<HotkeyRecorderResult>(a, c.operation);
}

QCoro::Task<void> FakeDialogService::ShowErrorAsync(QString title, QString message, QObject* root)
{
    Call c;
    c.operation = QStringLiteral("ShowErrorAsync");
    c.title = title;
    c.message = message;
    c.root = root;
    // The answer is dropped but its entry is still used up: to script true for a confirmation that
    // follows, queue an empty entry for this call first.
    co_await next(c);
}

QCoro::Task<void> FakeDialogService::ShowProgressBarDialogAsync(QString title, ProgressWork work, QObject* root)
{
    Call c;
    c.operation = QStringLiteral("ShowProgressBarDialogAsync");
    c.title = title;
    c.root = root;
    m_calls.append(c);
    const qsizetype callIndex = m_calls.size() - 1;
    // The work runs as the real dialog runs it; a scripted answer of `true`
    // cancels it first, as a user pressing Cancel would.
    bool cancel = false;
    // This path doesn't wait for the event loop before the work starts. A handler entry counts as
    // not cancelled, because its value is empty.
    if (!m_answers.empty()) {
        cancel = as<bool>(m_answers.front().value, c.operation, false);
        m_answers.pop_front();
    }
    CancellationSource source;
    // Cancelled before the work starts, so the work sees it from its first check; if it returns
    // normally anyway, the throw below still reports the cancel.
    if (cancel)
        source.cancel();
    ProgressSink sink = [this, callIndex](const ProgressDialogUpdate& update) { m_calls[callIndex].progress.append(update); };
    co_await work(sink, source.token());
    if (cancel)
        throw OperationCanceledError();
}

QCoro::Task<void> FakeDialogService::ShowShareLinkDialogAsync(QString serverName, QString link)
{
    Call c;
    c.operation = QStringLiteral("ShowShareLinkDialogAsync");
    c.title = serverName;
    c.message = link;
    co_await next(c);
}

QCoro::Task<bool> FakeDialogService::ShowUpdateConfirmDialogAsync(QVersionNumber version, QStringList notes)
{
    Call c;
    c.operation = QStringLiteral("ShowUpdateConfirmDialogAsync");
    c.version = version;
    c.notes = notes;
    const std::any a = co_await next(c);
    co_return as<bool>(a, c.operation, false);
}

QCoro::Task<bool> FakeDialogService::ShowDnsSettingsDialogAsync(std::shared_ptr<AppSettings> settings, bool fakeDnsAvailable)
{
    Call c;
    c.operation = QStringLiteral("ShowDnsSettingsDialogAsync");
    c.settings = settings;
    c.fakeDnsAvailable = fakeDnsAvailable;
    const std::any a = co_await next(c);
    co_return as<bool>(a, c.operation, false);
}
