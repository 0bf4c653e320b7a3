#include "viewmodels/PkexecElevation.h"

#include "../fakes/FakeDetachedLauncher.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

TEST(PkexecElevation, PassesOnlyTheDisplayAndTheUsersFoldersAsSeparateArguments)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":1"));
    env.insert(QStringLiteral("XAUTHORITY"), QStringLiteral("/home/ann/.Xauthority"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/run/user/1000"));
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/ann"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("relative/ignored"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral("/tmp/evil.so"));
    env.insert(QStringLiteral("SESSION"), QStringLiteral("x; rm -rf /"));

    const QStringList command = PkexecElevation::BuildCommand(QStringLiteral("/opt/Pelagon/Pelagon-dev"),
                                                              {QStringLiteral("--tun"), QStringLiteral("--parent-pid=42")}, env);
    EXPECT_EQ(command,
              (QStringList{"pkexec", "env", "DISPLAY=:1", "XAUTHORITY=/home/ann/.Xauthority", "XDG_RUNTIME_DIR=/run/user/1000",
                           "XDG_DATA_HOME=/home/ann/.local/share", "XDG_CONFIG_HOME=/home/ann/.config", "/opt/Pelagon/Pelagon-dev", "--tun",
                           "--parent-pid=42"}));

    EXPECT_TRUE(PkexecElevation::BuildCommand(QString(), {}, env).isEmpty());
    EXPECT_TRUE(PkexecElevation::BuildCommand(QStringLiteral("Pelagon-dev"), {}, env).isEmpty());
}

TEST(PkexecElevation, ALauncherFailureKeepsTheProgramRunning)
{
    auto launcher = std::make_shared<FakeDetachedLauncher>();
    launcher->FailWith = QStringLiteral("not found");
    PkexecElevation elevation(nullptr, launcher, QStringLiteral("/opt/Pelagon/Pelagon-dev"));
    EXPECT_FALSE(elevation.IsAdministrator());
    EXPECT_FALSE(elevation.RelaunchElevated({QStringLiteral("--tun")}));
    ASSERT_EQ(launcher->Calls.size(), 1);
    EXPECT_EQ(launcher->Calls[0].Program, QStringLiteral("/usr/bin/pkexec"));
    EXPECT_EQ(launcher->Calls[0].Arguments.first(), QStringLiteral("env"));
    EXPECT_EQ(launcher->Calls[0].Arguments.last(), QStringLiteral("--tun"));
}
