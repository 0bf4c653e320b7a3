#pragma once

#include "platform/IIcmpEchoSender.h"

#include <memory>

// The machine's ICMP echo facility.
class IIcmpEcho
{
public:
    virtual ~IIcmpEcho() = default;

    virtual std::shared_ptr<IIcmpEchoSender> CreateSender() = 0;
};
