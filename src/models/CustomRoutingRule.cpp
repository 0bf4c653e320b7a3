/*
 * Keeps a rule's match values in one of three lists and converts them to and from text. Reads and
 * writes of the values go through ChosenList, which looks at Type at that moment. Type therefore
 * has to be set before values are stored: changing it later leaves them behind in the old list.
 */
#include "models/CustomRoutingRule.h"

#include "models/CustomRuleValueParser.h"
#include "util/TextRules.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Type compares ordinally and case-sensitively; null matches nothing.
bool TypeIs(const NullableString& type, QLatin1StringView name)
{
    return type && *type == name;
}

} // namespace

std::optional<CustomRoutingRule::ValueList>& CustomRoutingRule::ChosenList()
{
    if (TypeIs(Type, QLatin1StringView("ip")))
        return Ip;
    if (TypeIs(Type, QLatin1StringView("process")))
        return Process;
    // Type "IP" ends up here because of its case, yet all three visibility methods give Collapsed
    // for it.
    return Domain;
}

const std::optional<CustomRoutingRule::ValueList>& CustomRoutingRule::ChosenList() const
{
    // The shared choice modifies nothing and its result leaves as const, so the cast is harmless.
    return const_cast<CustomRoutingRule*>(this)->ChosenList();
}

QStringList CustomRoutingRule::MatchValues() const
{
    const std::optional<ValueList>& list = ChosenList();
    QStringList values;
    if (list) {
        values.reserve(list->size());
        for (const NullableString& value : *list)
            values.append(value.value_or(QString()));
    }
    return values;
}

void CustomRoutingRule::SetMatchValues(const QStringList& values)
{
    Domain.reset();
    Ip.reset();
    Process.reset();
    ValueList copy;
    copy.reserve(values.size());
    for (const QString& value : values)
        copy.append(value);
    // Assigned even for empty input: the chosen list is then present but empty, while the other
    // two have no value.
    ChosenList() = std::move(copy);
}

QString CustomRoutingRule::Match() const
{
    return MatchValues().join(kCrLf);
}

void CustomRoutingRule::SetMatch(const NullableString& text)
{
    SetMatchValues(CustomRuleValueParser::Parse(text));
}

void CustomRoutingRule::SetLegacyMatch(const NullableString& text)
{
    // Blank text has to stop here, since SetMatchValues would clear lists already filled from the
    // other keys.
    if (TextRules::IsNullOrWhiteSpace(text))
        return;
    SetMatchValues(CustomRuleValueParser::Parse(text));
}

QString CustomRoutingRule::MatchSummary() const
{
    return MatchValues().join(QStringLiteral(" \u00B7 "));
}

QString CustomRoutingRule::MatchDetails() const
{
    return Match();
}

Visibility CustomRoutingRule::DomainVisibility() const
{
    return TypeIs(Type, QLatin1StringView("domain")) ? Visibility::Visible : Visibility::Collapsed;
}

Visibility CustomRoutingRule::IpVisibility() const
{
    return TypeIs(Type, QLatin1StringView("ip")) ? Visibility::Visible : Visibility::Collapsed;
}

Visibility CustomRoutingRule::ProcessVisibility() const
{
    return TypeIs(Type, QLatin1StringView("process")) ? Visibility::Visible : Visibility::Collapsed;
}
