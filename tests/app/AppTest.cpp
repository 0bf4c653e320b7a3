/*
 * Tests how App starts, hands over to a running instance, takes over from an earlier one and
 * reports a failed hand-over. The App under test gets its outside effects through hooks, so a fake
 * window and counters record what it does. Single-instance sockets are real and live in a
 * temporary directory, with second starts run on pool threads. App's work goes on in coroutines
 * and socket events, so the tests wait with qWaitFor, which keeps the event loop running, before
 * they check results.
 */
#include "app/App.h"
#include "app/IMainWindowShell.h"
#include "app/SingleInstance.h"
#include "support/NamedCases.h"
#include "system/JumpListRequest.h"

#include <QDataStream>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <QCoroSignal>
#include <QCoroTimer>

#include <gtest/gtest.h>

namespace {
class FakeMainWindow
    : public QObject
    , public IMainWindowShell
{
    Q_OBJECT
public:
    QStringList calls;
    bool ready = false;
    bool compact = false;

    QCoro::Task<void> WaitUntilReadyAsync() override
    {
        // The flag is what counts and the signal only wakes the waiter. If the window is ready
        // already, the loop is skipped, so a MakeReady before the wait is not lost.
        while (!ready)
            co_await qCoro(this, &FakeMainWindow::becameReady);
    }
    void Activate() override { calls << QStringLiteral("activate"); }
    void RestoreFromTray() override { calls << QStringLiteral("restore"); }
    void LeaveCompactMode() override
    {
        // Recorded only when there was a compact mode to leave, so other tests do not see this
        // entry.
        if (compact)
            calls << QStringLiteral("leave-compact");
        compact = false;
    }
    void ApplyTunLaunch() override { calls << QStringLiteral("tun"); }
    QCoro::Task<void> ConnectFromJumpListAsync(JumpListRequest request, bool checkSettingsFirst) override
    {
        // The pause makes this a call that really suspends: the entry appears only after the event
        // loop has run, as with a connection that takes time.
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // A request without an id leaves the middle part empty, which gives "connect::direct".
        calls << QStringLiteral("connect:%1:%2").arg(request.ServerId.value_or(QString()), checkSettingsFirst ? "check" : "direct");
    }
    QCoro::Task<void> ShowErrorAsync(QString title, QString message) override
    {
        calls << QStringLiteral("error:") + title + QStringLiteral("/") + message;
        co_return;
    }
    void RegisterGlobalHotkeysAfterProcessTakeover() override { calls << QStringLiteral("hotkeys"); }
    void StopBackgroundServicesOnExit(bool tun) override { calls << QStringLiteral("stop:%1").arg(tun); }

    void MakeReady()
    {
        // The flag is set before the signal, because a woken waiter reads it again and would
        // otherwise go back to waiting for a signal that does not come twice.
        ready = true;
        emit becameReady();
    }

signals:
    void becameReady();
};

// One App with its own socket directory and recording hooks. The hooks capture this, so a Harness
// must stay where it was built. Members are destroyed in reverse order: app, declared last, goes
// first, while the values its hooks write to and the directory still exist.
struct Harness
{
    QTemporaryDir dir;
    std::shared_ptr<SingleInstance> instance = std::make_shared<SingleInstance>(dir.filePath("Pelagon.MainInstance"));
    // Not owned: the App receives the window through the hook. Null until OnLaunched has created
    // it.
    FakeMainWindow* window = nullptr;
    int duplicateExits = 0;
    QStringList startupErrors;
    int startLines = 0;
    // Empty until a window is created, so a comparison with a mode also proves that the hook ran.
    std::optional<LaunchMode> mode;
    // By default the previous process ends at once. The hook looks this member up when it is
    // called, so a test may replace it after the Harness is built but before OnLaunched.
    std::function<QCoro::Task<bool>(qint64)> endPrevious = [](qint64) -> QCoro::Task<bool> { co_return true; };
    bool administrator = false;
    RelaunchOutcome relaunchOutcome = RelaunchOutcome::Started;
    // How long the password prompt stays open.
    std::chrono::milliseconds promptTime{0};
    QList<QStringList> relaunches;
    std::unique_ptr<App> app;

