#pragma once

#include "models/Visibility.h"

#include <QString>
#include <QUrl>

#include <optional>

// Binding rules of the detail pane.
class ServerDetailViewRules
{
public:
    struct Margins
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        bool operator==(const Margins&) const = default;
    };

    // The AI section keeps its distance from the cards above it when the group
    // row between them is collapsed.
    static Margins AiSectionMargin(Visibility groupVisibility);

    enum class LightLevel
    {
        Neutral,
        Success,
        Error
    };
    // The light a status brush role of the view model stands for; unknown roles
    // are neutral.
    static LightLevel lightLevel(const QString& brushRole);
    static QString lightColor(LightLevel level, bool dark);

    // The copy button copies only a share link that is not blank.
    static bool canCopy(const QString& shareLink);

    // The page an AI link button opens: its tag when that is an absolute
    // address of the web, else none.
    static std::optional<QUrl> aiLinkTarget(const QString& tag);
};
