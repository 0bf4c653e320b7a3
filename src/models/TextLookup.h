#pragma once

#include <QString>
#include <QVariantList>

#include <functional>

// User-visible texts of the records (latency, subscription status) are looked up by
// resource key. The lookup lives in the system layer, above this one, so it is
// injected: at start-up the system layer sets Lookup to its Loc::GetString. Until
// then (and in tests that set nothing) a key looks up as itself.
class TextLookup
{
public:
    static std::function<QString(const QString& key)> Lookup;

    static QString GetString(const QString& key);
    // The looked-up text with "{0}"-style placeholders filled in.
    static QString Format(const QString& key, const QVariantList& args);
};
