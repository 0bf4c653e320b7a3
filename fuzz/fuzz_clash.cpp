// Clash files are chosen by the user but written by anyone: invalid YAML may
// only end in the reader's error, nothing else.
#include "links/ClashConfigParser.h"
#include "links/YamlError.h"
#include "models/ServerEntry.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString yaml = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const ClashParseResult result = ClashConfigParser::Parse(yaml);
        if (result.Skipped < 0)
            __builtin_trap();
    } catch (const YamlError&) {
    }
    return 0;
}
