#include "support/TestEnvironment.h"
#include "updater/UpdaterRun.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string Updater = PELAGON_BUILD_DIR "/bin/Pelagon.Updater";
const std::string ElevationDouble = PELAGON_BUILD_DIR "/test-programs/updater_elevation_double";
const std::string FaultDouble = PELAGON_BUILD_DIR "/test-programs/updater_fault_double";
constexpr int Killed = 128 + SIGKILL;
const QByteArray Usage = "Usage: Pelagon.Updater --parent-pid=N --extracted-dir=PATH --install-dir=PATH --launch-after=NAME [--elevated]\n";

void writeFile(const std::string& path, const QByteArray& bytes, mode_t mode = 0644)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::fchmod(fd, mode);
    ::close(fd);
}

QByteArray readFile(const std::string& path)
{
    return UpdaterRun::slurp(path);
}

bool exists(const std::string& path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Byte-exact: a path that is not UTF-8 must not pass through QString.
void makeDirs(const std::string& path, mode_t mode = 0755)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), mode);
    ASSERT_TRUE(exists(path)) << path;
    ::chmod(path.c_str(), mode);
}

// What an update leaves of its own in a folder: its temporaries and its journal,
// found without following links.
std::vector<std::string> updateLeftovers(const std::string& folder)
{
    static std::vector<std::string>* found = nullptr;
    std::vector<std::string> names;
    found = &names;
    ::nftw(
        folder.c_str(),
        [](const char* path, const struct stat* st, int, FTW*) {
            const std::string name = std::string(path).substr(std::string(path).rfind('/') + 1);
            static const QRegularExpression temporary(QStringLiteral("^\\..+\\.pelagon-new-[0-9]+$"));
            if (S_ISREG(st->st_mode)
                && (temporary.match(QString::fromLocal8Bit(name.c_str())).hasMatch() || name == ".pelagon-update-journal"))
                found->push_back(path);
            return 0;
        },
        16, FTW_PHYS);
    found = nullptr;
    return names;
}

class UpdaterProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pelagon-updater-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        ::chmod(root.c_str(), 0755);
        data = root + "/data";
        updates = data + "/Pelagon/Updates";
        version = updates + "/2.1.0";
        extracted = version + "/extracted";
        install = root + "/install";
        marker = root + "/marker";
        makeDirs(extracted);
        makeDirs(version + "/download");
        makeDirs(version + "/runner");
        makeDirs(install);
        makeDirs(marker, 0777);
        makeDirs(root + "/scratch");
        writeFile(version + "/download/Pelagon-linux-x64-qt.zip", "zip");
        writeFile(install + "/Pelagon-dev", app("old"), 0755);
        environment = {"XDG_DATA_HOME=" + data, "HOME=" + root + "/home"};
        if (::geteuid() == 0)
            environment.push_back("PKEXEC_UID=65534");
    }
    void TearDown() override { UpdaterRun::RemoveTree(root); }

    // A program that notes who it ran as, and which copy it is.
    QByteArray app(const QByteArray& tag) const
    {
        return "#!/bin/sh\nid -u > '" + QByteArray::fromStdString(marker) + "/" + tag + ".tmp'\nmv '" + QByteArray::fromStdString(marker)
            + "/" + tag + ".tmp' '" + QByteArray::fromStdString(marker) + "/" + tag + "'\n";
    }

    std::vector<std::string> args(const std::string& extractedDir, const std::string& installDir,
                                  const std::string& launch = "Pelagon-dev") const
    {
        return {"--parent-pid=" + std::to_string(UpdaterRun::GonePid()), "--extracted-dir=" + extractedDir, "--install-dir=" + installDir,
                "--launch-after=" + launch};
    }

    UpdaterRun::Result run(const std::vector<std::string>& arguments, const std::string& program = Updater,
                           std::vector<std::string> extraEnvironment = {})
    {
        std::vector<std::string> env = environment;
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        return UpdaterRun::Run(program, arguments, env, root + "/scratch");
    }

    QByteArray log() const { return readFile(updates + "/updater.log"); }

    // The uid the launched program ran as, once it has run.
    QByteArray launchedAs(const char* tag)
    {
        const std::string path = marker + "/" + tag;
        for (int i = 0; i < 200 && !exists(path); ++i)
            std::this_thread::sleep_for(25ms);
        return readFile(path).trimmed();
    }

    QByteArray expectedUid() const { return ::geteuid() == 0 ? QByteArray("65534") : QByteArray::number(::geteuid()); }

    std::string root, data, updates, version, extracted, install, marker;
    std::vector<std::string> environment;
};

