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
    return CompositeFormat::Format(GetString(key), args);
}
