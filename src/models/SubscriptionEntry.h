#pragma once

#include "models/SubscriptionUserInfo.h"
#include "util/DateTimeOffset.h"
#include "util/NullableString.h"

#include <QObject>
#include <QString>

#include <optional>

// One subscription: a URL whose body lists servers, with its refresh state and the
// provider's usage figures. Shared by reference between the server list, the dialog
// rows and refreshes. Announces changes by property name itself (no "changing"
// notification); see each setter for the names it announces.
class SubscriptionEntry : public QObject
{
    Q_OBJECT

public:
    // A fresh Id, empty Name and Url, everything else unset; announces nothing.
    explicit SubscriptionEntry(QObject* parent = nullptr);
    ~SubscriptionEntry() override;

    // Stored members, in the order of their keys.
    const QString& Id() const { return m_id; }
    // A null, empty or blank value becomes a new 32-digit id. Always announces "Id".
    void SetId(const NullableString& value);

    const NullableString& Name() const { return m_name; }
    void SetName(const NullableString& value); // "Name"

    const NullableString& Url() const { return m_url; }
    void SetUrl(const NullableString& value); // "Url"

    const std::optional<DateTimeOffset>& LastUpdated() const { return m_lastUpdated; }
    // "LastUpdated", "LastUpdatedText", "UpdateStatusText"
    void SetLastUpdated(const std::optional<DateTimeOffset>& value);

    const NullableString& LastError() const { return m_lastError; }
    // "LastError", "HasError", "LastErrorText"
    void SetLastError(const NullableString& value);

    int AutoRefreshIntervalMinutes() const { return m_autoRefreshIntervalMinutes; }
    // Normalised first (SubscriptionRefreshSchedule::NormalizeInterval); on a change
    // "AutoRefreshIntervalMinutes", "IsAutoRefreshEnabled", "AutoRefreshSummaryText",
    // "UpdateStatusText".
    void SetAutoRefreshIntervalMinutes(int value);

    const std::optional<DateTimeOffset>& LastRefreshAttempt() const { return m_lastRefreshAttempt; }
    // Skipped when both are unset or denote the same instant (the old offset stays);
    // otherwise "LastRefreshAttempt", "UpdateStatusText".
    void SetLastRefreshAttempt(const std::optional<DateTimeOffset>& value);

    // The stored form of Usage: each replaces one part and sets Usage with the result.
    std::optional<qint64> Upload() const { return m_usage.Up; }
    void SetUpload(std::optional<qint64> value);
    std::optional<qint64> Download() const { return m_usage.Down; }
    void SetDownload(std::optional<qint64> value);
    std::optional<qint64> Total() const { return m_usage.Total; }
    void SetTotal(std::optional<qint64> value);
    const std::optional<DateTimeOffset>& Expire() const { return m_usage.Expire; }
    void SetExpire(const std::optional<DateTimeOffset>& value);

    // Not stored.
    const SubscriptionUserInfo& Usage() const { return m_usage; }
    // Skipped when equal; otherwise "Upload", "Download", "Total", "Expire",
    // "HasTraffic", "TrafficText", "HasExpiry", "ExpiryText", "TrafficLineText".
    void SetUsage(const SubscriptionUserInfo& value);

    bool IsBusy() const { return m_isBusy; }
    void SetIsBusy(bool value); // "IsBusy", "IsNotBusy"
    bool IsNotBusy() const { return !m_isBusy; }

    // Computed on every read.
    bool HasError() const;
    QString LastErrorText() const;
    bool IsAutoRefreshEnabled() const { return m_autoRefreshIntervalMinutes > 0; }
    QString LastUpdatedText() const;
    QString AutoRefreshSummaryText() const;
    QString UpdateStatusText() const;
    bool HasTraffic() const;
    QString TrafficText() const;
    bool HasExpiry() const { return m_usage.Expire.has_value(); }
    QString ExpiryText() const;
    QString TrafficLineText() const;

    // The count with its unit ("B" to "PB"), e.g. 1.50KB; negative counts as 0.
    static QString FormatBytes(qint64 bytes);

signals:
    void propertyChanged(const QString& propertyName);

private:
    void Announce(std::initializer_list<const char*> names);

    QString m_id;
    NullableString m_name = QString();
    NullableString m_url = QString();
    std::optional<DateTimeOffset> m_lastUpdated;
    NullableString m_lastError;
    int m_autoRefreshIntervalMinutes = 0;
    std::optional<DateTimeOffset> m_lastRefreshAttempt;
    SubscriptionUserInfo m_usage;
    bool m_isBusy = false;
};