TEST_F(UpdaterProgramTest, BadCommandLinesPrintTheUsageAndLogNothing)
{
    const std::string e = "--extracted-dir=" + extracted;
    const std::string i = "--install-dir=" + install;
    const std::string l = "--launch-after=Pelagon-dev";
    const std::vector<std::vector<std::string>> cases = {
        {},
        {e, i, l},
        {"--parent-pid=-1", e, i, l},
        {"--parent-pid=4294967296", e, i, l},
        {"--parent-pid=", e, i, l},
        {"--parent-pid=12a", e, i, l},
        {"--parent-pid= 12", e, i, l},
        {"--parent-pid=++1", e, i, l},
        {"--parent-pid=1", "--parent-pid=x", e, i, l}, // the later, invalid value wins
        {"--parent-pid=1", e, "--install-dir=", l},
        {"--parent-pid=1", e, i},
        {"--parent-pid=1", "--extracted-dir=", i, l},
        {"--parent-pid 1", e, i, l},
    };
    for (const auto& c : cases) {
        const UpdaterRun::Result r = run(c);
        EXPECT_EQ(r.ExitCode, 2) << (c.empty() ? "" : c[0]);
        EXPECT_EQ(r.Err, Usage);
        EXPECT_TRUE(r.Out.isEmpty());
    }
    EXPECT_FALSE(exists(updates + "/updater.log"));
    EXPECT_TRUE(exists(extracted));
}

TEST_F(UpdaterProgramTest, OptionsIgnoreLetterCaseTakeAPlusAndTheLaterValue)
{
    const pid_t gone = UpdaterRun::GonePid();
    const UpdaterRun::Result r
        = run({"--PARENT-PID=1", "--Parent-Pid=+" + std::to_string(gone), "--EXTRACTED-DIR=/nowhere", "--extracted-dir=" + extracted,
               "--Install-Dir=" + install, "--LAUNCH-AFTER=Pelagon-dev", "--elevated=1", "--elevatedx", "--unknown", "stray"});
    EXPECT_EQ(r.ExitCode, 0) << r.Out.constData();
    EXPECT_TRUE(log().contains("Updater started. parent=" + QByteArray::number(gone) + ", elevated=false\n"));
    EXPECT_TRUE(log().contains("  extracted-dir = " + QByteArray::fromStdString(extracted) + "\n"));
    EXPECT_TRUE(log().contains("  install-dir   = " + QByteArray::fromStdString(install) + "\n"));
    EXPECT_TRUE(log().contains("  launch-after  = Pelagon-dev\n"));
    EXPECT_EQ(r.Out, log()); // every line goes to both
    // A gone parent is no wait and no line.
    EXPECT_FALSE(log().contains("Parent "));
    EXPECT_LT(r.Took, 10s);
}

TEST_F(UpdaterProgramTest, AnEmptyStagingFolderStartsTheExistingProgramAndCleansUp)
{
    const UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 0) << r.Out.constData();
    const QByteArray l = log();
    EXPECT_TRUE(l.contains("] Copied 0 files into " + QByteArray::fromStdString(install) + "\n"));
    EXPECT_TRUE(l.contains("] Copy complete.\n"));
    EXPECT_TRUE(l.contains("] Deleted staging directory: " + QByteArray::fromStdString(version) + "/download\n"));
    EXPECT_TRUE(l.contains("] Deleted staging directory: " + QByteArray::fromStdString(extracted) + "\n"));
    EXPECT_TRUE(l.endsWith("] New app launched.\n"));
    const QRegularExpression line(QStringLiteral("^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] ."));
    for (const QByteArray& text : l.trimmed().split('\n'))
        EXPECT_TRUE(line.match(QString::fromUtf8(text)).hasMatch()) << text.constData();
    EXPECT_FALSE(exists(extracted));
    EXPECT_FALSE(exists(version + "/download"));
    EXPECT_TRUE(exists(version + "/runner"));
    EXPECT_EQ(launchedAs("old"), expectedUid());

    // A second run finds no download folder: no line about it.
    makeDirs(extracted);
    ASSERT_EQ(run(args(extracted, install)).ExitCode, 0);
    EXPECT_EQ(log().count("/download\n"), 1);
}

TEST_F(UpdaterProgramTest, AStagingFolderThatIsGoneCopiesNothingAndStartsTheExistingProgram)
{
    UpdaterRun::RemoveTree(version);
    const UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 0) << r.Out.constData();
    EXPECT_TRUE(log().contains("] Copied 0 files into "));
    EXPECT_FALSE(log().contains("Deleted staging directory"));
    EXPECT_EQ(launchedAs("old"), expectedUid());
    // Still refused when what is gone would not have been in the Updates folder.
    EXPECT_EQ(run(args(root + "/gone/2.1.0/extracted", install)).ExitCode, 2);
    EXPECT_EQ(run(args(updates + "/not-a-version/extracted", install)).ExitCode, 2);
}

