/*
 * Maps the detail pane's state to what it draws and allows: a margin, a status light and its
 * colour, and whether a link may be copied or opened. A light takes two steps, from brush role to
 * level and from level to theme colour.
 */
#include "viewmodels/views/ServerDetailViewRules.h"

#include "util/TextRules.h"

ServerDetailViewRules::Margins ServerDetailViewRules::AiSectionMargin(Visibility groupVisibility)
{
    if (groupVisibility == Visibility::Collapsed)
        return {0, 16, 0, 0};
    return {};
}

ServerDetailViewRules::LightLevel ServerDetailViewRules::lightLevel(const QString& brushRole)
{
    if (brushRole == QLatin1String("StateSuccessBrush"))
        return LightLevel::Success;
    if (brushRole == QLatin1String("StateErrorBrush"))
        return LightLevel::Error;
    return LightLevel::Neutral;
}

QString ServerDetailViewRules::lightColor(LightLevel level, bool dark)
{
    switch (level) {
    case LightLevel::Success:
        return dark ? QStringLiteral("#4ADE80") : QStringLiteral("#16A34A");
    case LightLevel::Error:
        return dark ? QStringLiteral("#F87171") : QStringLiteral("#DC2626");
    case LightLevel::Neutral:
        // Neutral leaves the switch and shares the last return with any value outside the enum.
        break;
    }
    return dark ? QStringLiteral("#6B7280") : QStringLiteral("#9CA3AF");
}

bool ServerDetailViewRules::canCopy(const QString& shareLink)
{
    return !TextRules::IsWhiteSpaceOnly(shareLink);
}

std::optional<QUrl> ServerDetailViewRules::aiLinkTarget(const QString& tag)
{
    if (TextRules::IsWhiteSpaceOnly(tag))
        return std::nullopt;
    // Strict mode makes a malformed tag invalid instead of letting QUrl repair it.
    const QUrl url(tag, QUrl::StrictMode);
    // Only web pages: a tag must never make the launcher open a local file or
    // hand an arbitrary scheme to another program.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    return url;
}
