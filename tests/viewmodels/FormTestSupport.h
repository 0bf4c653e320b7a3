#pragma once

#include "models/AppJsonSerializerContext.h"
#include "models/ServerEntry.h"
#include "support/QtPrinters.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace FormTestSupport {

// The servers.json bytes of one entry, as the stored-file writer makes them.
inline QByteArray StoredBytes(const std::shared_ptr<ServerEntry>& entry)
{
    return AppJsonSerializerContext::Write(QList<std::shared_ptr<ServerEntry>>{entry});
}

// The entry read back from servers.json bytes of one entry.
inline std::shared_ptr<ServerEntry> ReadBack(const QByteArray& bytes)
{
    auto read = AppJsonSerializerContext::ReadServerList(bytes);
    if (!read.Ok() || !read.Value || read.Value->size() != 1) {
        ADD_FAILURE() << "servers.json did not read back: " << read.Error.toStdString();
        return std::make_shared<ServerEntry>();
    }
    return read.Value->first();
}

} // namespace FormTestSupport