TEST_F(UpdaterProgramTest, WaitsForALiveParentAndOnlyThenCopies)
{
    writeFile(extracted + "/Pelagon-dev", app("new"), 0755);
    const pid_t parent = ::fork();
    if (parent == 0) {
        ::usleep(800000);
        ::_exit(0);
    }
    std::vector<std::string> a = args(extracted, install);
    a[0] = "--parent-pid=" + std::to_string(parent);
    std::thread reaper([parent] {
        int status = 0;
        ::waitpid(parent, &status, 0);
    });
    const UpdaterRun::Result r = run(a);
    reaper.join();
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_GE(r.Took, 700ms);
    EXPECT_FALSE(log().contains("did not exit"));
    EXPECT_EQ(launchedAs("new"), expectedUid());
}

TEST_F(UpdaterProgramTest, CopiesPlainFilesWithTheirModeAndSkipsLinksAndSpecialFiles)
{
    makeDirs(extracted + "/Assets/rules");
    writeFile(extracted + "/Pelagon-dev", app("new"), 0755);
    writeFile(extracted + "/Assets/rules/geo.dat", "geo", 0640);
    writeFile(extracted + "/suid-tool", "tool", 0755);
    ::chmod((extracted + "/suid-tool").c_str(), 06755);
    ASSERT_EQ(::symlink("/etc/passwd", (extracted + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((extracted + "/fifo").c_str(), 0644), 0);
    writeFile(install + "/Assets-keep", "untouched");

    const UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 0) << r.Out.constData();
    EXPECT_EQ(readFile(install + "/Pelagon-dev"), app("new"));
    EXPECT_EQ(readFile(install + "/Assets/rules/geo.dat"), QByteArray("geo"));
    EXPECT_EQ(modeOf(install + "/Assets/rules/geo.dat") & 07777, 0640u);
    EXPECT_EQ(modeOf(install + "/suid-tool") & 07777, 0755u);
    EXPECT_EQ(modeOf(install + "/Pelagon-dev") & 07777, 0755u);
    EXPECT_FALSE(exists(install + "/link"));
    EXPECT_FALSE(exists(install + "/fifo"));
    EXPECT_EQ(readFile(install + "/Assets-keep"), QByteArray("untouched"));
    EXPECT_TRUE(log().contains("Skipped 'link'"));
    EXPECT_TRUE(log().contains("Skipped 'fifo'"));
    EXPECT_TRUE(log().contains("] Copied 3 files into "));
    // No temporary file is left beside the targets.
    EXPECT_EQ(QDir(QString::fromStdString(install)).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".pelagon")).size(), 0);
    EXPECT_EQ(launchedAs("new"), expectedUid());
}

// What a package holds is not what decides whether the install starts again:
// the programs are installed runnable, nothing more than 0755 is ever installed.
TEST_F(UpdaterProgramTest, ProgramsAreInstalledRunnableAndNoModeBeyond0755)
{
    struct Case
    {
        const char* name;
        mode_t programMode; // as staged
        mode_t dataMode;
        mode_t dataInstalled;
    };
    for (const Case& c : {Case{"package without Unix modes", 0644, 0644, 0644}, Case{"package with 0777 modes", 0777, 0666, 0644},
                          Case{"owner-only modes", 0700, 0600, 0600}}) {
        SCOPED_TRACE(c.name);
        makeDirs(extracted + "/Assets/engine");
        makeDirs(version + "/download");
        writeFile(install + "/Pelagon.Updater", "old updater", 0755);
        writeFile(extracted + "/Pelagon-dev", app(c.name), c.programMode);
        writeFile(extracted + "/Pelagon.Updater", "new updater", c.programMode);
        writeFile(extracted + "/Assets/engine/xray", "core", c.programMode);
        writeFile(extracted + "/Assets/geo.dat", "geo", c.dataMode);

        const UpdaterRun::Result r = run(args(extracted, install));
        EXPECT_EQ(r.ExitCode, 0) << log().constData();
        for (const char* program : {"/Pelagon-dev", "/Pelagon.Updater", "/Assets/engine/xray"})
            EXPECT_EQ(modeOf(install + program) & 07777, 0755u) << program;
        EXPECT_EQ(modeOf(install + "/Assets/geo.dat") & 07777, c.dataInstalled);
        EXPECT_FALSE(log().contains("Failed to launch"));
        EXPECT_EQ(launchedAs(c.name), expectedUid());
    }
}