    Harness()
    {
        App::Hooks hooks;
        hooks.CreateMainWindow = [this](LaunchMode m) {
            mode = m;
            auto w = std::make_unique<FakeMainWindow>();
            // The raw pointer is taken before the move, which leaves w empty.
            window = w.get();
            return std::unique_ptr<IMainWindowShell>(std::move(w));
        };
        hooks.ExitDuplicateInstance = [this] { ++duplicateExits; };
        hooks.ShowStartupError = [this](const QString& t, const QString& m) { startupErrors << t + "/" + m; };
        hooks.EndPreviousInstance = [this](qint64 pid) { return endPrevious(pid); };
        hooks.WriteStartLine = [this] { ++startLines; };
        hooks.IsAdministrator = [this] { return administrator; };
        hooks.RelaunchElevated = [this](const QStringList& arguments) -> QCoro::Task<RelaunchOutcome> {
            relaunches << arguments;
            // With a prompt time of zero the hook finishes without suspending; a longer time
            // leaves a window in which a test can look at the unfinished state.
            if (promptTime.count() > 0)
                co_await QCoro::sleepFor(promptTime);
            co_return relaunchOutcome;
        };
        app = std::make_unique<App>(instance, std::move(hooks));
    }
};

const QString Exe = QStringLiteral("/opt/pelagon/Pelagon-dev");
} // namespace

// The request from the command line must wait for the window: until MakeReady only "activate" is
// recorded. After that the order is restore, leave compact mode, connect, and this first start
// asks for the settings check.
TEST(AppTest, FirstStartBecomesMainInstanceAndConnectsQueuedRequestWhenReady)
{
    Harness h;
    ASSERT_EQ(h.app->OnLaunched({Exe, "--connect-node=abc"}), App::LaunchResult::MainInstance);
    EXPECT_TRUE(h.instance->IsCurrent());
    EXPECT_EQ(h.startLines, 1);
    EXPECT_EQ(h.mode, LaunchMode::Relaunch);
    EXPECT_EQ(h.window->calls, QStringList{"activate"});
    EXPECT_TRUE(h.app->IsProcessingPendingConnections());

    // Set before MakeReady, since the waiting request may run as soon as the window is ready.
    h.window->compact = true;
    h.window->MakeReady();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.app->IsProcessingPendingConnections(); }, 2000));
    EXPECT_EQ(h.window->calls, (QStringList{"activate", "restore", "leave-compact", "connect:abc:check"}));
}

TEST(AppTest, ForwardedActivationRestoresAndQueuesRequestsInOrder)
{
    Harness h;
    ASSERT_EQ(h.app->OnLaunched({Exe}), App::LaunchResult::MainInstance);
    h.window->MakeReady();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.app->IsProcessingPendingConnections(); }, 2000));
    // Drops the entries of the start, so the check of the first call below sees only what the
    // forwarded activation caused.
    h.window->calls.clear();
    const QString path = h.instance->socketPath();
    // The sender runs on a pool thread while this thread keeps its event loop going to receive. It
    // builds its own SingleInstance there and shares nothing but the copied path.
    QFuture<bool> second = QtConcurrent::run([path] {
        SingleInstance other(path);
        return other.RedirectActivationTo({Exe, "--connect-node=one"}) && other.RedirectActivationTo({Exe, "--connect-node=two"});
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isFinished(); }, 5000));
    EXPECT_TRUE(second.result());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.window->calls.filter("connect").size() == 2; }, 3000));
    EXPECT_EQ(h.window->calls.filter("connect"), (QStringList{"connect:one:direct", "connect:two:direct"}));
    EXPECT_EQ(h.window->calls.first(), QStringLiteral("restore"));
}

TEST(AppTest, SecondStartHandsOverAndEndsWithoutStartLine)
{
    Harness first;
    ASSERT_EQ(first.app->OnLaunched({Exe}), App::LaunchResult::MainInstance);
    const QString path = first.instance->socketPath();

    // The second start's counters are copied into this value, because they are locals of the pool
    // thread's function and end with it.
    struct Outcome
    {
        App::LaunchResult result;
        int exits;
        int startLines;
        bool windowMade;
    };
    const auto secondStart = [path](QStringList args) {
        return QtConcurrent::run([path, args] {
            App::Hooks hooks;
            int exits = 0, lines = 0;
            bool made = false;
            // The window hook returns null, as it is there only to show whether a duplicate start
            // asks for a window.
            hooks.CreateMainWindow = [&made](LaunchMode) {
                made = true;
                return std::unique_ptr<IMainWindowShell>();
            };
            hooks.ExitDuplicateInstance = [&exits] { ++exits; };
            hooks.WriteStartLine = [&lines] { ++lines; };
            // Declared after the counters its hooks refer to, so the App is destroyed before them.
            App app(std::make_shared<SingleInstance>(path), std::move(hooks));
            const App::LaunchResult r = app.OnLaunched(args);
            return Outcome{r, exits, lines, made};
        });
    };
    QFuture<Outcome> plain = secondStart({Exe});
    ASSERT_TRUE(QTest::qWaitFor([&] { return plain.isFinished(); }, 5000));
    EXPECT_EQ(plain.result().result, App::LaunchResult::Duplicate);
    EXPECT_EQ(plain.result().exits, 1);
    EXPECT_EQ(plain.result().startLines, 0);
    EXPECT_FALSE(plain.result().windowMade);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.window->calls.contains("restore"); }, 2000));

    // Removes the "restore" of the plain start, or the negative check below would find that old
    // entry.
    first.window->calls.clear();
    QFuture<Outcome> minimized = secondStart({Exe, "--startup-minimized"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return minimized.isFinished(); }, 5000));
    EXPECT_EQ(minimized.result().result, App::LaunchResult::Duplicate);
    QTest::qWait(50); // a negative check: a restore would have come by now
    EXPECT_FALSE(first.window->calls.contains("restore")) << "a log-on start leaves the running instance alone";
}

