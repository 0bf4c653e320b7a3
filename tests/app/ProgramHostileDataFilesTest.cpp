#include "support/TestEnvironment.h"

// The built program over a data folder in which someone put a FIFO, or a link
// to an endless device, where a stored file belongs: it starts, it reads
// neither without end nor waits on them, and it quits when the session asks.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

enum class Hostile
{
    Fifo,
    LinkToDevZero,
};

struct HostileFileCase
{
    const char* name;
    const char* file; // in the data folder
    Hostile what;
};

void PrintTo(const HostileFileCase& c, std::ostream* os)
{
    *os << c.name;
}

// Far above what the program takes with an empty list, far below what reading
// a device without end takes within seconds.
constexpr qint64 ResidentBoundKb = 600 * 1024;

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

class ProgramHostileDataFiles : public ::testing::TestWithParam<HostileFileCase>
{
protected:
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
    }

    QProcess program;
};

TEST_P(ProgramHostileDataFiles, StartsWithinBoundedMemoryAndQuitsOnSigterm)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = TestEnvironment::ProgramEnvironment(home.path());

    const QString data = home.filePath(QStringLiteral("XDG_DATA_HOME/Pelagon"));
    ASSERT_TRUE(QDir().mkpath(data));
    const QString planted = data + QLatin1Char('/') + QString::fromLatin1(GetParam().file);
    if (GetParam().what == Hostile::Fifo)
        ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0);
    else
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), planted));

    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "network namespaces (unshare -n) are not available here";

    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardInputFile(QProcess::nullDevice());
    // unshare execs the program: the process id stays the program's.
    program.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral(PELAGON_BUILD_DIR "/bin/Pelagon-dev")});
    ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    const qint64 pid = program.processId();

    // Up, and past the read of the planted file, which names it when it refuses it.
    QByteArray output;
    qint64 peakKb = 0;
    const bool refused = QTest::qWaitFor(
        [&] {
            output += program.readAll();
            peakKb = std::max(peakKb, residentKb(pid));
            return program.state() != QProcess::Running || peakKb > ResidentBoundKb
                || (output.contains("Main window created") && output.contains(QFile::encodeName(planted)));
        },
        40000);
    ASSERT_EQ(program.state(), QProcess::Running) << output.toStdString();
    ASSERT_LE(peakKb, ResidentBoundKb) << "the program reads the planted file without end";
    EXPECT_TRUE(refused) << "no word of the planted file:\n" << output.toStdString();

    ::kill(pid_t(pid), SIGTERM);
    if (!program.waitForFinished(15000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not quit on SIGTERM\n" << output.toStdString();
    }
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    struct stat st
    {};
    ASSERT_EQ(::lstat(QFile::encodeName(planted).constData(), &st), 0) << "what is refused stays in its place";
    EXPECT_EQ(GetParam().what == Hostile::Fifo, S_ISFIFO(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramHostileDataFiles,
                         ::testing::Values(HostileFileCase{"fifoAtTheProxyRecord", "system-proxy.json", Hostile::Fifo},
                                           HostileFileCase{"devZeroAtTheProxyRecord", "system-proxy.json", Hostile::LinkToDevZero},
                                           HostileFileCase{"fifoAtTheServerList", "servers.json", Hostile::Fifo},
                                           HostileFileCase{"devZeroAtTheServerList", "servers.json", Hostile::LinkToDevZero},
                                           HostileFileCase{"fifoAtTheSettings", "settings.json", Hostile::Fifo}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