TEST_F(UpdaterProgramTest, AFolderOfTheInstallThatIsALinkIsNeverWrittenThrough)
{
    const std::string elsewhere = root + "/elsewhere";
    makeDirs(elsewhere);
    writeFile(elsewhere + "/geo.dat", "theirs", 0644);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (install + "/Assets").c_str()), 0);
    writeFile(extracted + "/Pelagon-dev", app("new"), 0755);
    makeDirs(extracted + "/Assets");
    writeFile(extracted + "/Assets/geo.dat", "ours", 0644);
    writeFile(extracted + "/Assets/new.dat", "ours", 0644);

    const UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(log().contains("] Refused: 'Assets' in the install folder is a symbolic link; an update never writes through a link.\n"))
        << log().constData();
    EXPECT_EQ(readFile(elsewhere + "/geo.dat"), QByteArray("theirs"));
    EXPECT_FALSE(exists(elsewhere + "/new.dat"));
    EXPECT_EQ(modeOf(install + "/Assets") & S_IFMT, mode_t(S_IFLNK)) << "the link is left as it was";
    // Nothing else was replaced either; the program as it was starts again.
    EXPECT_EQ(readFile(install + "/Pelagon-dev"), app("old"));
    EXPECT_TRUE(log().contains("] Existing app relaunched (update skipped).\n"));
    EXPECT_EQ(launchedAs("old"), expectedUid());
    EXPECT_TRUE(exists(extracted + "/Assets/geo.dat")) << "the staging stays for a later try";
}

TEST_F(UpdaterProgramTest, ATargetThatCannotBeReplacedIsRetriedThenAbortsWithNothingReplaced)
{
    writeFile(extracted + "/Pelagon-dev", app("new"), 0755);
    writeFile(extracted + "/blocked", "file");
    makeDirs(install + "/blocked"); // a folder where a file should go
    const UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 1);
    const QByteArray l = log();
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(l.contains("] Copy retry " + QByteArray::number(n) + "/5 for " + QByteArray::fromStdString(install) + "/blocked: "));
    EXPECT_FALSE(l.contains("Copy retry 5/5"));
    EXPECT_TRUE(l.contains("] Copy aborted after "));
    EXPECT_TRUE(l.contains("Failed on 'blocked': "));
    EXPECT_TRUE(l.contains("] Fatal: "));
    EXPECT_GE(r.Took, 750ms);
    // The program in place is still the old one, whole, and the staging folders stay.
    EXPECT_EQ(readFile(install + "/Pelagon-dev"), app("old"));
    EXPECT_TRUE(exists(extracted + "/blocked"));
    EXPECT_TRUE(exists(version + "/download"));
}

TEST_F(UpdaterProgramTest, AMissingLaunchFileEndsWithCodeFourAndKeepsTheStaging)
{
    ::unlink((install + "/Pelagon-dev").c_str());
    writeFile(extracted + "/other", "x");
    const UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 4);
    EXPECT_TRUE(
        log().contains("] New app exe not found after update: " + QByteArray::fromStdString(install) + "/Pelagon-dev. Aborting launch.\n"));
    EXPECT_TRUE(exists(extracted + "/other"));
    EXPECT_TRUE(exists(version + "/download"));
}

TEST_F(UpdaterProgramTest, PathsThatLeadElsewhereAreRefusedBeforeAnythingHappens)
{
    const std::string home = root + "/home";
    makeDirs(home + "/Documents");
    writeFile(home + "/Documents/precious", "keep");
    makeDirs(root + "/elsewhere/2.1.0/extracted");
    writeFile(root + "/elsewhere/2.1.0/extracted/Pelagon-dev", "hostile", 0755);
    makeDirs(updates + "/2.2.0");
    ASSERT_EQ(::symlink((root + "/elsewhere/2.1.0/extracted").c_str(), (updates + "/2.2.0/extracted").c_str()), 0);
    ASSERT_EQ(::symlink((root + "/elsewhere/2.1.0").c_str(), (updates + "/2.3.0").c_str()), 0);
    makeDirs(updates + "/notaversion/extracted");
    makeDirs(data + "/Pelagon/Other/2.1.0/extracted");

    const std::vector<std::string> extractedCases = {
        home,
        home + "/Documents",
        version + "/other",
        updates + "/2.2.0/extracted", // a link named extracted
        updates + "/2.3.0/extracted", // a linked version folder
        updates + "/notaversion/extracted",
        data + "/Pelagon/Other/2.1.0/extracted",
        extracted + "/../../../../../elsewhere/2.1.0/extracted",
        "extracted",
    };
    for (const std::string& e : extractedCases) {
        const UpdaterRun::Result r = run(args(e, install));
        EXPECT_EQ(r.ExitCode, 2) << e;
        EXPECT_TRUE(r.Err.startsWith("Refused: ")) << e;
    }
    for (const char* launch : {"../Pelagon-dev", "/bin/sh", ".", "..", "sub/Pelagon-dev"}) {
        const UpdaterRun::Result r = run(args(extracted, install, launch));
        EXPECT_EQ(r.ExitCode, 2) << launch;
    }
    EXPECT_EQ(readFile(home + "/Documents/precious"), QByteArray("keep"));
    EXPECT_EQ(readFile(install + "/Pelagon-dev"), app("old"));
    EXPECT_TRUE(exists(root + "/elsewhere/2.1.0/extracted/Pelagon-dev"));
    EXPECT_TRUE(exists(version + "/download"));
    EXPECT_TRUE(exists(extracted));
    EXPECT_FALSE(log().contains("Copied"));
    EXPECT_FALSE(log().contains("Deleted"));
}

