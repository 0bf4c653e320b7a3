#pragma once

#include <QString>
#include <QStringView>
#include <QVariantList>

#include <stdexcept>

// Raised when a composite format text is malformed or names an argument that
// was not given. Callers that show texts decide whether to catch it.
class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Composite formatting of texts: "{0}", "{1,-8}", "{2:F1}", "{{" and "}}".
// Numbers take the standard specifiers D, F, N, P, X and G/R (and simple
// custom patterns such as "0.00" or "000"); other values are written as text
// and their specifier is ignored. Culture-invariant: '.' and ','.
class CompositeFormat
{
public:
    static QString Format(QStringView pattern, const QVariantList& args);

    template <typename... Args>
    static QString FormatArgs(QStringView pattern, const Args&... args)
    {
        return Format(pattern, QVariantList{QVariant::fromValue(args)...});
    }

    // One value formatted with one specifier, as a placeholder would.
    static QString FormatValue(const QVariant& value, QStringView specifier);
};
