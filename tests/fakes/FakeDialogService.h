#pragma once

#include "viewmodels/IDialogService.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <any>
#include <deque>
#include <functional>

// A scripted dialog service. Every call is recorded with its title, message and
// arguments; each answer comes from a queue, in call order:
//   answer(value)      the operation's result (bool, std::optional<QString>,
//                      ServerPtr, std::shared_ptr<SubscriptionEntry>, ...)
//   answerWith(h)      a coroutine that sees the call (and may act on the view
//                      model it carries, throw, or wait) and gives the result
// An empty queue, or an empty std::any, answers as a cancelled dialog (null,
// false, nothing). A value of the wrong type fails loudly (std::logic_error).
//
// Like a real dialog, an answer arrives through the event loop, never inside the
// call that opened the dialog (unless answersAtOnce is set).
class FakeDialogService : public IDialogService
{
public:
    struct Call
    {
        QString operation; // the operation's name, e.g. "ShowConfirmationAsync"
        QString title;
        QString message;
        std::optional<QString> primaryText;
        std::optional<QString> closeText;
        bool danger = false;
        QObject* root = nullptr;
        ServerPtr server;
        ServerList servers;
        ManageSubscriptionsViewModel* subscriptions = nullptr;
        std::shared_ptr<AppSettings> settings;
        int port = 0;
        bool allowLan = false;
        int modifiers = 0;
        int virtualKey = 0;
        bool fakeDnsAvailable = false;
        QVersionNumber version;
        QStringList notes;
        QList<ProgressDialogUpdate> progress;
    };
    using Handler = std::function<QCoro::Task<std::any>(Call&)>;

    void answer(std::any value);
    void answerWith(Handler handler);

    const QList<Call>& calls() const { return m_calls; }
    QStringList operations() const;
    void clearCalls() { m_calls.clear(); }
    int pendingAnswers() const { return int(m_answers.size()); }
    bool answersAtOnce = false;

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

private:
    struct Entry
    {
        std::any value;
        Handler handler;
    };

    // Records the call, then gives the next answer (or an empty one).
    QCoro::Task<std::any> next(Call call);

    template <class T>
    static T as(const std::any& value, const QString& operation, T cancelled = T{});

    QList<Call> m_calls;
    std::deque<Entry> m_answers;
};
