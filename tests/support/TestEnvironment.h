#pragma once

#include <QByteArray>
#include <QString>

// Every test process runs against throw-away HOME and XDG folders, so nothing a
// test does can reach the desktop or data of the machine it runs on.
namespace TestEnvironment {

// Points HOME, XDG_* and the Qt/GSettings/D-Bus variables at a fresh temporary
// tree. Called by the test main before the application object exists.
void Isolate();

// Root of the temporary tree made by Isolate().
QString Root();

// Reads a file below the suite's data folder; fails the test when it is missing.
QByteArray ReadData(const QString& relativePath);

// Compares bytes with a golden file below the suite's data folder. With
// PELAGON_UPDATE_GOLDEN=1 in the environment the golden file is rewritten instead.
// Returns an empty string on match, otherwise a description of the first difference.
QString CompareGolden(const QByteArray& actual, const QString& relativePath);

// Folder of the small programs built for the tests (fake cores and the like).
QString TestProgramsDir();

} // namespace TestEnvironment
