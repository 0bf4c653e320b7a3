// Subscription bodies come from the network; any body gives a list, never a crash.
#include "links/SubscriptionParser.h"
#include "models/ServerEntry.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString body = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)SubscriptionParser::Parse(body);
    return 0;
}