TEST(AppTest, ASecondStartHandsOverARequestOfAnyLengthAndTheMainInstanceSeesIt)
{
    Harness first;
    ASSERT_EQ(first.app->OnLaunched({Exe}), App::LaunchResult::MainInstance);
    first.window->MakeReady();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.app->IsProcessingPendingConnections(); }, 2000));
    const QString path = first.instance->socketPath();
    const QString longRequest = QStringLiteral("--connect-node=") + QString(64 * 1024, QLatin1Char('a'));
    QFuture<int> second = QtConcurrent::run([path, longRequest] {
        App::Hooks hooks;
        int exits = 0;
        QStringList errors;
        hooks.CreateMainWindow = [](LaunchMode) { return std::unique_ptr<IMainWindowShell>(); };
        hooks.ExitDuplicateInstance = [&exits] { ++exits; };
        hooks.ShowStartupError = [&errors](const QString& title, const QString&) { errors << title; };
        App app(std::make_shared<SingleInstance>(path), std::move(hooks));
        (void)app.OnLaunched({Exe, longRequest});
        // Folds two results into one number: an error shown gives -1, otherwise the number of
        // exits, so 1 means exactly one exit and no error.
        return errors.isEmpty() ? exits : -1;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.isFinished(); }, 15000));
    EXPECT_EQ(second.result(), 1) << "handed over and ended, with nothing to tell";
    // Too long for the request rules: a malformed request, which the main instance reports.
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.window->calls.filter("connect").size() == 1; }, 3000));
    EXPECT_EQ(first.window->calls.filter("connect"), QStringList{"connect::direct"});
}

// What is forwarded may differ from the original arguments, so the test compares what both parse
// to. It also requires the program path to stay first and the result to fit one message.
TEST(AppTest, ForwardedArgumentsReadAsTheSameRequestAndAlwaysFitTheChannel)
{
    const QString prefix = QStringLiteral("--connect-node=");
    const QString cjk = QString(512, QChar(0x4e2d));
    const QString cjkEncoded = JumpListRequest(cjk).ToArguments();
    struct Case
    {
        const char* name;
        QStringList arguments;
    };
    // The cases sit on both sides of the length limit, at MaxRawLength and one character above it,
    // and include long arguments that are no request, which must not use up the message.
    const QList<Case> cases{
        {"no request", {Exe, "--startup-minimized", QString(100000, 'x')}},
        {"plain request", {Exe, prefix + "abc", "--tun"}},
        {"request in capitals", {Exe, "--CONNECT-NODE=abc"}},
        {"raw at the bound", {Exe, prefix + QString(JumpListRequest::MaxRawLength, 'a')}},
        {"raw past the bound", {Exe, prefix + QString(JumpListRequest::MaxRawLength + 1, 'a')}},
        {"64 KB request", {Exe, prefix + QString(64 * 1024, 'a')}},
        {"encoded id past the raw bound", {Exe, cjkEncoded}},
        {"two requests", {Exe, prefix + "a", prefix + "b"}},
        {"many long requests", QStringList{Exe} + QStringList(40, prefix + QString(100000, 'b'))},
        {"only the prefix", {Exe, prefix}},
    };
    for (const Case& c : cases) {
        const QStringList forwarded = App::ForwardedArguments(c.arguments);
        EXPECT_EQ(JumpListRequest::Parse(forwarded), JumpListRequest::Parse(c.arguments)) << c.name;
        EXPECT_EQ(forwarded.value(0), Exe) << c.name;
        QByteArray body;
        {
            // QDataStream writes a QString as UTF-16, two bytes a character, so the forty requests
            // of 100000 characters would take more than 8,000,000 bytes if passed on whole. The
            // block ends the stream before the size is read.
            QDataStream out(&body, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_6_4);
            out << forwarded;
        }
        EXPECT_LE(body.size(), SingleInstance::MaxMessageBytes) << c.name;
    }
}

