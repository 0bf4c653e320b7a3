#pragma once

#include "system/ChangelogFeed.h"
#include "util/NullableString.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include <optional>

// Picks the release notes of one version in the caller's language.
class ChangelogSelector
{
public:
    // The lines of the first entry whose version equals the wanted one (after
    // normalising), in Chinese when the language starts with "zh" (any letter case),
    // else in English; the other language's lines when the chosen ones are all blank.
    static QStringList SelectForVersion(const ChangelogFeed* feed, const QVersionNumber& version, const NullableString& language);
    // The non-blank lines, trimmed, in order.
    static QStringList Clean(const std::optional<QList<NullableString>>& lines);
};
