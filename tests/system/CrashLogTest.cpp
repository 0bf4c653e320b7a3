/*
 * Checks the text of log lines and the handling of the log file. The format tests call pure
 * functions with fixed times, process ids and errors, so they compare exact strings. The fixture
 * tests append to a real log in a temporary folder and cover creation, rotation, a path that
 * cannot be written and several threads at once. Each line on disk ends in \r\n, which the checks
 * on file content rely on.
 */
#include "system/CrashLog.h"
#include "storage/AppPaths.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

class CrashLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        // Neither folder level exists, so the first append has to create both.
        AppPaths::SetDataDirectoryForTesting(m_root.filePath(QStringLiteral("missing/Pelagon")));
    }
    void TearDown() override { AppPaths::SetDataDirectoryForTesting(QString()); }

    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Returns void because ASSERT_TRUE needs it; a failed open ends only this helper, not the
    // calling test.
    static void WriteSize(const QString& path, qint64 size, char fill)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(size, fill));
    }

    QTemporaryDir m_root;
};

TEST(CrashLogFormat, LinePrefixHasLocalTimeOffsetAndProcessId)
{
    const QDate date(2024, 3, 5);
    const struct
    {
        // The sign belongs to the whole offset and the digits come from its magnitude: -12600
        // seconds is 3 hours 30 minutes and prints as -03:30.
        int offsetSeconds;
        const char* expected;
    } cases[] = {
        {8 * 3600, "2024-03-05 07:08:09.045 +08:00 [pid 321] hello\r\n"},
        {-(3 * 3600 + 30 * 60), "2024-03-05 07:08:09.045 -03:30 [pid 321] hello\r\n"},
        {0, "2024-03-05 07:08:09.045 +00:00 [pid 321] hello\r\n"},
    };
    for (const auto& c : cases) {
        const QDateTime time(date, QTime(7, 8, 9, 45), QTimeZone(c.offsetSeconds));
        EXPECT_EQ(CrashLog::FormatLine(time, 321, QStringLiteral("hello")), QString::fromLatin1(c.expected));
    }
}

TEST(CrashLogFormat, TheTimeIsWrittenWithoutQtsDateFormatting)
{
    // Lines written from exit handlers cannot use Qt's calendar: the stamp is
    // worked out by hand and must agree with it, across leap days, year ends
    // and offsets that move the date.
    const QLocale c = QLocale::c();
    for (const int offset : {0, 8 * 3600, -(3 * 3600 + 30 * 60), 14 * 3600, -12 * 3600}) {
        const QTimeZone zone(offset);
        // The starting points sit on awkward dates. The epoch at -03:30 is 1969-12-31 20:30, so
        // local time goes negative and division has to round down. 2100 is no leap year, and its
        // March 1 03:04 at -12:00 falls on February 28.
        for (const QDateTime& utc :
             {QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(2000, 2, 29), QTime(23, 59, 59, 999), Qt::UTC),
              QDateTime(QDate(2024, 12, 31), QTime(20, 30, 0, 5), Qt::UTC), QDateTime(QDate(2100, 3, 1), QTime(3, 4, 5, 600), Qt::UTC)}) {
            for (qint64 step = 0; step < 400; ++step) {
                // Steps of 7 hours visit every hour of the day within 24 steps, and 400 of them
                // cover about 116 days. The extra 37 ms varies the milliseconds.
                const qint64 ms = utc.toMSecsSinceEpoch() + step * 7 * 3600 * 1000 + step * 37;
                const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, zone);
                const QString expected = c.toString(local, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char(' ')
                    + (offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                    + QStringLiteral("%1:%2")
                          .arg(qAbs(offset) / 3600, 2, 10, QLatin1Char('0'))
                          .arg(qAbs(offset) % 3600 / 60, 2, 10, QLatin1Char('0'))
                    + QStringLiteral(" [pid 7] x\r\n");
                // Stops at the first mismatch, since one arithmetic error could otherwise report
                // thousands of the 8000 combinations.
                ASSERT_EQ(CrashLog::FormatLine(ms, offset, 7, QStringLiteral("x")), expected) << ms << " " << offset;
            }
        }
    }
}

TEST(CrashLogFormat, StartLine)
{
    EXPECT_EQ(CrashLog::StartMessage(QStringLiteral("2.0.0.0"), false, {}), QStringLiteral("START v2.0.0.0 admin=False args=[]"));
    EXPECT_EQ(CrashLog::StartMessage(QStringLiteral("2.0.0.0"), true, {QStringLiteral("--tun"), QStringLiteral("--startup-minimized")}),
              QStringLiteral("START v2.0.0.0 admin=True args=[--tun --startup-minimized]"));
    // A failed elevation check leaves the value out.
    EXPECT_EQ(CrashLog::StartMessage(QStringLiteral("1.0.0.0"), std::nullopt, {}), QStringLiteral("START v1.0.0.0 admin= args=[]"));
}