// Both harnesses use one socket path, and the name is free only after the hook releases it. The
// new App must neither redirect nor exit as a duplicate; it has to wait, register, set up the
// hotkeys and then connect.
TEST(AppTest, TunTakeoverNeverRedirectsAndRegistersAfterThePreviousEnded)
{
    Harness first; // plays the previous instance holding the name
    ASSERT_EQ(first.instance->FindOrRegister(), SingleInstance::Outcome::Registered);

    Harness h;
    // The App the Harness built still holds the instance it was given, so swapping this pointer is
    // not enough; a second App with its own hooks replaces it below.
    h.instance = std::make_shared<SingleInstance>(first.instance->socketPath());
    App::Hooks hooks;
    hooks.CreateMainWindow = [&h](LaunchMode m) {
        h.mode = m;
        auto w = std::make_unique<FakeMainWindow>();
        h.window = w.get();
        return std::unique_ptr<IMainWindowShell>(std::move(w));
    };
    hooks.ExitDuplicateInstance = [&h] { ++h.duplicateExits; };
    hooks.WriteStartLine = [] {};
    hooks.EndPreviousInstance = [&first](qint64) -> QCoro::Task<bool> {
        // The delay keeps the name taken for a while after OnLaunched has returned, so
        // registration has to come after the hook's answer.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        first.instance->Release(); // the previous process ended
        co_return true;
    };
    h.app = std::make_unique<App>(h.instance, std::move(hooks));
    ASSERT_EQ(h.app->OnLaunched({Exe, "--tun", "--parent-pid=4242", "--connect-node=n1"}), App::LaunchResult::MainInstance);
    EXPECT_EQ(h.duplicateExits, 0);
    // The TUN settings are applied before the window is activated; later entries are checked
    // separately.
    EXPECT_EQ(h.window->calls.mid(0, 2), (QStringList{"tun", "activate"}));
    h.window->MakeReady();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.app->TakeoverCompleted() && !h.app->IsProcessingPendingConnections(); }, 5000));
    EXPECT_TRUE(h.app->TakeoverResult());
    EXPECT_TRUE(h.instance->IsCurrent());
    EXPECT_TRUE(h.window->calls.contains("hotkeys"));
    EXPECT_TRUE(h.window->calls.contains("connect:n1:direct")) << h.window->calls.join(',').toStdString();
}

// The previous process does not end, so the takeover fails. The queued request must be dropped and
// not run later, and exactly one error appears.
TEST(AppTest, FailedTakeoverDropsQueuedRequestsAndShowsTheError)
{
    Harness h;
    h.endPrevious = [](qint64) -> QCoro::Task<bool> { co_return false; };
    ASSERT_EQ(h.app->OnLaunched({Exe, "--tun", "--parent-pid=4242", "--connect-node=n1"}), App::LaunchResult::MainInstance);
    h.window->MakeReady();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.app->TakeoverCompleted() && !h.app->IsProcessingPendingConnections(); }, 5000));
    EXPECT_FALSE(h.app->TakeoverResult());
    EXPECT_TRUE(h.app->PendingJumpListRequests().IsEmpty());
    EXPECT_EQ(h.window->calls.filter("error:").size(), 1);
    EXPECT_TRUE(h.window->calls.filter("connect").isEmpty());
}

// The parent id on the command line is this process's own, and waiting for it to end would never
// finish. The hook must not be asked, and the takeover counts as failed.
TEST(AppTest, TakeoverOfThisVeryProcessIsNotWaitedFor)
{
    Harness h;
    bool asked = false;
    h.endPrevious = [&asked](qint64) -> QCoro::Task<bool> {
        asked = true;
        co_return true;
    };
    ASSERT_EQ(h.app->OnLaunched({Exe, "--tun", QStringLiteral("--parent-pid=%1").arg(QCoreApplication::applicationPid())}),
              App::LaunchResult::MainInstance);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.app->TakeoverCompleted(); }, 3000));
    EXPECT_FALSE(asked);
    EXPECT_FALSE(h.app->TakeoverResult());
    EXPECT_TRUE(h.instance->IsCurrent()) << "registration is still attempted";
}

