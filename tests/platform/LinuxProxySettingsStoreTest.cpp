/*
 * Runs LinuxProxySettingsStore against real storage: the gsettings tool for GNOME and the
 * kioslaverc file for KDE. A test overrides the desktop name, opens a store and then addresses
 * each place the store writes to by a location index. Results are checked twice where possible,
 * through the store's own read methods and through a second route, either the tool's output or the
 * raw file text, so a write and a read that share one mistake cannot agree with each other. Open
 * has to succeed before the location count or any read or write is used.
 */
#include "platform/linux/LinuxProxySettingsStore.h"

#include "support/DesktopOverride.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// The test main points GSETTINGS_BACKEND at the keyfile backend and
// XDG_CONFIG_HOME at a temporary folder, so this reads and writes a file of
// the test's own.
QString GsettingsGet(const QString& schema, const QString& key)
{
    // The tool answers in GVariant text form, so a string keeps its quotes ('manual') while a
    // number has none (10809). If it cannot start or takes longer than five seconds, the text read
    // is not the expected one and the caller's comparison fails instead of hanging.
    QProcess p;
    p.start(QStringLiteral("gsettings"), {QStringLiteral("get"), schema, key});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool HaveGsettings()
{
    return !QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty();
}
} // namespace

TEST(LinuxProxySettingsStoreTest, TranslatesTheBypassListToNetworkPrefixes)
{
    const QStringList out = LinuxProxySettingsStore::TranslateBypassList(
        QStringLiteral("localhost;127.*;10.*;172.16.*;192.168.*;*.corp.example;1.2.3.*;<local>"));
    EXPECT_EQ(out,
              (QStringList{QStringLiteral("localhost"), QStringLiteral("127.0.0.0/8"), QStringLiteral("10.0.0.0/8"),
                           QStringLiteral("172.16.0.0/16"), QStringLiteral("192.168.0.0/16"), QStringLiteral("*.corp.example"),
                           QStringLiteral("1.2.3.0/24")}));
}

TEST(LinuxProxySettingsStoreTest, GVariantStringsCannotBreakOut)
{
    // Both the quote and the backslash get a backslash in front. A bare quote would end the
    // literal early and let the rest of the value be read as something else.
    EXPECT_EQ(LinuxProxySettingsStore::GVariantString(QStringLiteral("a'b\\c")), QStringLiteral("'a\\'b\\\\c'"));
    // The trailing newline is there because command output ends with one; parsing has to accept it
    // as well as undo the escape.
    EXPECT_EQ(LinuxProxySettingsStore::ParseGVariantString(QStringLiteral("'a\\'b'\n")), QStringLiteral("a'b"));
    // A number is not a string literal, so the parser gives no value rather than the text 8080.
    EXPECT_FALSE(LinuxProxySettingsStore::ParseGVariantString(QStringLiteral("8080")).has_value());
}

TEST(LinuxProxySettingsStoreTest, WritesAndReadsGnomeSettings)
{
    if (!HaveGsettings())
        GTEST_SKIP() << "gsettings is not installed";
    DesktopOverride gnome("GNOME");
    LinuxProxySettingsStore store;
    ASSERT_TRUE(store.Open());
    // GNOME alone gives one location, so index 0 is valid below and index 1 is the first one out
    // of range.
    ASSERT_EQ(store.LocationCount(), 1);
    ASSERT_TRUE(store.WriteMode(0, ProxyMode::Manual));
    ASSERT_TRUE(store.WriteProxyServer(0, ProxyScheme::Http, QStringLiteral("127.0.0.1:10808")));
    // The two schemes get different ports, 10808 and 10809, so that a mix-up between them would
    // show.
    ASSERT_TRUE(store.WriteProxyServer(0, ProxyScheme::Https, QStringLiteral("127.0.0.1:10809")));
    ASSERT_TRUE(store.WriteProxyOverride(0, QStringLiteral("localhost;10.*;<local>")));
    EXPECT_EQ(GsettingsGet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("mode")), QStringLiteral("'manual'"));
    EXPECT_EQ(GsettingsGet(QStringLiteral("org.gnome.system.proxy.http"), QStringLiteral("host")), QStringLiteral("'127.0.0.1'"));
    // The store splits "host:port" into two keys; the port is a number there and is printed
    // without quotes.
    EXPECT_EQ(GsettingsGet(QStringLiteral("org.gnome.system.proxy.https"), QStringLiteral("port")), QStringLiteral("10809"));
    EXPECT_EQ(GsettingsGet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts")),
              QStringLiteral("['localhost', '10.0.0.0/8']"));
    EXPECT_EQ(store.ReadMode(0), ProxyMode::Manual);
    EXPECT_EQ(store.ReadProxyServer(0, ProxyScheme::Http), QStringLiteral("127.0.0.1:10808"));
    EXPECT_EQ(store.ReadProxyServer(0, ProxyScheme::Https), QStringLiteral("127.0.0.1:10809"));

    ASSERT_TRUE(store.WriteMode(0, ProxyMode::Off));
    ASSERT_TRUE(store.DeleteProxyServer(0, ProxyScheme::Http));
    EXPECT_EQ(store.ReadMode(0), ProxyMode::Off);
    // After the delete, the HTTP server reads as no value, not as an empty string or a bare colon.
    EXPECT_FALSE(store.ReadProxyServer(0, ProxyScheme::Http).has_value());
    EXPECT_EQ(store.ReadProxyServer(0, ProxyScheme::Https), QStringLiteral("127.0.0.1:10809")) << "each pair on its own";
    // The bypass list is not the server's; it stays.
    EXPECT_EQ(GsettingsGet(QStringLiteral("org.gnome.system.proxy"), QStringLiteral("ignore-hosts")),
              QStringLiteral("['localhost', '10.0.0.0/8']"));
    EXPECT_FALSE(store.WriteMode(0, ProxyMode::Automatic)) << "the program never sets an automatic proxy";
    // An index past the last location yields no value.
    EXPECT_FALSE(store.ReadMode(1).has_value());
}

