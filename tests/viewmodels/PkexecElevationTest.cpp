/*
 * Checks how the program starts itself again as root through pkexec, without starting a real
 * process. BuildCommand makes the argument list, a fake launcher records it and hands out a child
 * id, and a fake watch plays back scripted snapshots of that child. Judge compares the first
 * snapshot with the current one, and RelaunchElevatedAsync repeats this until there is an outcome,
 * or until StopWaiting tells it to give up.
 */
#include "viewmodels/PkexecElevation.h"

#include "../fakes/FakeDetachedLauncher.h"
#include "../fakes/FakeProcessWatch.h"

#include "platform/IProcessWatch.h"
#include "support/AwaitTask.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// pkexec starts its target with a minimal environment, so the needed variables are passed on as
// NAME=value arguments to env. They come from a fixed selection: LD_PRELOAD and SESSION are set
// here and must not show up in the command.
TEST(PkexecElevation, PassesOnlyTheDisplayAndTheUsersFoldersAsSeparateArguments)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1"));
    env.insert(QStringLiteral("XAUTHORITY"), QStringLiteral("/home/ann/.Xauthority"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/ann"));
    // A relative XDG path does not count, so the default below HOME takes its place:
    // /home/ann/.config. XDG_DATA_HOME is not set at all and gets /home/ann/.local/share in the
    // same way. Under root the defaults would otherwise point into root's home.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative/ignored"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/evil.so"));
    env.insert(QStringLiteral("SESSION"), QStringLiteral("x; rm -rf /"));

    const QStringList command = PkexecElevation::BuildCommand(QStringLiteral("/opt/Pelagon/Pelagon-dev"),
                                                              {QStringLiteral("--tun"), QStringLiteral("--parent-pid=42")}, env);
    EXPECT_EQ(command,
              (QStringList{"pkexec", "env", "DISPLAY=:1", "XAUTHORITY=/home/ann/.Xauthority", "XDG_RUNTIME_DIR=/run/user/1000",
                           "XDG_DATA_HOME=/home/ann/.local/share", "XDG_CONFIG_HOME=/home/ann/.config", "/opt/Pelagon/Pelagon-dev", "--tun",
                           "--parent-pid=42"}));

    // An empty or relative program path gives no command. env would search PATH for a bare name
    // and might run some other file as root.
    EXPECT_TRUE(PkexecElevation::BuildCommand(QString(), {}, env).isEmpty());
    EXPECT_TRUE(PkexecElevation::BuildCommand(QStringLiteral("Pelagon-dev"), {}, env).isEmpty());
}

namespace {

// The default start time 500 marks the same process throughout a test. A different one under the
// same id means that the id was given to another process.
ProcessSnapshot seen(bool alive, const char* name, std::optional<unsigned> uid, quint64 start = 500, std::optional<int> code = std::nullopt)
{
    ProcessSnapshot s;
    s.Alive = alive;
    s.Name = QString::fromLatin1(name);
    s.RealUid = uid;
    s.StartTime = start;
    s.ExitCode = code;
    return s;
}

std::shared_ptr<PkexecElevation> makeElevation(std::shared_ptr<FakeDetachedLauncher> launcher, std::shared_ptr<FakeProcessWatch> watch)
{
    auto elevation
        = std::make_shared<PkexecElevation>(nullptr, std::move(launcher), std::move(watch), QStringLiteral("/opt/Pelagon/Pelagon-dev"));
    // One millisecond keeps the polling tests short; it has to be set before the relaunch begins.
    elevation->PollInterval = std::chrono::milliseconds(1);
    return elevation;
}

} // namespace

TEST(PkexecElevation, ThePkexecProcessTellsWhetherTheUserWasAuthorized)
{
    using O = RelaunchOutcome;
    const ProcessSnapshot atStart = seen(true, "pkexec", 1000);
    struct Case
    {
        const char* name;
        ProcessSnapshot now;
        // No value means that nothing is decided yet and the wait goes on.
        std::optional<RelaunchOutcome> expected;
    };
    // Started needs both the program's name and user 0, since either alone also occurs on the way
    // there. The same exit code can mean two things: 127 from pkexec is a refusal, but 127 under
    // the name env means the user agreed and the program could not be run. A kill by signal 9
    // gives 128 + 9 = 137 and counts as a failure, not as the user's answer.
    const Case cases[] = {
        // Before its own exec the child still bears our name and our user.
        {"not yet pkexec", seen(true, "Pelagon-dev", 1000), std::nullopt},
        {"prompt open", seen(true, "pkexec", 1000), std::nullopt},
        {"authorized, about to run env", seen(true, "pkexec", 0), std::nullopt},
        {"env on its way to the program", seen(true, "env", 0), std::nullopt},
        {"the program runs as root", seen(true, "Pelagon-dev", 0), O::Started},
        {"the program ran and ended already", seen(false, "Pelagon-dev", 0, 500, 0), O::Started},
        {"prompt dismissed", seen(false, "pkexec", 1000, 500, 126), O::Declined},
        {"not authorized", seen(false, "pkexec", 1000, 500, 127), O::Declined},
        {"ended, reaped elsewhere", seen(false, "", std::nullopt, 0), O::Declined},
        {"pkexec killed", seen(false, "pkexec", 1000, 500, 128 + 9), O::Failed},
        {"env could not run the program", seen(false, "env", 0, 500, 127), O::Failed},
        // The id now names another process, root's or not: ours is gone.
        {"id reused", seen(true, "Pelagon-dev", 0, 900), O::Declined},
        // Hidden from /proc, but waitpid says our child still runs.
        {"hidden but running", seen(true, "", std::nullopt, 0), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PkexecElevation::Judge(atStart, c.now), c.expected);
    }
}

TEST(PkexecElevation, TheRelaunchWaitsForTheAnswerAsPkexecOurChild)
{
    using O = RelaunchOutcome;
    struct Case
    {
        const char* name;
        QList<ProcessSnapshot> script;
        RelaunchOutcome expected;
        // How many snapshots may be taken. The deciding one is the last in each script, so the
        // number equals the script's length.
        qsizetype looks;
    };
    const Case cases[] = {
        {"authorized after a while",
         {seen(true, "pkexec", 1000), seen(true, "pkexec", 1000), seen(true, "env", 0), seen(true, "Pelagon-dev", 0)},
         O::Started,
         4},
        {"declined", {seen(true, "pkexec", 1000), seen(true, "pkexec", 1000), seen(false, "pkexec", 1000, 500, 126)}, O::Declined, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto launcher = std::make_shared<FakeDetachedLauncher>();
        auto watch = std::make_shared<FakeProcessWatch>();
        watch->Script = c.script;
        auto elevation = makeElevation(launcher, watch);
        EXPECT_EQ(TestSupport::Await(elevation->RelaunchElevatedAsync({QStringLiteral("--tun")})), c.expected);
        ASSERT_EQ(launcher->Calls.size(), 1);
        // The launcher gets pkexec by its full path, while BuildCommand lists the bare name first.
        // The arguments therefore begin with env.
        EXPECT_EQ(launcher->Calls[0].Program, QStringLiteral("/usr/bin/pkexec"));
        EXPECT_EQ(launcher->Calls[0].Arguments.first(), QStringLiteral("env"));
        EXPECT_EQ(launcher->Calls[0].Arguments.last(), QStringLiteral("--tun"));
        // Builds a list with the child's id repeated as often as looks are expected. This checks
        // two things at once: the right process was watched, and the polling stopped at the
        // deciding snapshot.
        EXPECT_EQ(watch->Looks, QList<qint64>(c.looks, launcher->ChildProcessId));
    }
}

TEST(PkexecElevation, ALauncherFailureOrAnEndingProgramKeepsTheProgramRunning)
{
    auto launcher = std::make_shared<FakeDetachedLauncher>();
    launcher->FailWith = QStringLiteral("not found");
    auto watch = std::make_shared<FakeProcessWatch>();
    auto elevation = makeElevation(launcher, watch);
    EXPECT_FALSE(elevation->IsAdministrator());
    // Without a child there is nothing to watch, so the failure is reported without a single look.
    EXPECT_EQ(TestSupport::Await(elevation->RelaunchElevatedAsync({QStringLiteral("--tun")})), RelaunchOutcome::Failed);
    EXPECT_TRUE(watch->Looks.isEmpty());

    // The program ends by another road while the prompt is open: the wait stops.
    launcher->FailWith.clear();
    watch->Script = {seen(true, "pkexec", 1000)};
    bool ending = false;
    // The assignment is also the return value, so the flag records that the wait was ended from
    // here. It turns true at the third look.
    elevation->StopWaiting = [&] { return ending = watch->Looks.size() >= 3; };
    // Giving up counts as Declined and not as Failed, although the prompt was still open in the
    // last snapshot. The count of three below shows that no further look follows the stop.
    EXPECT_EQ(TestSupport::Await(elevation->RelaunchElevatedAsync({QStringLiteral("--tun")})), RelaunchOutcome::Declined);
    EXPECT_TRUE(ending);
    EXPECT_EQ(watch->Looks.size(), 3);
}
