/*
 * Checks that AtomicFile replaces a file completely or not at all. The parameterised cases compare
 * the exact bytes, the file mode and the folder's content after a successful write; two tests
 * force a failure and look for remains; the last one kills a separate writer process again and
 * again and inspects the target after each kill. The temporary files the writer uses end in .tmp,
 * which is what the leftover search relies on.
 */
#include "storage/AtomicFile.h"
#include "storage/IoError.h"

#include "support/TestEnvironment.h"

#include "StorageTestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

// Hidden files are included, since a temporary name may start with a dot and a default listing
// would miss it.
QStringList leftovers(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden);
}

struct WriteCase
{
    const char* name;
    bool targetExists;
    QString text;
    QByteArray expected;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.name;
}

class AtomicFileWrite : public ::testing::TestWithParam<WriteCase>
{};

TEST_P(AtomicFileWrite, StoresExactUtf8WithoutTemporaryFiles)
{
    const WriteCase& c = GetParam();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("settings.json"));
    if (c.targetExists) {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Being longer matters: writing "new" over it in place would leave the old tail behind.
        f.write("old content that is longer than the new one");
    }
    StorageTest::Await(AtomicFile::WriteAllTextAsync(target, c.text));

    EXPECT_EQ(StorageTest::ReadBytes(target), c.expected);
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    // Catches a stray visible file of any name, not only one ending in .tmp.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // For the cases with an existing target, that file was made with default permissions, so the
    // stored one must get 0600 of its own and not take over the old mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "stored files may hold credentials";
}

// The cases cover line endings that must stay CRLF, a replacement shorter than the old text, an
// empty text that must leave zero bytes, and characters of several bytes in UTF-8. The lambda
// turns each name into part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicFileWrite,
    ::testing::Values(WriteCase{"new", false, QStringLiteral("{\r\n  \"a\": 1\r\n}"), QByteArray("{\r\n  \"a\": 1\r\n}")},
                      WriteCase{"replace", true, QStringLiteral("new"), QByteArray("new")},
                      WriteCase{"empty", true, QString(), QByteArray()},
                      WriteCase{"nonAscii", false, QString::fromUtf8("Сервер 东京 Café"), QByteArray("Сервер 东京 Café")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicFile, MissingFolderFailsAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("missing/settings.json"));
    try {
        StorageTest::Await(AtomicFile::WriteAllTextAsync(target, QStringLiteral("x")));
        FAIL() << "the write should fail";
    } catch (const IoError& e) {
        EXPECT_EQ(e.kind(), IoError::Kind::DirectoryNotFound);
    }
    // The writer must report the missing folder, not create it.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(AtomicFile, FailedReplaceRemovesTemporaryFileAndKeepsTarget)
{
    // A folder in the target's place cannot be replaced by a file.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("servers.json"));
    ASSERT_TRUE(QDir().mkdir(target));
    // The containing folder is usable, so the obstacle is the target itself, and any temporary
    // file made on the way has to be removed again.
    EXPECT_THROW(StorageTest::Await(AtomicFile::WriteAllTextAsync(target, QStringLiteral("[]"))), IoError);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

// Kills a writer in the middle of its work many times: the target must always
// hold one complete generation, never a mix or a truncated file.
TEST(AtomicFile, KilledWriterNeverLeavesHalfWrittenTarget)
{
    // The suite knows its build folder; the shared helper is compiled without it.
    const QString program = QStringLiteral(PELAGON_BUILD_DIR "/test-programs/atomic_writer");
    ASSERT_TRUE(QFileInfo::exists(program)) << program.toStdString();
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("servers.json"));
    const qsizetype size = 2 * 1024 * 1024;
    // A full first generation has to exist, because a writer killed before its first replacement
    // leaves this one in place.
    AtomicFile::WriteAllBytes(target, QByteArray(size, 'A'));

    auto* random = QRandomGenerator::global();
    // The target is not reset between rounds, so each writer starts from whatever the previous one
    // left.
    for (int i = 0; i < 50; ++i) {
        QProcess writer;
        writer.start(program, {target, QString::number(size)});
        ASSERT_TRUE(writer.waitForStarted());
        if (i % 2 == 0)
            writer.waitForReadyRead(5000); // half of the kills fall after at least one write
        // Microseconds: the kill comes at a random moment within the next 40 ms.
        QThread::usleep(random->bounded(0, 40000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        // Waits until the process is really gone, so that nothing can still change the target
        // while it is read.
        writer.waitForFinished();

        const QByteArray content = StorageTest::ReadBytes(target);
        ASSERT_EQ(content.size(), size) << "iteration " << i;
        // A generation is a single letter repeated, so the first byte names it and every other
        // byte must match. A file of B's with a tail of C's would have the right size but too low
        // a count.
        const char first = content.at(0);
        ASSERT_TRUE(first >= 'A' && first <= 'Z');
        ASSERT_EQ(content.count(first), size) << "iteration " << i << ": mixed content";
    }
}

} // namespace
