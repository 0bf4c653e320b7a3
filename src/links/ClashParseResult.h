#pragma once

#include <QList>

#include <memory>

class ServerEntry;

// What a Clash YAML document gave: the new entries in the order of its
// "proxies" sequence, and how many proxy definitions no mapper accepted.
struct ClashParseResult
{
    QList<std::shared_ptr<ServerEntry>> Nodes;
    int Skipped = 0;
};
