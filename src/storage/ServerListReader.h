#pragma once

#include "models/JsonReadResult.h"
#include "models/ServerEntry.h"

#include <QByteArrayView>
#include <QList>

#include <memory>

class QThread;

// Reads servers.json text with the stored-file rules, like
// AppJsonSerializerContext::ReadServerList, but a long list straight from its
// text on several pool threads at once, each taking a stretch of the list's
// elements: a list of tens of thousands of servers is the one stored file whose
// load time the user feels, and it is read while the window starts. Equal texts
// of the records share one copy (ServerEntry::ShareTextsThrough), as a list that
// stays in memory for the whole run should. The records are handed to the
// owner thread before they are returned.
class ServerListReader
{
public:
    using ServerList = QList<std::shared_ptr<ServerEntry>>;

    // About how much text one thread reads at a time; shorter texts are read on
    // the calling thread alone.
    static constexpr qsizetype DefaultStretchBytes = 1024 * 1024;

    // lacksIds, when given, tells whether any entry came without a stored id (the
    // "Id" key absent, null or blank): its record drew a new one that is not in
    // the file yet.
    static JsonReadResult<ServerList> Read(QByteArrayView utf8, QThread* owner, bool* lacksIds = nullptr,
                                           qsizetype stretchBytes = DefaultStretchBytes);
};
