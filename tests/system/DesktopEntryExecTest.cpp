/*
 * Checks that a program path holding a control character is refused, first by the helpers that
 * build the text of an Exec value, then by the autostart service and the Linux jump list shell
 * that take such a path. Both tests walk the same table of bad paths. The service and the shell
 * each have to throw an error type of their own and leave nothing written.
 */
#include "fakes/FakeAutostartEntry.h"
#include "platform/DesktopEntryText.h"
#include "platform/linux/LinuxJumpListShell.h"
#include "system/StartupService.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Paths whose control characters, dropped, would make the Exec key name another file.
const QString kHostilePaths[] = {
    QStringLiteral("/opt/pelagon\n/evil"),
    QStringLiteral("/opt/pel\ragon"),
    QStringLiteral("/opt/pel\tagon"),
    QStringLiteral("/opt/pel\x01"
                   "agon"),
    QStringLiteral("/opt/pel\x7f"
                   "agon"),
    QStringLiteral("/opt/pel") + QChar(0x85) + QStringLiteral("agon"),
    QStringLiteral("/opt/pel") + QChar(0x2028) + QStringLiteral("agon"),
};

} // namespace

// The table splits its literals after \x01 and \x7f because the a that follows is a hex digit and
// would be read into the escape.
TEST(DesktopEntryExecTest, ArgumentsWithControlCharactersAreRefusedNotRewritten)
{
    for (const QString& path : kHostilePaths) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(DesktopEntryText::HasControlCharacters(path));
        EXPECT_THROW(DesktopEntryText::QuoteExecArgument(path), DesktopEntryError);
        EXPECT_THROW(DesktopEntryText::ExecValue(path, {}), DesktopEntryError);
        EXPECT_THROW(DesktopEntryText::ExecValue(QStringLiteral("/opt/pelagon"), {path}), DesktopEntryError);
    }
    // Quotes, a dollar sign, a backslash, a percent sign and non-ASCII letters are not control
    // characters, so this path passes the check.
    EXPECT_FALSE(DesktopEntryText::HasControlCharacters(QStringLiteral("/opt/Pel \"a$`gon\\/bin %u/东京")));
}

TEST(DesktopEntryExecTest, TheWritersRefuseSuchAPathWithAClearError)
{
    for (const QString& path : kHostilePaths) {
        SCOPED_TRACE(path.toStdString());
        auto entry = std::make_shared<FakeAutostartEntry>();
        StartupService startup(entry, path);
        try {
            startup.SetStartupEnabled(true);
            ADD_FAILURE() << "the autostart entry must be refused";
        } catch (const StartupServiceError& e) {
            EXPECT_NE(std::string(e.what()).find("control character"), std::string::npos) << e.what();
        }
        // A count of 0 shows that the refusal came before the write, not after it.
        EXPECT_EQ(entry->WriteCount, 0);

        LinuxJumpListShell shell(path);
        EXPECT_THROW(shell.CommitList(QStringLiteral("Recent"),
                                      {JumpListLink{QStringLiteral("a"), path, QString(), QStringLiteral("--connect-node=a"), QString()}}),
                     JumpListShellError);
        EXPECT_FALSE(QFileInfo::exists(shell.FilePath()));
    }
}
