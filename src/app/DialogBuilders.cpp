/*
 * Holds the decisions behind the dialogs as functions without state: which texts and default
 * button a message shows, what a confirmed text box yields, and how a protocol code maps to a list
 * index and back. Null and empty strings are kept apart throughout, because a null text or tag
 * means "not given".
 */
#include "app/DialogBuilders.h"

#include "system/Loc.h"
#include "util/TextRules.h"

DialogBuilders::MessageDialogSpec DialogBuilders::Error(const QString& title, const QString& message)
{
    MessageDialogSpec spec;
    spec.Title = title;
    spec.Message = message;
    spec.CloseText = Loc::GetString(QStringLiteral("Dialog_OK"));
    return spec;
}

DialogBuilders::MessageDialogSpec DialogBuilders::Confirmation(const QString& title, const QString& message,
                                                               const NullableString& primaryText, const NullableString& closeText,
                                                               bool danger)
{
    MessageDialogSpec spec;
    spec.Title = title;
    spec.Message = message;
    // Only null takes the fallback. An empty text is kept, and so leaves the dialog without a
    // primary button.
    spec.PrimaryText = primaryText ? *primaryText : Loc::GetString(QStringLiteral("Dialog_OK"));
    spec.CloseText = closeText ? *closeText : Loc::GetString(QStringLiteral("Dialog_Cancel"));
    spec.PrimaryIsDefault = !danger;
    spec.Danger = danger;
    return spec;
}

std::optional<QString> DialogBuilders::ImportLinkResult(bool confirmed, const QString& text)
{
    if (!confirmed)
        return std::nullopt;
    QString trimmed = TextRules::Trim(text);
    // Tested after trimming, so a confirmed box holding only blanks counts as a cancel.
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString DialogBuilders::JsonBoxText(const NullableString& json)
{
    QString text = json.value_or(QString());
    // CR LF must go first: "a\r\nb" becomes "a\nb". With the lone CR replaced first it would
    // become "a\n\nb", an extra blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

NullableString DialogBuilders::GetProtocolCode(const QStringList& tags, int selectedIndex)
{
    // An index of -1, for no selection, gives null; an empty but non-null tag is still returned as
    // a code.
    if (selectedIndex < 0 || selectedIndex >= tags.size() || tags.at(selectedIndex).isNull())
        return std::nullopt;
    return tags.at(selectedIndex);
}

int DialogBuilders::SetProtocolCode(const QStringList& tags, int currentIndex, const QString& code)
{
    for (int i = 0; i < tags.size(); ++i) {
        // Null tags are skipped, so an empty code cannot select an item that has no code.
        if (!tags.at(i).isNull() && TextRules::EqualsIgnoreCase(tags.at(i), code))
            return i;
    }
    return currentIndex;
}

DialogBuilders::RevealState DialogBuilders::SetRevealed(bool shown)
{
    if (shown)
        return {true, QStringLiteral("hide"), QStringLiteral("EditServer_HidePassword")};
    return {false, QStringLiteral("show"), QStringLiteral("EditServer_ShowPassword")};
}
