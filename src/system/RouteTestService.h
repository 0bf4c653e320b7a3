#pragma once

#include "config/RouteTestEndpoint.h"
#include "system/RouteTestResult.h"
#include "system/RouteTestTarget.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

// Asks the running core's routing service which outbound a destination takes: one
// gRPC call over cleartext HTTP/2 (prior knowledge, no fall-back) to the loopback API
// port. Failures come back as a Failed result; the task itself does not fail.
//
// The static face serves the whole program over one client made on first use (on the
// thread that first calls it, the UI thread); an instance serves tests with limits
// of their own.
class RouteTestService
{
public:
    static constexpr std::chrono::milliseconds ConnectTimeout{2000};
    static constexpr std::chrono::milliseconds CallTimeout{8000};

    explicit RouteTestService(std::chrono::milliseconds connectTimeout = ConnectTimeout,
                              std::chrono::milliseconds callTimeout = CallTimeout);
    ~RouteTestService();

    static QCoro::Task<RouteTestResult> TestAsync(RouteTestEndpoint endpoint, RouteTestTarget target);
    QCoro::Task<RouteTestResult> Test(RouteTestEndpoint endpoint, RouteTestTarget target);

    static RouteTestResult Failed(const QString& text);

private:
    std::unique_ptr<QNetworkAccessManager> m_client;
    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_callTimeout;
};