TEST_F(UpdaterProgramTest, InstallFoldersWithBlanksNewlinesDashesAndNonUtf8BytesWork)
{
    const std::string odd = root + "/-my install\nline two \xff\xfe";
    makeDirs(odd);
    writeFile(odd + "/Pelagon-dev", app("old"), 0755);
    writeFile(extracted + "/Pelagon-dev", app("new"), 0755);
    const UpdaterRun::Result r = run(args(extracted, odd));
    EXPECT_EQ(r.ExitCode, 0) << r.Out.constData();
    EXPECT_EQ(readFile(odd + "/Pelagon-dev"), app("new"));
    EXPECT_EQ(launchedAs("new"), expectedUid());
    // The newline cannot start a line of its own in the log.
    EXPECT_TRUE(log().contains("  install-dir   = " + QByteArray::fromStdString(root) + "/-my install\\x0Aline two \xff\xfe\n"));
}

TEST_F(UpdaterProgramTest, TheWriteProbeNeverFollowsOrTruncatesWhatIsThere)
{
    writeFile(root + "/victim", "data");
    ASSERT_EQ(::symlink((root + "/victim").c_str(), (install + "/.pelagon-write-test").c_str()), 0);
    const UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 0) << r.Out.constData();
    EXPECT_EQ(readFile(root + "/victim"), QByteArray("data"));
    EXPECT_FALSE(exists(install + "/.pelagon-write-test"));
}

TEST_F(UpdaterProgramTest, AnUnwritableInstallFolderAsksTheElevatorWithTheSameArgumentsPlusElevated)
{
    const std::string missing = root + "/not there";
    const std::string record = root + "/elevator-argv";
    const std::string stub = root + "/elevator";
    writeFile(stub,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QByteArray::fromStdString(record)
                  + "'\nexit \"$STUB_EXIT\"\n",
              0755);
    std::vector<std::string> a = args(extracted, missing);
    a.push_back("--Unknown=kept");
    UpdaterRun::Result r = run(a, ElevationDouble, {"PELAGON_TEST_ELEVATOR=" + stub, "STUB_EXIT=0"});
    EXPECT_EQ(r.ExitCode, 0) << r.Out.constData();
    EXPECT_TRUE(log().contains("] Write probe denied: "));
    EXPECT_TRUE(log().contains("] Install dir not writable; relaunching elevated\u2026\n"));
    const QList<QByteArray> argv = readFile(record).split('\n');
    ASSERT_GE(argv.size(), 8);
    EXPECT_EQ(argv[0], QByteArray("/usr/bin/env"));
    EXPECT_TRUE(argv.contains("XDG_DATA_HOME=" + QByteArray::fromStdString(data)));
    const qsizetype self = argv.indexOf(QByteArray(ElevationDouble.c_str()));
    ASSERT_GT(self, 0);
    QList<QByteArray> rest = argv.mid(self + 1);
    rest.removeAll(QByteArray());
    QList<QByteArray> expected;
    for (const auto& s : a)
        expected.append(QByteArray::fromStdString(s));
    expected.append("--elevated");
    EXPECT_EQ(rest, expected);

    // Declined: the existing program is started again (here it is missing) and nothing was copied.
    r = run(a, ElevationDouble, {"PELAGON_TEST_ELEVATOR=" + stub, "STUB_EXIT=126"});
    EXPECT_EQ(r.ExitCode, 6);
    EXPECT_TRUE(log().contains("] RelaunchElevated: user declined the elevation prompt.\n"));
    EXPECT_TRUE(log().contains("] Elevation declined or failed; relaunching existing app without updating.\n"));
    EXPECT_TRUE(log().contains("] Failed to relaunch existing app: "));

    // An elevator that cannot run is a failed elevation; the existing program comes back.
    r = run(args(extracted, missing), ElevationDouble, {"PELAGON_TEST_ELEVATOR=" + root + "/no-elevator"});
    EXPECT_EQ(r.ExitCode, 6);
    EXPECT_TRUE(log().contains("/no-elevator could not be started: "));
    std::vector<std::string> elevated = args(extracted, missing);
    elevated.push_back("--ELEVATED");
    r = run(elevated, ElevationDouble, {"PELAGON_TEST_ELEVATOR=" + stub, "STUB_EXIT=0"});
    EXPECT_EQ(r.ExitCode, 3);
    EXPECT_TRUE(log().contains("elevated=true"));
    EXPECT_TRUE(log().contains("] Install dir still not writable after elevation. Aborting.\n"));
}

