/*
 * Gives tests readable failure output and access to data files, with CompareGolden checking
 * produced bytes against a stored file or rewriting that file on request.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <optional>

// Readable values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
// Elements are not quoted, so one that contains a comma looks like two in the message.
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    *os << '[' << l.join(QStringLiteral(", ")).toStdString() << ']';
}

// Test data of this suite, found through the suite's own data folder.
namespace ModelsTestData {

// The folder macro must expand to a string literal, because it is joined with "/" at compile time.
inline QString PathOf(const QString& name)
{
    return QStringLiteral(PELAGON_TEST_DATA_DIR "/") + name;
}

inline QByteArray Read(const QString& name)
{
    QFile f(PathOf(name));
    // A file that cannot be opened fails the running test without stopping it, and the caller gets
    // empty bytes.
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing test data " << name.toStdString();
        return {};
    }
    return f.readAll();
}

// Empty on a match, else where the bytes first differ. PELAGON_UPDATE_GOLDEN=1 rewrites.
inline QString CompareGolden(const QByteArray& actual, const QString& name)
{
    // An unset variable reads as 0. In rewrite mode nothing is compared, so a successful open
    // counts as a match.
    if (qEnvironmentVariableIntValue("PELAGON_UPDATE_GOLDEN") == 1) {
        QFile f(PathOf(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write ") + name;
        f.write(actual);
        return {};
    }
    const QByteArray expected = Read(name);
    if (expected == actual)
        return {};
    // When one side is a prefix of the other, the loop stops at the shorter length: "abc" against
    // "abcd" differs at byte 3.
    qsizetype i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i])
        ++i;
    // The excerpts start up to 20 bytes before the difference and span at most 60: a difference at
    // byte 50 shows from byte 30, one at byte 5 from the start. Both go into a single arg call, so
    // a "%4" inside the expected text is not taken for a placeholder.
    return QStringLiteral("%1 differs at byte %2: expected \"%3\", got \"%4\"")
        .arg(name)
        .arg(i)
        .arg(QString::fromUtf8(expected.mid(qMax<qsizetype>(0, i - 20), 60)),
             QString::fromUtf8(actual.mid(qMax<qsizetype>(0, i - 20), 60)));
}

} // namespace ModelsTestData
