#pragma once

#include "models/Visibility.h"
#include "util/NullableString.h"

#include <QString>
#include <QStringList>

#include <optional>

// One user routing rule: what it matches (domains, addresses or programs), the values,
// and the outbound that matching traffic takes. A plain value record: copies are deep.
class CustomRoutingRule
{
public:
    CustomRoutingRule() = default;

    // Stored members, in the order of their keys ("Type", "domain", "ip", "process",
    // "OutboundTag", "IsEnabled").
    // A list element may be null (read from a stored file); it stays null when written.
    using ValueList = QList<NullableString>;

    NullableString Type = QStringLiteral("domain");
    std::optional<ValueList> Domain;
    std::optional<ValueList> Ip;
    std::optional<ValueList> Process;
    NullableString OutboundTag = QStringLiteral("proxy");
    bool IsEnabled = true;

    // The values of the list that Type chooses: exactly "ip" chooses Ip, exactly
    // "process" chooses Process, anything else (null included) Domain. A null chosen
    // list gives an empty list; a null element gives an empty text.
    QStringList MatchValues() const;
    // Clears all three lists and stores a copy of the values in the chosen one.
    void SetMatchValues(const QStringList& values);

    // The chosen values joined with CR LF.
    QString Match() const;
    // Parses the text (CustomRuleValueParser) and stores it with SetMatchValues, even
    // when blank.
    void SetMatch(const NullableString& text);

    // Carrier of the older stored key "Match": reads as null so it is never written;
    // a non-blank text is parsed and stored with SetMatchValues.
    NullableString LegacyMatch() const { return std::nullopt; }
    void SetLegacyMatch(const NullableString& text);

    // Empty, the single value, or the values joined with " · ".
    QString MatchSummary() const;
    // Same text as Match().
    QString MatchDetails() const;

    Visibility DomainVisibility() const;
    Visibility IpVisibility() const;
    Visibility ProcessVisibility() const;

    CustomRoutingRule Clone() const { return *this; }

    bool operator==(const CustomRoutingRule& other) const = default;

private:
    std::optional<ValueList>& ChosenList();
    const std::optional<ValueList>& ChosenList() const;
};