TEST(LinuxProxySettingsStoreTest, KdeDesktopAlsoGetsKioslavercAndKeepsOtherGroups)
{
    DesktopOverride kdeDesktop("KDE");
    const QString path = LinuxProxySettingsStore::KdeConfigFile();
    {
        // The inner scope closes the file, which flushes it before the store reads it. The proxy
        // group sits between two others and holds a key the store is not asked to change, so
        // damage on either side or inside the group would be seen.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Cache]\nCacheSize=100\n\n[Proxy Settings]\nProxyType=0\nReversedException=false\n\n[Other]\nKey=v\n");
    }
    LinuxProxySettingsStore store;
    ASSERT_TRUE(store.Open());
    const int kde = store.LocationCount() - 1; // after GNOME's, when gsettings is there
    // Without any location the index would be -1.
    ASSERT_GE(kde, 0);
    ASSERT_TRUE(store.WriteMode(kde, ProxyMode::Manual));
    ASSERT_TRUE(store.WriteProxyServer(kde, ProxyScheme::Http, QStringLiteral("127.0.0.1:10808")));
    ASSERT_TRUE(store.WriteProxyServer(kde, ProxyScheme::Https, QStringLiteral("127.0.0.1:10808")));
    ASSERT_TRUE(store.WriteProxyOverride(kde, QStringLiteral("localhost;192.168.*;<local>")));
    EXPECT_EQ(store.ReadProxyServer(kde, ProxyScheme::Http), QStringLiteral("127.0.0.1:10808"));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // ProxyType changes in place from 0 to 1, the new keys go to the end of their own group before
    // the blank line, and everything else stays byte for byte. Here host and port are parted by a
    // space and bypass entries by commas.
    EXPECT_EQ(text,
              QStringLiteral("[Cache]\nCacheSize=100\n\n[Proxy Settings]\nProxyType=1\nReversedException=false\n"
                             "httpProxy=http://127.0.0.1 10808\nhttpsProxy=http://127.0.0.1 10808\n"
                             "NoProxyFor=localhost,192.168.0.0/16\n\n[Other]\nKey=v\n"));
    f.close();

    const struct
    {
        // The ProxyType value as it stands in the file; 2 and 3 both read as Automatic, and 4
        // falls to Other.
        const char* type;
        ProxyMode mode;
    } modes[] = {
        {"0", ProxyMode::Off}, {"1", ProxyMode::Manual}, {"2", ProxyMode::Automatic}, {"3", ProxyMode::Automatic}, {"4", ProxyMode::Other}};
    for (const auto& m : modes) {
        QFile w(path);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Truncate));
        w.write(QByteArray("[Proxy Settings]\nProxyType=") + m.type + "\nhttpProxy=http://127.0.0.1 10808\n");
        w.close();
        // The store is not opened again between rounds, so ReadMode has to take the mode from the
        // file's present content, not from what it saw earlier.
        EXPECT_EQ(store.ReadMode(kde), m.mode) << m.type;
    }
    ASSERT_TRUE(store.DeleteProxyServer(kde, ProxyScheme::Http));
    EXPECT_FALSE(store.ReadProxyServer(kde, ProxyScheme::Http).has_value());
}

TEST(LinuxProxySettingsStoreTest, KioslavercWrittenAsRootStaysTheUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another user";
    DesktopOverride kdeDesktop("KDE");
    const QString path = LinuxProxySettingsStore::KdeConfigFile();
    // Kept in a variable because constData points into it, and the path is needed for three calls.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    struct stat before
    {};
    // The present owner is remembered so that it can be given back at the end.
    ASSERT_EQ(::stat(folder.constData(), &before), 0);
    ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
    LinuxProxySettingsStore store;
    ASSERT_TRUE(store.Open());
    // The result is only stored here; a fatal assertion at this point would leave the test before
    // the folder gets its owner back.
    const bool written = store.WriteMode(store.LocationCount() - 1, ProxyMode::Manual);
    struct stat st
    {};
    ::stat(QFile::encodeName(path).constData(), &st);
    ASSERT_EQ(::chown(folder.constData(), before.st_uid, before.st_gid), 0);
    EXPECT_TRUE(written);
    // A file made by root would normally belong to root; it has to end up with the folder's owner
    // instead, or that user could not change their own settings.
    EXPECT_EQ(st.st_uid, 65534u);
}
