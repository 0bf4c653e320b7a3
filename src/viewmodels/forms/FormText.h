#pragma once

#include <QString>
#include <QVariantList>

// A user-visible text as a resource key and its arguments, so the forms decide
// what is said and the views look it up in the current language.
struct FormText
{
    QString Key;
    QVariantList Args;

    bool IsEmpty() const { return Key.isEmpty(); }
    // The localised text; the empty text for no key.
    QString Text() const;

    bool operator==(const FormText&) const = default;
};
