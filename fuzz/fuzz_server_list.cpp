// Reads arbitrary bytes as a stored server list twice: with the list reader,
// which cuts a long list into stretches read on several threads, and with the
// whole-document read of the stored-file rules. Both must accept the same texts
// and give the same records.
#include "models/AppJsonSerializerContext.h"
#include "storage/ServerListReader.h"

#include <QThread>

#include <cstdint>
#include <cstdlib>

namespace {

QByteArray written(const QList<std::shared_ptr<ServerEntry>>& list)
{
    return AppJsonSerializerContext::Write(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto whole = AppJsonSerializerContext::ReadServerList(input);
    // Stretches of a few dozen bytes, so that even a small input is cut into
    // several and the cuts land everywhere.
    const qsizetype stretch = 16 + qsizetype(size % 61);
    bool lacksIds = false;
    const auto parts = ServerListReader::Read(input, QThread::currentThread(), &lacksIds, stretch);

    if (whole.Ok() != parts.Ok() || whole.Value.has_value() != parts.Value.has_value())
        std::abort();
    if (!whole.Value)
        return 0;
    const auto& a = *whole.Value;
    const auto& b = *parts.Value;
    if (a.size() != b.size())
        std::abort();
    // An entry that came without an id draws a new one in each read.
    for (qsizetype i = 0; i < a.size(); ++i) {
        if ((a[i] == nullptr) != (b[i] == nullptr))
            std::abort();
        if (a[i] && a[i]->Id() != b[i]->Id()) {
            if (!lacksIds)
                std::abort();
            b[i]->SetId(a[i]->Id());
        }
    }
    if (written(a) != written(b))
        std::abort();
    return 0;
}
