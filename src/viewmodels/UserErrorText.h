#pragma once

#include <QString>

#include <exception>

// The text an error dialog shows for a caught error. Errors raised below the
// system layer cannot look up texts themselves and carry a resource key with
// its arguments instead (a missing or unusable configuration profile, a chain
// that cannot be resolved); those are formatted in the user's language here.
// Any other error shows its own message.
class UserErrorText
{
public:
    static QString Of(const std::exception& error);
    static QString Of(const std::exception_ptr& error);
};
