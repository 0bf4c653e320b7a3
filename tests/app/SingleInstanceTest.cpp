#include "app/SingleInstance.h"

#include <QFile>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {
// A second start runs its blocking hand-over on a worker thread here, so the
// main instance (on this thread) can answer.
bool redirectFromAnotherThread(const QString& path, const QStringList& args)
{
    QFuture<bool> future = QtConcurrent::run([path, args] {
        SingleInstance second(path);
        return second.RedirectActivationTo(args, 2000);
    });
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 5000))
        return false;
    return future.result();
}

SingleInstance::Outcome registerFromAnotherThread(const QString& path)
{
    QFuture<SingleInstance::Outcome> future = QtConcurrent::run([path] {
        SingleInstance second(path);
        return second.FindOrRegister(500);
    });
    (void)QTest::qWaitFor([&future] { return future.isFinished(); }, 5000);
    return future.result();
}
} // namespace

TEST(SingleInstanceTest, SocketLivesInTheRuntimeFolder)
{
    EXPECT_EQ(SingleInstance::DefaultSocketPath(), qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/Pelagon.MainInstance"));
}

TEST(SingleInstanceTest, FirstRegistersSecondFindsItAndHandsOverItsArguments)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    SingleInstance first(path);
    ASSERT_EQ(first.FindOrRegister(), SingleInstance::Outcome::Registered);
    EXPECT_TRUE(first.IsCurrent());

    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the socket is for its user only";

    EXPECT_EQ(registerFromAnotherThread(path), SingleInstance::Outcome::OtherInstance);

    QSignalSpy activated(&first, &SingleInstance::Activated);
    const QStringList args{QStringLiteral("/usr/bin/Pelagon-dev"), QStringLiteral("--connect-node=a b\nc")};
    EXPECT_TRUE(redirectFromAnotherThread(path, args));
    ASSERT_TRUE(activated.size() == 1 || activated.wait(2000));
    EXPECT_EQ(activated.at(0).at(0).toStringList(), args);
}

TEST(SingleInstanceTest, StaleSocketOrForeignFileIsReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    {
        // A socket whose server is gone (a crashed instance).
        QLocalServer crashed;
        ASSERT_TRUE(crashed.listen(path));
        crashed.close();
        ASSERT_TRUE(QLocalServer::removeServer(path) || true);
        QFile placeholder(path);
        ASSERT_TRUE(placeholder.open(QIODevice::WriteOnly));
        placeholder.write("not a socket");
    }
    SingleInstance first(path);
    EXPECT_EQ(first.FindOrRegister(), SingleInstance::Outcome::Registered);
}

TEST(SingleInstanceTest, SocketOfAnotherProgramDoesNotCountAsOurInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    // Something that accepts connections but never greets like a main instance.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(path));
    EXPECT_FALSE(redirectFromAnotherThread(path, {QStringLiteral("x")}));
    silent.close();

    QLocalServer again;
    ASSERT_TRUE(again.listen(path));
    QFuture<SingleInstance::Outcome> future = QtConcurrent::run([path] {
        SingleInstance second(path);
        const SingleInstance::Outcome outcome = second.FindOrRegister(300);
        second.Release();
        return outcome;
    });
    (void)QTest::qWaitFor([&future] { return future.isFinished(); }, 5000);
    EXPECT_EQ(future.result(), SingleInstance::Outcome::Registered);
}

TEST(SingleInstanceTest, ReleaseFreesTheNameForTheNextStart)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(SingleInstance::Key);
    SingleInstance first(path);
    ASSERT_EQ(first.FindOrRegister(), SingleInstance::Outcome::Registered);
    first.Release();
    EXPECT_FALSE(first.IsCurrent());
    SingleInstance next(path);
    EXPECT_EQ(next.FindOrRegister(), SingleInstance::Outcome::Registered);
}
