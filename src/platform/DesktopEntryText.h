#pragma once

#include <QString>
#include <QStringList>

// Writing values of freedesktop.org desktop entries (.desktop files) so that no
// text, however it came in (a server name from a subscription, a path), can
// end a line, start a key or a group, or add an argument to a command.
class DesktopEntryText
{
public:
    // A string or localestring value: "\" -> "\\", line feed -> "\n", carriage
    // return -> "\r", tab -> "\t", a leading blank -> "\s"; other control
    // characters are dropped.
    static QString EscapeValue(const QString& value);
    // One argument of an Exec key, quoted: "\"", "`", "$" and "\" get a
    // backslash, "%" is doubled, control characters are dropped.
    static QString QuoteExecArgument(const QString& argument);
    // The Exec value for a program and its arguments, already escaped as a value.
    static QString ExecValue(const QString& program, const QStringList& arguments);
    // Action and group identifiers may hold only A-Z, a-z, 0-9 and "-".
    static bool IsValidIdentifier(const QString& id);
};
