#pragma once

#include "platform/IDetachedLauncher.h"

#include <QSslConfiguration>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// What the update service is pointed at. The defaults are the published ones; tests
// point it at local servers, trust their certificate and record the hand-over.
struct UpdateServiceOptions
{
    // The release API; the latest release is read from <base>/repos/<Repository>/releases/latest.
    QUrl ReleaseApiBase = QUrl(QStringLiteral("https://api.github.com"));
    QString Repository = QStringLiteral("Quorvik/Pelagon-dev");
    // The maker's web site; the changelog is <base>/changelog.json.
    QUrl ChangelogBase = QUrl(QStringLiteral("https://quorvik.github.io/Pelagon-dev"));
    // TLS settings of every request; none keeps Qt's defaults (the system's trust store).
    std::optional<QSslConfiguration> SslConfiguration;
    // Starts the updater; none uses the Linux backend.
    std::shared_ptr<IDetachedLauncher> Launcher;
    // The process the updater waits for; none means this process.
    std::function<qint64()> ProcessId;
};
