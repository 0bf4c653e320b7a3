#pragma once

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

// What one HTTP exchange gave: an answer (a status code, whatever it is), or a
// transport error, or the end of its time.
struct HttpExchangeResult
{
    // HTTP status code; 0 when no answer arrived.
    int StatusCode = 0;
    QByteArray Body;
    QList<QNetworkReply::RawHeaderPair> Headers;
    // Transport failure (refused, TLS, proxy, protocol); NoError when the server answered,
    // an error status included.
    QNetworkReply::NetworkError Error = QNetworkReply::NoError;
    QString ErrorText;
    // One of the limits ran out before the answer was complete.
    bool TimedOut = false;
    bool Http2Used = false;

    bool Answered() const { return StatusCode > 0 && !TimedOut; }
    // The first value of the header, names compared ignoring case.
    std::optional<QByteArray> Header(const QByteArray& name) const;
};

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
    static QCoro::Task<HttpExchangeResult> SendAsync(QNetworkAccessManager& client, QNetworkRequest request,
                                                     QByteArray verb, QByteArray body, Limits limits,
                                                     CancellationToken token = {},
                                                     ReadMode mode = ReadMode::WholeBody);
};