TEST_F(UpdaterProgramTest, AsRootTheProgramIsNeverStartedAsRootAndFilesKeepTheFolderOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs only as root";
    ASSERT_EQ(::chown(install.c_str(), 65534, 65534), 0);
    makeDirs(extracted + "/Assets");
    writeFile(extracted + "/Assets/new.dat", "n");
    std::vector<std::string> env = environment;
    env.erase(std::remove(env.begin(), env.end(), std::string("PKEXEC_UID=65534")), env.end());
    UpdaterRun::Result r = UpdaterRun::Run(Updater, args(extracted, install), env, root + "/scratch");
    EXPECT_EQ(r.ExitCode, 5);
    EXPECT_TRUE(log().contains("] Failed to launch new app: running as root and PKEXEC_UID is not set"));
    EXPECT_FALSE(exists(marker + "/old"));
    struct stat st
    {};
    ASSERT_EQ(::stat((install + "/Assets/new.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    ASSERT_EQ(::stat((install + "/Assets").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);

    r = UpdaterRun::Run(
        Updater, args(version + "/extracted", install),
        [&] {
            auto e = env;
            e.push_back("PKEXEC_UID=0");
            return e;
        }(),
        root + "/scratch");
    EXPECT_EQ(r.ExitCode, 5);
}

// A run killed before its journal is in place never happened; one killed after it is
// finished. The next run puts the folder right before its own work and leaves alone
// whatever merely looks like a temporary.
TEST_F(UpdaterProgramTest, AnUpdateKilledPartWayIsMendedByTheNextRun)
{
    const std::string elsewhere = root + "/elsewhere";
    makeDirs(elsewhere);
    writeFile(elsewhere + "/.geo.dat.pelagon-new-9", "theirs");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (install + "/linked").c_str()), 0);
    writeFile(root + "/victim", "data");
    ASSERT_EQ(::symlink((root + "/victim").c_str(), (install + "/.victim.pelagon-new-5").c_str()), 0);
    makeDirs(install + "/.folder.pelagon-new-7");
    const std::vector<std::string> lookalikes
        = {"/notes.pelagon-new-1", "/.notes.pelagon-new-x", "/.pelagon-new-12", "/.notes.pelagon-new-1.txt"};
    for (const std::string& name : lookalikes)
        writeFile(install + name, "user's");

    struct Case
    {
        std::string killAt;
        QByteArray after; // the version the install is wholly once mended
    };
    for (const Case& c : {Case{"staged:1", "old"}, Case{"staged:3", "old"}, Case{"committed:0", "new"}, Case{"renamed:1", "new"},
                          Case{"renamed:3", "new"}}) {
        SCOPED_TRACE(c.killAt);
        makeDirs(install + "/Assets/engine");
        writeFile(install + "/Pelagon-dev", app("old"), 0755);
        writeFile(install + "/Assets/engine/xray", "old core", 0755);
        writeFile(install + "/Assets/geo.dat", "old geo");
        makeDirs(extracted + "/Assets/engine");
        writeFile(extracted + "/Pelagon-dev", app("new"), 0755);
        writeFile(extracted + "/Assets/engine/xray", "new core", 0755);
        writeFile(extracted + "/Assets/geo.dat", "new geo");

        ASSERT_EQ(run(args(extracted, install), FaultDouble, {"PELAGON_TEST_KILL_AT=" + c.killAt}).ExitCode, Killed);
        ASSERT_FALSE(updateLeftovers(install).empty()) << "the kill left nothing to mend";
        if (c.killAt == "renamed:1") {
            // The mix a kill among the renames leaves: the new program over the old core.
            ASSERT_EQ(readFile(install + "/Pelagon-dev"), app("new"));
            ASSERT_EQ(readFile(install + "/Assets/engine/xray"), QByteArray("old core"));
        }

        // The next run has nothing of its own to copy: only the mending shows.
        UpdaterRun::RemoveTree(extracted);
        makeDirs(extracted);
        const UpdaterRun::Result r = run(args(extracted, install));
        EXPECT_EQ(r.ExitCode, 0) << log().constData();
        EXPECT_EQ(readFile(install + "/Pelagon-dev"), app(c.after));
        EXPECT_EQ(readFile(install + "/Assets/engine/xray"), c.after + " core");
        EXPECT_EQ(readFile(install + "/Assets/geo.dat"), c.after + " geo");
        EXPECT_EQ(modeOf(install + "/Assets/engine/xray") & 07777, 0755u);
        EXPECT_EQ(updateLeftovers(install), std::vector<std::string>{});
    }
    for (const std::string& name : lookalikes)
        EXPECT_EQ(readFile(install + name), QByteArray("user's")) << name;
    EXPECT_EQ(modeOf(install + "/.victim.pelagon-new-5") & S_IFMT, mode_t(S_IFLNK));
    EXPECT_EQ(readFile(root + "/victim"), QByteArray("data"));
    EXPECT_TRUE(exists(install + "/.folder.pelagon-new-7"));
    EXPECT_EQ(readFile(elsewhere + "/.geo.dat.pelagon-new-9"), QByteArray("theirs"));
}

// A rename the next run cannot do (its target is now a folder with files in it)
// keeps the journal and that temporary for a later run; the rest is put in place.
TEST_F(UpdaterProgramTest, AnInterruptedUpdateThatCannotBeFinishedWaitsForARunThatCan)
{
    makeDirs(install + "/Assets/engine");
    writeFile(install + "/Assets/engine/xray", "old core", 0755);
    writeFile(install + "/Assets/geo.dat", "old geo");
    makeDirs(extracted + "/Assets/engine");
    writeFile(extracted + "/Pelagon-dev", app("new"), 0755);
    writeFile(extracted + "/Assets/engine/xray", "new core", 0755);
    writeFile(extracted + "/Assets/geo.dat", "new geo");
    ASSERT_EQ(run(args(extracted, install), FaultDouble, {"PELAGON_TEST_KILL_AT=committed:0"}).ExitCode, Killed);
    ASSERT_EQ(::unlink((install + "/Assets/geo.dat").c_str()), 0);
    makeDirs(install + "/Assets/geo.dat");
    writeFile(install + "/Assets/geo.dat/in the way", "x");
    UpdaterRun::RemoveTree(extracted);
    makeDirs(extracted);

    UpdaterRun::Result r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(log().contains("] Could not finish an interrupted update at '" + QByteArray::fromStdString(install) + "/Assets/geo.dat': "))
        << log().constData();
    EXPECT_TRUE(log().contains("] Existing app relaunched (update skipped).\n"));
    EXPECT_EQ(readFile(install + "/Assets/engine/xray"), QByteArray("new core"));
    EXPECT_EQ(launchedAs("new"), expectedUid());
    EXPECT_EQ(updateLeftovers(install).size(), 2u) << "the journal and the temporary it still names";

    UpdaterRun::RemoveTree(install + "/Assets/geo.dat");
    r = run(args(extracted, install));
    EXPECT_EQ(r.ExitCode, 0) << log().constData();
    EXPECT_EQ(readFile(install + "/Assets/geo.dat"), QByteArray("new geo"));
    EXPECT_EQ(updateLeftovers(install), std::vector<std::string>{});
}

// Only what an updater of ours can have written is taken for a journal: anything
// else in its place is removed with the temporaries, and nothing it names is moved.
TEST_F(UpdaterProgramTest, AJournalThatIsNotOursMovesNothing)
{
    const std::string elsewhere = root + "/elsewhere";
    makeDirs(elsewhere);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (install + "/linked").c_str()), 0);
    const QByteArray header = "pelagon-update-journal 1\npid 77\n";
    const QByteArray valid = header + QByteArray("count 1\nPelagon-dev\0", 20);
    writeFile(root + "/valid-journal", valid);
    struct Case
    {
        const char* name;
        QByteArray journal; // empty: a link to a valid journal elsewhere
    };
    for (const Case& c : {Case{"leaves the folder", header + QByteArray("count 1\n../outside\0", 19)},
                          Case{"absolute", header + QByteArray("count 1\n/tmp/outside\0", 21)},
                          Case{"through a linked folder", header + QByteArray("count 1\nlinked/geo.dat\0", 23)},
                          Case{"fewer entries than counted", header + QByteArray("count 2\nPelagon-dev\0", 20)},
                          Case{"another format", "pelagon-update-journal 9\npid 77\ncount 0\n"}, Case{"a link", ""}}) {
        SCOPED_TRACE(c.name);
        const std::string journal = install + "/.pelagon-update-journal";
        if (c.journal.isEmpty())
            ASSERT_EQ(::symlink((root + "/valid-journal").c_str(), journal.c_str()), 0);
        else
            writeFile(journal, c.journal);
        writeFile(install + "/.Pelagon-dev.pelagon-new-77", "planted", 0755);
        writeFile(root + "/.outside.pelagon-new-77", "planted");
        writeFile(elsewhere + "/.geo.dat.pelagon-new-77", "planted");

        EXPECT_EQ(run(args(extracted, install)).ExitCode, 0) << log().constData();
        EXPECT_EQ(readFile(install + "/Pelagon-dev"), app("old"));
        EXPECT_EQ(updateLeftovers(install), std::vector<std::string>{});
        EXPECT_FALSE(exists(root + "/outside"));
        EXPECT_FALSE(exists(elsewhere + "/geo.dat"));
        EXPECT_EQ(readFile(root + "/.outside.pelagon-new-77"), QByteArray("planted"));
        EXPECT_EQ(readFile(elsewhere + "/.geo.dat.pelagon-new-77"), QByteArray("planted"));
        EXPECT_EQ(readFile(root + "/valid-journal"), valid);
        makeDirs(extracted);
    }
}

