#pragma once

#include <QObject>

// How the server list orders what it shows.
namespace ServerSortModes {
Q_NAMESPACE
enum class ServerSortMode
{
    Default = 0,
    Active = 1,
    Protocol = 2,
    Latency = 3
};
Q_ENUM_NS(ServerSortMode)
} // namespace ServerSortModes

using ServerSortModes::ServerSortMode;
