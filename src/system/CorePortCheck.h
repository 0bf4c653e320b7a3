#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class IChildProcess;

// Whether a starting core serves its local proxy port: a core that runs but never
// opens it must not count as started, or the desktop proxy would point at nothing.
class CorePortCheck
{
public:
    static constexpr std::chrono::milliseconds RetryInterval{50};
    // Even when the readiness wait used up its time, one knock gets this long.
    static constexpr std::chrono::milliseconds MinimumAttempt{200};
    static constexpr std::chrono::milliseconds MaximumAttempt{500};

    // Where to knock for an inbound whose "listen" is the given text: 127.0.0.1 when it
    // listens on every address or names none (a LAN-wide inbound is reached there too),
    // the address itself when it is another IP, none when it is not an IP address (a
    // Unix socket), which cannot be checked this way.
    static std::optional<QHostAddress> ProbeAddress(const QString& listen);

    // Knocks until address:port accepts a connection (true), or the process has ended
    // or is gone, or the budget has passed (false). At least one knock is made; the
    // connection is dropped at once, nothing is sent.
    static QCoro::Task<bool> WaitAcceptingAsync(QHostAddress address, quint16 port, QPointer<IChildProcess> process,
                                                std::chrono::milliseconds budget);
};
