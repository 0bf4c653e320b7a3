#include "models/TextLookup.h"

#include "util/CompositeFormat.h"

std::function<QString(const QString& key)> TextLookup::Lookup;

QString TextLookup::GetString(const QString& key)
{
    if (Lookup)
        return Lookup(key);
    return key;
}

QString TextLookup::Format(const QString& key, const QVariantList& args)
{
    const QString text = GetString(key);
    try {
        return CompositeFormat::Format(text, args);
    } catch (const FormatError&) {
        // A malformed translation must not take down the getter that shows it.
        return text;
    }
}
