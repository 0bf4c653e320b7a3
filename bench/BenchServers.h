/*
 * Makes the input for benchmarks that need a server list and, through a macro, the entry point of
 * the program. What is set on an entry follows from its index alone, so two calls with the same
 * count fill in the same texts and numbers and runs can be compared. The macro expands in the file
 * that uses it, so that file must have Google Benchmark and QCoreApplication declared; neither is
 * included here. The application object comes first in main, so it exists for as long as the
 * benchmarks run.
 */
#pragma once

#include "models/ServerEntry.h"

#include <QList>

#include <memory>

// A large, realistic server list for the load/save benchmarks: non-ASCII names,
// characters that need escaping, and the credentials and option texts a real
// list carries.
inline QList<std::shared_ptr<ServerEntry>> MakeBenchServers(int count)
{
    QList<std::shared_ptr<ServerEntry>> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto s = std::make_shared<ServerEntry>();
        s->SetName(QStringLiteral("节点 %1 Tokyo <HK> & \"x\"").arg(i));
        s->SetHost(QStringLiteral("node%1.example.com").arg(i));
        // The port stays between 10000 and 59999 for any count: entry 49999 gets 59999, and entry
        // 50000 starts again at 10000.
        s->SetPort(10000 + i % 50000);
        // Odd entries are vless and even ones ss. The encryption below tests the same parity, so
        // the two must change together to keep matching pairs.
        s->SetProtocol(i % 2 ? QStringLiteral("vless") : QStringLiteral("ss"));
        s->SetEncryption(i % 2 ? QStringLiteral("Reality") : QStringLiteral("2022-blake3-aes-256-gcm"));
        s->SetPassword(QStringLiteral("p@ssw0rd-%1").arg(i));
        s->SetUuid(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"));
        s->SetSecurity(QStringLiteral("reality"));
        s->SetSni(QStringLiteral("www.example.com"));
        s->SetPublicKey(QStringLiteral("Z84J2IelR9ch3k8VtlVhhs5ycBUlXA7wHBWcBrjqnAw"));
        s->SetShortId(QStringLiteral("6ba85179e30d4fc2"));
        s->SetXhttpExtra(QStringLiteral("{\"xPaddingBytes\":\"100-1000\"}"));
        s->SetSubscriptionId(QStringLiteral("0123456789abcdef0123456789abcdef"));
        list.append(std::move(s));
    }
    return list;
}

// Google Benchmark's main with the Qt application object the services need.
#define PELAGON_BENCHMARK_MAIN()                                                                                                           \
    int main(int argc, char** argv)                                                                                                        \
    {                                                                                                                                      \
        QCoreApplication app(argc, argv);                                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                                                \
        benchmark::RunSpecifiedBenchmarks();                                                                                               \
        benchmark::Shutdown();                                                                                                             \
        return 0;                                                                                                                          \
    }
