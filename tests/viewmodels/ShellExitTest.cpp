#include "viewmodels/ShellExit.h"

#include "fakes/FakeShell.h"
#include "fakes/FakeSystemProxy.h"

#include <gtest/gtest.h>

// The exit steps run once, whichever exit asks first, and stop the window's
// background services only where there is a window.
TEST(ShellExitTest, TheExitStepsRunOnceAndOnlyWhereTheyApply)
{
    const struct
    {
        const char* name;
        bool alreadyExiting;
        bool mainWindow;
        bool currentSessionOnly;
        QStringList shellEvents;
        QStringList proxyEvents;
    } cases[] = {
        {"first exit, with a window", false, true, true, {"exiting", "delete-preview", "log EXIT Why", "stop-background true"}, {"clear"}},
        {"first exit, all sessions", false, true, false, {"exiting", "delete-preview", "log EXIT Why", "stop-background false"}, {"clear"}},
        {"first exit, no window", false, false, true, {"exiting", "delete-preview", "log EXIT Why"}, {"clear"}},
        {"another exit came first", true, true, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeShell shell;
        shell.exiting = c.alreadyExiting;
        shell.mainWindow = c.mainWindow;
        FakeSystemProxy proxy;
        ShellExit::Begin(shell, proxy, QStringLiteral("EXIT Why"), c.currentSessionOnly);
        EXPECT_EQ(shell.events, c.shellEvents);
        EXPECT_EQ(proxy.events, c.proxyEvents);
        EXPECT_FALSE(shell.exitCode.has_value()) << "the caller ends the process";
    }
}
