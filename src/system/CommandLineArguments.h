#pragma once

#include "util/NullableString.h"

#include <QStringList>

// Splits a command-line text into arguments by the Windows rules (those of
// CommandLineToArgvW), which is how a redirected activation's command line is written.
class CommandLineArguments
{
public:
    // Null, empty or blank text gives no arguments. Otherwise:
    // - the first token is the program path: inside quotes up to the next quote,
    //   else up to the first white space, with no escapes at all (a text that begins
    //   with white space has an empty first argument);
    // - the other arguments are separated by blanks and tabs outside quotes;
    //   2n backslashes before a quote give n backslashes and the quote opens or closes
    //   quoting; 2n+1 backslashes give n backslashes and a literal quote; backslashes
    //   elsewhere are literal; "" gives an empty argument and a run of quotes inside
    //   quoting gives one literal quote per three.
    static QStringList Split(const NullableString& commandLine);
};
