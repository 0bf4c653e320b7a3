#pragma once

#include "util/NullableString.h"

#include <QString>
#include <QStringList>

#include <optional>

// The rules the dialogs share, as pure functions; the QML dialogs only show
// what these decide.
class DialogBuilders
{
public:
    struct MessageDialogSpec
    {
        QString Title;
        QString Message;
        QString PrimaryText; // empty: no primary button
        QString CloseText;
        bool PrimaryIsDefault = false;
        bool Danger = false;
    };

    // Close button "Dialog_OK", no default button.
    static MessageDialogSpec Error(const QString& title, const QString& message);
    // Null texts fall back to "Dialog_OK" / "Dialog_Cancel"; a danger
    // confirmation has no default button, so Enter does not confirm it.
    static MessageDialogSpec Confirmation(const QString& title, const QString& message, const NullableString& primaryText,
                                          const NullableString& closeText, bool danger);

    // The import box's text trimmed at both ends when confirmed; nothing for an
    // empty or blank box and for Cancel. Line breaks inside are kept.
    static std::optional<QString> ImportLinkResult(bool confirmed, const QString& text);

    // The text of a JSON editing box: every CR LF and lone CR becomes LF, the
    // one line end of the text controls here.
    static QString JsonBoxText(const NullableString& json);

    // The protocol code of the selected item, when its tag is a text.
    static NullableString GetProtocolCode(const QStringList& tags, int selectedIndex);
    // The index of the first tag equal to the code ignoring ASCII case; the
    // current index when none matches.
    static int SetProtocolCode(const QStringList& tags, int currentIndex, const QString& code);

    struct RevealState
    {
        bool Shown = false;
        QString GlyphName; // the glyph the reveal button shows
        QString TooltipKey;
    };
    // The reveal button's look for a shown or hidden password.
    static RevealState SetRevealed(bool shown);
};
