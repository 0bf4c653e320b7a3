#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Finds a named section of an ELF file (64- or 32-bit, little-endian) by reading its
// header, its section headers and its section-name table, each within fixed bounds.
class AppVersionElf
{
public:
    struct Section
    {
        quint64 Offset = 0; // in the file
        quint64 Size = 0;
    };

    // None when the file cannot be read, is not such an ELF file, or lacks the section.
    // A section without bytes in the file (NOBITS) counts as missing.
    static std::optional<Section> FindSection(const QString& path, const QByteArray& name, QString* error = nullptr);
    // The section's first bytes up to maxBytes; none as for FindSection.
    static std::optional<QByteArray> ReadSection(const QString& path, const QByteArray& name, qint64 maxBytes);
};
