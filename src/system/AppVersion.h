#pragma once

#include "util/NullableString.h"

#include <QString>
#include <QStringView>
#include <QVersionNumber>

#include <optional>

// The program's own version and the rules for comparing versions.
//
// The build of Pelagon-dev writes its version, four numbers such as "2.0.0.0",
// into the ELF section named SectionName; Current() reads it from the running
// program and ReadFileVersion() from any other file, by reading the section
// headers only (a downloaded program is never run to learn its version).
class AppVersion
{
public:
    static constexpr const char* SectionName = "pelagon_version";
    // The section holds the text zero-padded to this size, so a build can carry
    // any version without moving the rest of the file.
    static constexpr int SectionSize = 32;

    // 0.0.0.0 when the program carries no version (a development build or a test).
    static QVersionNumber Current();
    // Major, minor and build are 0; the revision is not looked at.
    static bool IsDevBuild();

    // The four components, an absent build or revision counted as 0.
    static QVersionNumber Normalize(const QVersionNumber& version);
    // -1, 0 or 1 after normalising both.
    static int CompareNormalized(const QVersionNumber& a, const QVersionNumber& b);
    // Two to four non-negative decimal components within the int32 range, separated
    // by "."; nothing else (no blanks, signs or suffixes). Keeps the components as written.
    static std::optional<QVersionNumber> TryParse(QStringView text);
    // All four components ("2.1.0.0").
    static QString ToFourPartString(const QVersionNumber& version);

    // The version text in the ELF section of the file at path; none when the file is not
    // a readable ELF file or has no such section. Never runs the file.
    static NullableString ReadFileVersion(const QString& path);

    // Tests run without the section: they set the version the program reports (none
    // restores the one built in).
    static void SetCurrentForTesting(std::optional<QVersionNumber> version);
};
