/*
 * Walks the feed in order and returns the notes of the first entry that parses and equals the
 * wanted version. Both languages pass through Clean, so a list of blank lines counts as empty and
 * brings in the other language.
 */
#include "system/ChangelogSelector.h"

#include "system/AppVersion.h"
#include "util/TextRules.h"

QStringList ChangelogSelector::SelectForVersion(const ChangelogFeed* feed, const QVersionNumber& version, const NullableString& language)
{
    const bool chinese = language && language->size() >= 2 && (language->at(0) == u'z' || language->at(0) == u'Z')
        && (language->at(1) == u'h' || language->at(1) == u'H');
    if (!feed || !feed->Versions)
        return {};
    for (const auto& entry : *feed->Versions) {
        if (!entry || !entry->Version)
            continue;
        const std::optional<QVersionNumber> v = AppVersion::TryParse(*entry->Version);
        if (!v || AppVersion::CompareNormalized(*v, version) != 0)
            continue;
        QStringList lines = Clean(chinese ? entry->Zh : entry->En);
        if (lines.isEmpty())
            lines = Clean(chinese ? entry->En : entry->Zh);
        // The first match ends the search even when both languages came out empty, so a later
        // entry with the same version is not consulted.
        return lines;
    }
    return {};
}

QStringList ChangelogSelector::Clean(const std::optional<QList<NullableString>>& lines)
{
    QStringList out;
    if (!lines)
        return out;
    for (const NullableString& line : *lines) {
        if (!line)
            continue;
        const QString trimmed = TextRules::Trim(*line);
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}
