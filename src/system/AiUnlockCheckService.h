#pragma once

#include "system/AiUnlockStatus.h"
#include "util/CancellationToken.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

// Tells whether three AI services can be used through the running session: one HTTPS
// request each through the core's local HTTP proxy inbound, so the answer reflects the
// exit server's location. Every failure other than a cancellation is Blocked.
class AiUnlockCheckService
{
public:
    static constexpr std::chrono::milliseconds RequestTimeout{10000};

    struct Options
    {
        // The API roots; the checks add their paths.
        QUrl OpenAiBase{QStringLiteral("https://api.openai.com")};
        QUrl AnthropicBase{QStringLiteral("https://api.anthropic.com")};
        QUrl GeminiBase{QStringLiteral("https://gemini.google.com")};
        // Added to the system's certificate authorities (tests trust their own).
        QList<QSslCertificate> ExtraCaCertificates;
        std::chrono::milliseconds Timeout = RequestTimeout;
    };

    AiUnlockCheckService();
    explicit AiUnlockCheckService(Options options);

    QCoro::Task<AiUnlockStatus> CheckOpenAiAsync(int proxyPort, CancellationToken token = {}) const;
    QCoro::Task<AiUnlockStatus> CheckClaudeAsync(int proxyPort, CancellationToken token = {}) const;
    QCoro::Task<AiUnlockStatus> CheckGeminiAsync(int proxyPort, CancellationToken token = {}) const;

    // A client for one check, through the HTTP proxy on 127.0.0.1 at the port.
    static std::unique_ptr<QNetworkAccessManager> CreateProxiedClient(int proxyPort);

    static const QStringList ConditionalTerms;
    static const QStringList ExceptionTerms;
    static const QStringList AlwaysBlockedTerms;
    static bool IsBlockedRegion(const QString& region);
    // Whether any term occurs in the text (ordinal, ignoring case).
    static bool ContainsAny(const QString& text, const QStringList& terms);

    // The region text in the body of the Gemini RPC answer; nothing when the body does
    // not have the expected shape.
    static std::optional<QString> GeminiRegion(const QByteArray& body);
    // The form body of the Gemini RPC request.
    static QByteArray GeminiRequestBody();

private:
    QUrl Endpoint(const QUrl& base, const QString& path, const QString& query = {}) const;
    void Prepare(QNetworkRequest& request) const;

    Options m_options;
};
