#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// The one lookup of user-visible texts by resource key.
//
// The texts of both UI languages are compiled in (":/i18n/<tag>.json", flat
// objects of key and text). The language is chosen once, on the first lookup:
// the primary-language override when one is set, otherwise the first of the
// system's UI languages that is Chinese or English (Chinese of any region
// gives zh-CN), otherwise en-US. A key that the chosen language lacks takes
// the en-US text, and a key neither has looks up as the key itself.
//
// Lookups may come from any thread.
class Loc
{
public:
    static QString GetString(const QString& key);
    // The key's text used as a composite format ("{0}", "{1:F1}") filled with
    // the arguments. Throws FormatError when the text names an argument that
    // was not given; nothing is caught here.
    static QString Format(const QString& key, const QVariantList& args);

    // The language whose texts the lookups give ("zh-CN" or "en-US").
    static QString CurrentLanguage();

    // The process's primary-language override (set by LanguageHelper::ApplyOverride);
    // the empty text lets the system's languages decide.
    static void SetPrimaryLanguageOverride(const QString& tag);
    static QString PrimaryLanguageOverride();

    // The language the rule above picks for an override and a list of system UI languages.
    static QString ResolveLanguage(const QString& overrideTag, const QStringList& uiLanguages);
};
