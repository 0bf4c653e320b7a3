#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

// Every test process runs against throw-away HOME and XDG folders, so nothing a
// test does can reach the desktop or data of the machine it runs on.
namespace TestEnvironment {

// Points HOME, XDG_* and the Qt/GSettings/D-Bus variables at a fresh temporary
// tree. Called by the test main before the application object exists.
void Isolate();

// Root of the temporary tree made by Isolate().
QString Root();

// The environment to start the built program in, as a user would but on
// folders of its own: HOME at `home`, each XDG folder made below it (owner
// only), offscreen, with the program's information lines and no display.
QProcessEnvironment ProgramEnvironment(const QString& home);

// Reads a file below a data folder; fails the test when it is missing.
QByteArray ReadDataIn(const QString& dataDir, const QString& relativePath);

// Compares bytes with a golden file below a data folder. With
// PELAGON_UPDATE_GOLDEN=1 in the environment the golden file is rewritten instead.
// Returns an empty string on match, otherwise a description of the first difference.
QString CompareGoldenIn(const QString& dataDir, const QByteArray& actual, const QString& relativePath);

// The suite's own folders come from macros that each test program defines, so
// these wrappers are inline and read them where the test is compiled.
#ifdef PELAGON_TEST_DATA_DIR
inline QByteArray ReadData(const QString& relativePath)
{
    return ReadDataIn(QStringLiteral(PELAGON_TEST_DATA_DIR), relativePath);
}

inline QString CompareGolden(const QByteArray& actual, const QString& relativePath)
{
    return CompareGoldenIn(QStringLiteral(PELAGON_TEST_DATA_DIR), actual, relativePath);
}
#endif

#ifdef PELAGON_BUILD_DIR
// Folder of the small programs built for the tests (fake cores and the like).
inline QString TestProgramsDir()
{
    return QStringLiteral(PELAGON_BUILD_DIR "/test-programs");
}
#endif

} // namespace TestEnvironment
