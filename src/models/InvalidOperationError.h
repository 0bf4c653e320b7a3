#pragma once

#include <stdexcept>

// An operation that the object's state does not allow.
class InvalidOperationError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
