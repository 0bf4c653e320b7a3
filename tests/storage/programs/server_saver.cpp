// server_saver <data folder> <count> : saves a list of <count> servers through the
// settings store in an endless loop; in generation n every server is named
// "g<n>-<index>". Prints "ready" once the first save is done.
#include "models/ServerEntry.h"
#include "storage/AppPaths.h"
#include "storage/SettingsService.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// waitFor never returns when the task throws, so the task reports instead.
QCoro::Task<void> save(SettingsService& store, SettingsService::ServerList servers, bool* failed)
{
    try {
        co_await store.SaveServersAsync(std::move(servers));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "save failed: %s\n", e.what());
        *failed = true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    AppPaths::SetDataDirectoryForTesting(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    SettingsService store;
    for (long n = 1;; ++n) {
        SettingsService::ServerList servers;
        servers.reserve(count);
        for (int i = 0; i < count; ++i) {
            auto server = std::make_shared<ServerEntry>();
            server->SetName(QStringLiteral("g%1-%2").arg(n).arg(i));
            server->SetHost(QStringLiteral("server%1.example").arg(i));
            server->SetPort(443);
            server->SetProtocol(QStringLiteral("vless"));
            server->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
            servers.append(std::move(server));
        }
        bool failed = false;
        QCoro::waitFor(save(store, std::move(servers), &failed));
        if (failed)
            return 1;
        if (n == 1) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
