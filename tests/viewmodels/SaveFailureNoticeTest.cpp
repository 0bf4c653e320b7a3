// A save of the user's data that fails reaches the user, also when the page
// that saved ignores the failure, as background saves do.
#include "viewmodels/SaveFailureNotice.h"

#include "ViewModelTestSupport.h"

#include "../fakes/FakeDialogService.h"

#include "models/AppSettings.h"
#include "models/ServerEntry.h"
#include "storage/SettingsService.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Writes of this process past a few bytes fail (EFBIG, as a full disk fails
// with ENOSPC) while it lives.
class WritesFailPastFewBytes
{
public:
    WritesFailPastFewBytes()
    {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limited = m_old;
        limited.rlim_cur = 8;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~WritesFailPastFewBytes()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Saves as a background caller does: a failure is dropped on the floor.
template <class T>
void saveIgnoringFailure(QCoro::Task<T> save)
{
    try {
        TestAwait::run(std::move(save));
    } catch (const std::exception&) {
    }
}

class SaveFailureNoticeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(SettingsService::SettingsFile());
        QFile::remove(SettingsService::ServersFile());
        store = std::make_shared<SettingsService>();
        // Wired as the composition wires it.
        store->SetWriteObserver([this](const QString& path, const std::optional<QString>& failure) { notice.Report(path, failure); });
        settings = TestAwait::run(store->LoadSettingsAsync());
    }
    void TearDown() override { store->SetWriteObserver({}); }

    // Lets the notice take up every outcome reported so far.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QStringList errorTitles() const
    {
        QStringList titles;
        for (const FakeDialogService::Call& call : dialogs.calls()) {
            if (call.operation == QStringLiteral("ShowErrorAsync"))
                titles << call.title;
        }
        return titles;
    }

    FakeDialogService dialogs;
    SaveFailureNotice notice{std::shared_ptr<IDialogService>(std::shared_ptr<void>(), &dialogs)};
    std::shared_ptr<SettingsService> store;
    std::shared_ptr<AppSettings> settings;
};

TEST_F(SaveFailureNoticeTest, AFailedBurstOfSavesIsToldOnceAndAgainOnlyAfterASaveWorked)
{
    auto server = std::make_shared<ServerEntry>();
    server->SetName(QStringLiteral("chosen"));
    {
        WritesFailPastFewBytes full;
        // The selection, the list and another setting, all lost.
        settings->LastAutoConnectServerId = server->Id();
        saveIgnoringFailure(store->SaveSettingsAsync(settings));
        saveIgnoringFailure(store->SaveServersAsync({server}));
        settings->LocalMixedPort = 20808;
        saveIgnoringFailure(store->SaveSettingsAsync(settings));
        ASSERT_TRUE(TestAwait::spinUntil([&] { return !errorTitles().isEmpty(); }, 10000)) << "the user is never told";
        settle();
    }
    ASSERT_EQ(errorTitles(), QStringList{text("Storage_SaveFailedTitle")}) << "one message for the whole burst";
    const QString message = dialogs.calls().constLast().message;
    EXPECT_EQ(message,
              Loc::Format(QStringLiteral("Storage_SaveFailedMsg"), {QStringLiteral("settings.json"), QStringLiteral("File too large")}));
    EXPECT_FALSE(QFile::exists(SettingsService::SettingsFile())) << "nothing was stored";

    // The disk has room again: the next save works and ends the burst quietly.
    EXPECT_TRUE(TestAwait::run(store->SaveSettingsAsync(settings)));
    settle();
    EXPECT_EQ(errorTitles().size(), 1);

    {
        WritesFailPastFewBytes full;
        saveIgnoringFailure(store->SaveServersAsync({server}));
        ASSERT_TRUE(TestAwait::spinUntil([&] { return errorTitles().size() == 2; }, 10000)) << "a new burst is told again";
    }
    EXPECT_TRUE(dialogs.calls().constLast().message.contains(QStringLiteral("servers.json")));
}

} // namespace
