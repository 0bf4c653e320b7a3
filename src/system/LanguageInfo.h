#pragma once

#include "util/NullableString.h"

#include <QString>

// One choice of the settings page's language list. The text shown for it is the
// localised text of DisplayKey when that is set, else DisplayName.
class LanguageInfo
{
public:
    LanguageInfo(QString displayName, NullableString displayKey, NullableString tag)
        : m_displayName(std::move(displayName))
        , m_displayKey(std::move(displayKey))
        , m_tag(std::move(tag))
    {}

    const QString& DisplayName() const { return m_displayName; }
    const NullableString& DisplayKey() const { return m_displayKey; }
    // The language tag, or none for "follow the system's languages".
    const NullableString& Tag() const { return m_tag; }

    bool operator==(const LanguageInfo&) const = default;

private:
    QString m_displayName;
    NullableString m_displayKey;
    NullableString m_tag;
};