// An activation that comes before OnLaunched has no window to restore. It is remembered as
// pending, carried out after "activate", and the pending mark is then cleared.
TEST(AppTest, ActivationBeforeTheWindowExistsRestoresRightAfterActivation)
{
    Harness h;
    h.app->OnActivated({Exe});
    EXPECT_TRUE(h.app->RestorePending());
    ASSERT_EQ(h.app->OnLaunched({Exe}), App::LaunchResult::MainInstance);
    EXPECT_EQ(h.window->calls, (QStringList{"activate", "restore"}));
    EXPECT_FALSE(h.app->RestorePending());
}

namespace {
// The fields up to outcome are the input, and the last two say what must follow. The cases fill
// them by position and several neighbours are bool, so a changed order would still compile with
// other meanings.
struct RedirectFailureCase
{
    const char* name;
    bool request;
    App::RedirectError error;
    bool administrator;
    bool jumpElevatedForward;
    RelaunchOutcome outcome;
    bool relaunched;
    bool told;
};
PELAGON_PRINT_CASE_NAME(RedirectFailureCase)

class RedirectFailureTest : public ::testing::TestWithParam<RedirectFailureCase>
{};
} // namespace

TEST_P(RedirectFailureTest, AnElevatedCopyForwardsOnceOtherwiseThePersonIsTold)
{
    const RedirectFailureCase& c = GetParam();
    Harness h;
    h.administrator = c.administrator;
    h.relaunchOutcome = c.outcome;
    // Long enough for the relaunch hook to suspend, so the checks right after the start can see
    // the handler still waiting.
    h.promptTime = std::chrono::milliseconds(30);
    // The id has blanks, a slash and a non-ASCII letter, so comparing the parsed request further
    // down also tests that the argument keeps such characters.
    const std::optional<JumpListRequest> request
        = c.request ? std::optional(JumpListRequest(QStringLiteral("id with blanks/é"))) : std::nullopt;
    bool done = false;
    // The lambda is kept in a variable because the coroutine uses its captures after suspending; a
    // temporary would be gone by then.
    auto handle = [&]() -> QCoro::Task<void> {
        co_await h.app->HandleJumpListRedirectFailureAsync(request, c.error, c.jumpElevatedForward);
        done = true;
    };
    // Not awaited: a QCoro task starts at once and runs to its first suspension, so control
    // returns here while the prompt is open.
    handle();
    if (c.relaunched) {
        // The prompt is still open: this process waits for its answer before anything else.
        EXPECT_FALSE(done);
        EXPECT_TRUE(h.startupErrors.isEmpty());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    if (c.relaunched) {
        // An ASSERT, since the next lines index the list and must not run when it is empty.
        ASSERT_EQ(h.relaunches.size(), 1);
        // The request as its own argument, then the switch that stops a second copy.
        EXPECT_EQ(h.relaunches[0], (QStringList{request->ToArguments(), "--jump-elevated-forward"}));
        EXPECT_EQ(JumpListRequest::Parse(h.relaunches[0]), request);
    } else {
        EXPECT_TRUE(h.relaunches.isEmpty());
    }
    EXPECT_EQ(h.startupErrors.size(), c.told ? 1 : 0);
}

using Error = App::RedirectError;
using Answer = RelaunchOutcome;
// A copy is started only with a request, access denied, no administrator rights and no earlier
// elevated forward. Where relaunched is false, the outcome field has no effect. Without a request
// nothing is shown, even though the redirect failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectFailureTest,
    ::testing::Values(
        RedirectFailureCase{"AccessDeniedStartsAnElevatedCopy", true, Error::AccessDenied, false, false, Answer::Started, true, false},
        // A dismissed password prompt ends it without a word.
        RedirectFailureCase{"DismissedPromptStaysQuiet", true, Error::AccessDenied, false, false, Answer::Declined, true, false},
        RedirectFailureCase{"ElevatedCopyThatCannotStartTells", true, Error::AccessDenied, false, false, Answer::Failed, true, true},
        RedirectFailureCase{"AlreadyElevatedTells", true, Error::AccessDenied, true, false, Answer::Started, false, true},
        RedirectFailureCase{"TheElevatedCopyItselfTells", true, Error::AccessDenied, false, true, Answer::Started, false, true},
        RedirectFailureCase{"OtherFailureTells", true, Error::Other, false, false, Answer::Started, false, true},
        RedirectFailureCase{"NoRequestStaysQuiet", false, Error::AccessDenied, false, false, Answer::Started, false, false}),
    TestSupport::CaseName());

#include "AppTest.moc"
