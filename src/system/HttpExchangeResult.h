#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QString>

#include <optional>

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
