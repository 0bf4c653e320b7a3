/*
 * Writes jump lists through LinuxJumpListShell, reads the resulting desktop entry back with a
 * small parser of its own, and compares groups, keys and values with what was put in. Parse splits
 * the file into lines and undoes the value escaping, and ExecArguments then undoes the quoting of
 * an Exec value, the reverse of the order used for writing. Names and paths full of line breaks,
 * quotes and percent signs must survive this round trip without adding a group or key.
 */
#include "platform/linux/LinuxJumpListShell.h"

#include <QFile>
#include <QMap>

#include <gtest/gtest.h>

namespace {
// A reader of desktop entries as the Desktop Entry rules have it: groups,
// keys, value unescaping, and the Exec quoting.
struct ParsedEntry
{
    // Groups and key lists keep file order and duplicates, so an added line shows up in an exact
    // comparison. Values keeps only the last value of a repeated key.
    QList<QString> Groups;
    QMap<QString, QStringList> Keys; // group -> keys in order
    QMap<QString, QString> Values;   // "group/key" -> unescaped value
    // Set by a group line without a closing bracket, a line without a key, or a key before the
    // first group; parsing goes on regardless.
    bool Malformed = false;
};

// Works in one pass from left to right, so an escaped backslash cannot join the letter after it:
// the three characters \\n give a backslash and an n, not a line break.
QString UnescapeValue(const QString& v)
{
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A backslash at the very end has no partner and is kept as it is.
        if (v[i] != QLatin1Char('\\') || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        const QChar n = v[++i];
        if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (n == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + n;
    }
    return out;
}

ParsedEntry Parse(const QString& text)
{
    ParsedEntry e;
    QString group;
    // Only \n ends a line here; a stray \r would stay inside the line and show in the comparisons.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                e.Malformed = true;
                continue;
            }
            // Drops both brackets: [Desktop Entry] has 15 characters, and the 13 from index 1 are
            // the name.
            group = line.mid(1, line.size() - 2);
            e.Groups.append(group);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // -1 means no equals sign and 0 an empty key; both are malformed.
        if (eq <= 0 || group.isEmpty()) {
            e.Malformed = true;
            continue;
        }
        const QString key = line.left(eq);
        e.Keys[group].append(key);
        // Split at the first equals sign, so later ones, as in --connect-node=b, stay in the
        // value.
        e.Values[group + QLatin1Char('/') + key] = UnescapeValue(line.mid(eq + 1));
    }
    return e;
}

// Splits an unescaped Exec value into its arguments.
QStringList ExecArguments(const QString& exec)
{
    QStringList args;
    QString cur;
    bool inQuotes = false;
    // Remembers that quotes were opened, so that "" counts as an empty argument while a run of
    // blanks adds none.
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            // Inside quotes a backslash makes the next character literal, so an escaped quote does
            // not end the argument.
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == QLatin1Char('"')) {
                // A doubled percent gives one; a single percent is kept, so a field code that was
                // not doubled on writing also comes through as text.
                inQuotes = false;
            } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) {
                cur += c;
                ++i;
            } else {
                cur += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = true;
            any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !cur.isEmpty())
                args.append(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    // The last argument has no blank after it and is added here.
    if (any || !cur.isEmpty())
        args.append(cur);
    return args;
}
} // namespace

TEST(LinuxJumpListShellTest, HostileNamesAndPathsAddNoLineOrKey)
{
    // Holds a blank and the characters that need care in Exec: quote, dollar, backtick, backslash
    // and percent.
    const QString exe = QStringLiteral("/opt/Pel \"a$`gon\\/bin %u/pelagon");
    LinuxJumpListShell shell(exe);
    const QString name = QStringLiteral("evil\nExec=rm -rf ~\n[Desktop Action x]\r\nName=\"100%\" = 'q'");
    // The name and the icon path both try to start lines of their own. The second link has no
    // icon, so its action must have no Icon key at all.
    const QList<JumpListLink> links{
        JumpListLink{name, exe, QStringLiteral("/opt"), QStringLiteral("--connect-node=a%20%25%0A%3D"), QStringLiteral("/i\nIcon=x.png")},
        JumpListLink{QStringLiteral("plain"), exe, QStringLiteral("/opt"), QStringLiteral("--connect-node=b"), QString()},
    };
    shell.CommitList(QStringLiteral("Recent"), links);

    QFile f(shell.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << shell.FilePath().toStdString();
    const ParsedEntry e = Parse(QString::fromUtf8(f.readAll()));
    EXPECT_FALSE(e.Malformed);
    // The action ids come from the position in the list, not from the link names, so a hostile
    // name cannot reach a group header or the Actions line.
    EXPECT_EQ(e.Groups,
              (QList<QString>{QStringLiteral("Desktop Entry"), QStringLiteral("Desktop Action connect-1"),
                              QStringLiteral("Desktop Action connect-2")}));
    EXPECT_EQ(e.Keys[QStringLiteral("Desktop Entry")],
              (QStringList{QStringLiteral("Type"), QStringLiteral("Version"), QStringLiteral("Name"), QStringLiteral("Exec"),
                           QStringLiteral("Path"), QStringLiteral("Icon"), QStringLiteral("Terminal"), QStringLiteral("Categories"),
                           QStringLiteral("Actions")}));
    EXPECT_EQ(e.Keys[QStringLiteral("Desktop Action connect-1")],
              (QStringList{QStringLiteral("Name"), QStringLiteral("Exec"), QStringLiteral("Icon")}));
    EXPECT_EQ(e.Keys[QStringLiteral("Desktop Action connect-2")], (QStringList{QStringLiteral("Name"), QStringLiteral("Exec")}));
    EXPECT_EQ(e.Values[QStringLiteral("Desktop Entry/Actions")], QStringLiteral("connect-1;connect-2;"));

    // What a launcher reads back is exactly what was given.
    EXPECT_EQ(e.Values[QStringLiteral("Desktop Action connect-1/Name")], name);
    // The backslash in exe stands as four in the file: UnescapeValue leaves two and ExecArguments
    // one, which equals the input again.
    EXPECT_EQ(ExecArguments(e.Values[QStringLiteral("Desktop Action connect-1/Exec")]),
              (QStringList{exe, QStringLiteral("--connect-node=a%20%25%0A%3D")}));
    EXPECT_EQ(ExecArguments(e.Values[QStringLiteral("Desktop Entry/Exec")]), QStringList{exe});
}

TEST(LinuxJumpListShellTest, AnEmptyListLeavesNoActions)
{
    LinuxJumpListShell shell(QStringLiteral("/opt/pelagon/pelagon"));
    // Commits an action first, so the empty commit has something to take away; the file itself
    // must remain with its main group.
    shell.CommitList(QStringLiteral("Recent"), {JumpListLink{QStringLiteral("a"), {}, {}, QStringLiteral("--connect-node=a"), {}}});
    shell.CommitList(QStringLiteral("Recent"), {});
    QFile f(shell.FilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const ParsedEntry e = Parse(QString::fromUtf8(f.readAll()));
    EXPECT_EQ(e.Groups, QList<QString>{QStringLiteral("Desktop Entry")});
    EXPECT_FALSE(e.Keys[QStringLiteral("Desktop Entry")].contains(QStringLiteral("Actions")));
    EXPECT_EQ(shell.BeginList().MaxSlots, LinuxJumpListShell::kMaxSlots);
    EXPECT_TRUE(shell.BeginList().RemovedArguments.isEmpty());
}
