#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// A text that cannot be written into a desktop entry as it is.
class DesktopEntryError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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
    // backslash, "%" is doubled. An argument holding a control character is
    // refused (DesktopEntryError): dropping it would name another file.
    static QString QuoteExecArgument(const QString& argument);
    // The Exec value for a program and its arguments, already escaped as a
    // value; DesktopEntryError as above.
    static QString ExecValue(const QString& program, const QStringList& arguments);
    // Control characters (C0, DEL, C1 line breaks and the Unicode line and
    // paragraph separators), which no Exec argument may hold.
    static bool HasControlCharacters(const QString& text);
    // Action and group identifiers may hold only A-Z, a-z, 0-9 and "-".
    static bool IsValidIdentifier(const QString& id);
};