TEST(CrashLogFormat, CrashEntries)
{
    EXPECT_EQ(CrashLog::CrashMessage(QStringLiteral("UI"), nullptr, std::nullopt, std::nullopt), QStringLiteral("CRASH UI"));
    // A missing source leaves the space after CRASH in place, and an empty message adds no message
    // line.
    EXPECT_EQ(CrashLog::CrashMessage(std::nullopt, nullptr, QString(), std::nullopt), QStringLiteral("CRASH "));
    EXPECT_EQ(CrashLog::CrashMessage(QStringLiteral("Task"), nullptr, QStringLiteral("boom"), true),
              QStringLiteral("CRASH Task terminating=True\r\n  message: boom"));

    // As an unsigned 32-bit value, -2147467259 is 0x80004005, the form expected in the hresult
    // line.
    const auto error = std::make_exception_ptr(std::system_error(std::error_code(-2147467259, std::generic_category()), "unspecified"));
    const QString text = CrashLog::CrashMessage(QStringLiteral("App"), error, std::nullopt, false);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Guards the three indexed reads below.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("CRASH App terminating=False"));
    EXPECT_EQ(lines[1], QStringLiteral("  hresult: 0x80004005"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("std::system_error: unspecified"))) << lines[2].toStdString();

    // Errors without a code of their own, with the errors nested inside them.
    std::exception_ptr nested;
    try {
        try {
            throw std::runtime_error("inner");
        } catch (...) {
            // Has to be called inside the catch block, because it attaches the exception being
            // handled. The object thrown has a type derived from std::logic_error, so the checks
            // below look for its message and not its type name.
            std::throw_with_nested(std::logic_error("outer"));
        }
    } catch (...) {
        nested = std::current_exception();
    }
    const QString nestedText = CrashLog::CrashMessage(QStringLiteral("Hook"), nested, std::nullopt, std::nullopt);
    // An error that carries no code is written with this same general value.
    EXPECT_TRUE(nestedText.contains(QStringLiteral("  hresult: 0x80004005\r\n"))) << nestedText.toStdString();
    EXPECT_TRUE(nestedText.contains(QStringLiteral("outer"))) << nestedText.toStdString();
    EXPECT_TRUE(nestedText.contains(QStringLiteral(" ---> std::runtime_error: inner"))) << nestedText.toStdString();
}

TEST_F(CrashLogTest, FirstAppendCreatesTheFolderAndTheLog)
{
    CrashLog::Exit(QStringLiteral("window closed"));
    // Line breaks inside a message are kept, so one entry can span several lines and only its
    // first has the prefix.
    CrashLog::Crash(QStringLiteral("Dispatcher"), nullptr, QStringLiteral("line one\r\nline two"), std::nullopt);
    const QString text = QString::fromUtf8(Read(AppPaths::LifecycleLogFile()));
    static const QRegularExpression first(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} [+-]\\d{2}:\\d{2} \\[pid (\\d+)\\] EXIT window closed\r\n"));
    const QRegularExpressionMatch match = first.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_EQ(match.captured(1).toLongLong(), static_cast<qint64>(::getpid()));
    EXPECT_TRUE(text.endsWith(QStringLiteral("] CRASH Dispatcher\r\n  message: line one\r\nline two\r\n"))) << text.toStdString();
    // Masks the folder's permissions to the group and other read bits, and expects neither to be
    // set.
    EXPECT_EQ(QFileInfo(AppPaths::DataDirectory()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

// The size is checked before writing: a log exactly at the limit still takes the line and grows
// past it, and the next append moves it over the old log and starts a new one.
TEST_F(CrashLogTest, RotatesOnlyAboveTheLimitAndReplacesTheOldLog)
{
    // WriteSize does not create folders, so the data folder has to exist first.
    AppPaths::CreatePrivateDirectory(AppPaths::DataDirectory());
    const QString log = AppPaths::LifecycleLogFile();
    const QString old = AppPaths::LifecycleOldLogFile();
    WriteSize(old, 10, 'o');
    WriteSize(log, CrashLog::RotateAboveBytes, 'x');

    CrashLog::Append(QStringLiteral("one")); // exactly at the limit: stays
    EXPECT_GT(QFileInfo(log).size(), CrashLog::RotateAboveBytes);
    EXPECT_EQ(Read(old), QByteArray(10, 'o'));
    const qint64 grown = QFileInfo(log).size();

    CrashLog::Append(QStringLiteral("two")); // now above: moved first
    EXPECT_EQ(QFileInfo(old).size(), grown);
    EXPECT_TRUE(Read(old).endsWith("] one\r\n"));
    const QByteArray fresh = Read(log);
    EXPECT_TRUE(fresh.endsWith("] two\r\n"));
    // The new log holds one line, so "two" was written after the move and nothing was carried
    // over.
    EXPECT_EQ(fresh.count('\n'), 1);
}

TEST_F(CrashLogTest, AnUnwritableLogLosesTheLineQuietly)
{
    // A folder where the log file should be: no open can succeed, even for root.
    ASSERT_TRUE(QDir().mkpath(AppPaths::LifecycleLogFile()));
    CrashLog::Append(QStringLiteral("lost"));
    CrashLog::Start();
    EXPECT_TRUE(QFileInfo(AppPaths::LifecycleLogFile()).isDir());
    // The folder in the log's place was not rotated away either.
    EXPECT_FALSE(QFile::exists(AppPaths::LifecycleOldLogFile()));
}

TEST_F(CrashLogTest, ConcurrentAppendsWriteWholeLines)
{
    const QString payload(200, QLatin1Char('z'));
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while earlier threads still run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                CrashLog::Append(QStringLiteral("T%1 ").arg(t) + payload);
        });
    for (auto& t : threads)
        t.join();
    const QList<QByteArray> lines = Read(AppPaths::LifecycleLogFile()).split('\n');
    // Four threads with 100 lines each give 400, plus the empty part after the final newline.
    ASSERT_EQ(lines.size(), 401); // the last split part is empty
    // The 30 characters are the date (10), time (12) and offset (6) with two spaces between them.
    // Exactly 200 z and the closing \r mean that no other thread's text was mixed into the line.
    static const QRegularExpression whole(QStringLiteral("^.{30} \\[pid \\d+\\] T[0-3] z{200}\r$"));
    for (int i = 0; i < 400; ++i)
        EXPECT_TRUE(whole.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].constData();
}

} // namespace
