// Share links come from the clipboard and from subscription bodies: whatever
// the text, reading it (and writing back what was read) must not crash.
#include "links/NodeLinkParser.h"
#include "links/NodeLinkSerializer.h"
#include "models/ServerEntry.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString link = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto entry = NodeLinkParser::Parse(link);
    if (entry) {
        const auto written = NodeLinkSerializer::ToLink(entry.get());
        if (written)
            (void)NodeLinkParser::Parse(*written);
    }
    return 0;
}
