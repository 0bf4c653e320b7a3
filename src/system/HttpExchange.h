#pragma once

#include "system/HttpExchangeResult.h"
#include "util/CancellationToken.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

class QNetworkAccessManager;

// One HTTP request with hard limits and cancellation, on the caller's thread.
class HttpExchange
{
public:
    static constexpr std::chrono::milliseconds NoLimit{-1};

    struct Limits
    {
        // Whole exchange; negative means none.
        std::chrono::milliseconds Total = NoLimit;
        // Until the request has gone out on an established connection; negative means none.
        std::chrono::milliseconds Connect = NoLimit;
    };

    enum class ReadMode
    {
        WholeBody,
        // Ends as soon as the status line and headers are in; the body is not read.
        HeadersOnly,
    };

    // Sends the request and waits for the answer. A cancellation of the token aborts
    // the request and throws OperationCanceledError; running past a limit gives
    // TimedOut; everything else comes back in the result.
    static QCoro::Task<HttpExchangeResult> SendAsync(QNetworkAccessManager& client, QNetworkRequest request, QByteArray verb,
                                                     QByteArray body, Limits limits, CancellationToken token = {},
                                                     ReadMode mode = ReadMode::WholeBody);
};