// The program, started after a killed update, mends its install folder before it
// uses the core, and leaves the folder alone while an updater is writing it.
TEST_F(UpdaterProgramTest, AnUpdateKilledPartWayIsMendedWhenTheProgramStarts)
{
    // The program checks for updates once started: a network namespace of its own
    // (no interface up) keeps that check on this machine.
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        GTEST_SKIP() << "network namespaces (unshare -n) are not available here";
    const QByteArray program = readFile(PELAGON_BUILD_DIR "/bin/Pelagon-dev");
    ASSERT_FALSE(program.isEmpty());
    const std::string home = root + "/gui-home";
    QProcessEnvironment env = TestEnvironment::ProgramEnvironment(QString::fromStdString(home));

    struct Case
    {
        std::string killAt;
        QByteArray after;
        bool updaterWriting; // another updater holds the folder meanwhile
    };
    for (const Case& c : {Case{"staged:2", "old", false}, Case{"renamed:1", "new", false}, Case{"renamed:1", "new", true}}) {
        SCOPED_TRACE(c.killAt + (c.updaterWriting ? " while an updater writes" : ""));
        makeDirs(install + "/Assets/engine");
        writeFile(install + "/Pelagon-dev", program, 0755);
        writeFile(install + "/Assets/engine/xray", "old core", 0755);
        writeFile(install + "/Assets/geo.dat", "old geo");
        makeDirs(extracted + "/Assets/engine");
        writeFile(extracted + "/Pelagon-dev", program, 0755);
        writeFile(extracted + "/Assets/engine/xray", "new core", 0755);
        writeFile(extracted + "/Assets/geo.dat", "new geo");
        ASSERT_EQ(run(args(extracted, install), FaultDouble, {"PELAGON_TEST_KILL_AT=" + c.killAt}).ExitCode, Killed);
        const std::vector<std::string> left = updateLeftovers(install);
        ASSERT_FALSE(left.empty());

        const int folder = ::open(install.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        if (c.updaterWriting) {
            ASSERT_EQ(::flock(folder, LOCK_EX), 0);
        }
        QProcess gui;
        gui.setProcessEnvironment(env);
        gui.setProcessChannelMode(QProcess::MergedChannels);
        gui.setStandardInputFile(QProcess::nullDevice());
        gui.start(QStringLiteral("unshare"), {QStringLiteral("-n"), QString::fromStdString(install + "/Pelagon-dev")});
        ASSERT_TRUE(gui.waitForStarted(10000));
        QByteArray output;
        while (!output.contains("Main window created") && gui.state() == QProcess::Running && gui.waitForReadyRead(30000))
            output += gui.readAll();
        gui.kill();
        gui.waitForFinished(10000);
        ::close(folder);
        ASSERT_TRUE(output.contains("Main window created")) << output.constData();

        if (c.updaterWriting) {
            EXPECT_EQ(updateLeftovers(install), left);
            EXPECT_EQ(readFile(install + "/Assets/engine/xray"), QByteArray("old core"));
            UpdaterRun::RemoveTree(install);
            makeDirs(install);
            continue;
        }
        EXPECT_EQ(readFile(install + "/Assets/engine/xray"), c.after + " core") << output.constData();
        EXPECT_EQ(readFile(install + "/Assets/geo.dat"), c.after + " geo");
        EXPECT_EQ(updateLeftovers(install), std::vector<std::string>{}) << output.constData();
    }
}

} // namespace

namespace {

TEST(AppVersionSectionTest, TheRunningProgramReadsItsOwnSection)
{
    char pattern[] = "/tmp/pelagon-probe-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const UpdaterRun::Result r = UpdaterRun::Run(PELAGON_BUILD_DIR "/test-programs/version_probe", {}, {}, pattern);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, QByteArray("7.6.5.4\n"));
    UpdaterRun::RemoveTree(pattern);
}

} // namespace
