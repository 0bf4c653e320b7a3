/*
 * Resolves text keys to localised strings held in JSON tables among the program's Qt resources.
 * The first lookup picks the language, from the override or else from the system's list, and loads
 * its table with English as a fallback. That choice then holds for the whole process, so an
 * override has to be set before any text or the current language is asked for. The override is
 * guarded by a mutex; the loaded tables are not modified after construction and need none.
 */
#include "system/Loc.h"

#include "system/LanguageHelper.h"
#include "util/CompositeFormat.h"
#include "util/JsonParser.h"
#include "util/TextRules.h"

#include <QFile>
#include <QHash>
#include <QLocale>

#include <mutex>

namespace {

const QString EnglishTag = QStringLiteral("en-US");
const QString ChineseTag = QStringLiteral("zh-CN");

// A local static is built on first use, so the override can be set even while other static objects
// are still being initialised. The same goes for overrideTag().
std::mutex& overrideMutex()
{
    static std::mutex m;
    return m;
}

QString& overrideTag()
{
    static QString tag;
    return tag;
}

// A missing file or malformed JSON gives an empty table, which sends lookups on to the fallback or
// the key. Values that are not strings are left out.
QHash<QString, QString> loadTable(const QString& language)
{
    QHash<QString, QString> table;
    QFile file(QStringLiteral(":/i18n/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const JsonParseResult parsed = JsonParser::parse(QByteArrayView(file.readAll()));
    if (!parsed.ok())
        return table;
    const JsonObject& object = parsed.value->toObject();
    table.reserve(object.size());
    for (qsizetype i = 0; i < object.size(); ++i) {
        if (const QString* text = object.valueAt(i).stringPtr())
            table.insert(object.keyAt(i), *text);
    }
    return table;
}

// The resource loader: made once, on first use, for the language chosen then.
struct ResourceLoader
{
    QString language;
    QHash<QString, QString> texts;
    QHash<QString, QString> fallback; // en-US, when another language is chosen

    // Members are initialised in declaration order: language has to stay ahead of texts, whose
    // table is loaded by that name.
    ResourceLoader()
        : language(Loc::ResolveLanguage(Loc::PrimaryLanguageOverride(), QLocale::system().uiLanguages()))
        , texts(loadTable(language))
    {
        // With English chosen, texts already is the English table and the fallback stays empty.
        if (language != EnglishTag)
            fallback = loadTable(EnglishTag);
    }

    static const ResourceLoader& instance()
    {
        static const ResourceLoader loader;
        return loader;
    }
};

} // namespace

QString Loc::GetString(const QString& key)
{
    const ResourceLoader& loader = ResourceLoader::instance();
    auto it = loader.texts.constFind(key);
    if (it != loader.texts.constEnd())
        return *it;
    it = loader.fallback.constFind(key);
    if (it != loader.fallback.constEnd())
        return *it;
    // Returning the key keeps a missing text visible and traceable.
    return key;
}

QString Loc::Format(const QString& key, const QVariantList& args)
{
    return CompositeFormat::Format(GetString(key), args);
}

QString Loc::CurrentLanguage()
{
    return ResourceLoader::instance().language;
}

void Loc::SetPrimaryLanguageOverride(const QString& tag)
{
    std::lock_guard lock(overrideMutex());
    overrideTag() = tag;
}

// Returns a copy made under the lock, so the caller holds no reference to the shared string.
QString Loc::PrimaryLanguageOverride()
{
    std::lock_guard lock(overrideMutex());
    return overrideTag();
}

// The order of uiLanguages decides: "fr-FR", "zh_TW", "en-US" gives zh-CN, since French is passed
// over and the Chinese entry comes before the English one. Both "-" and "_" are accepted as
// separators, and a list without Chinese or English gives en-US.
QString Loc::ResolveLanguage(const QString& overrideTag, const QStringList& uiLanguages)
{
    // An empty or unknown override normalises to null and leaves the decision to the system's
    // languages.
    if (const NullableString tag = LanguageHelper::Normalize(overrideTag))
        return *tag;
    for (const QString& language : uiLanguages) {
        if (TextRules::EqualsIgnoreCase(language, u"zh") || TextRules::StartsWithIgnoreCase(language, u"zh-")
            || TextRules::StartsWithIgnoreCase(language, u"zh_"))
            return ChineseTag;
        if (TextRules::EqualsIgnoreCase(language, u"en") || TextRules::StartsWithIgnoreCase(language, u"en-")
            || TextRules::StartsWithIgnoreCase(language, u"en_"))
            return EnglishTag;
    }
    return EnglishTag;
}
