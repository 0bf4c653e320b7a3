#pragma once

#include <stdexcept>

// Raised when no loopback listener could be opened.
class LoopbackPortError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class LoopbackPort
{
public:
    // A TCP port on 127.0.0.1 that was free a moment ago: a listener on port 0 is
    // opened, its port read and the listener closed. Nothing keeps the port reserved.
    // Throws LoopbackPortError when the listener cannot be opened.
    static int PickFree();
};
