#pragma once

#include "models/SubscriptionUserInfo.h"
#include "util/DateTimeOffset.h"
#include "util/NullableString.h"

#include "models/ObservableObject.h"

#include <QString>
#include <QVariant>

#include <optional>

// One subscription: a URL whose body lists servers, with its refresh state and the
// provider's usage figures. Shared by reference between the server list, the dialog
// rows and refreshes. Announces changes by property name, "changed" only (never
// "changing"); see each setter for the names it announces. Views bind the
// Q_PROPERTYs below, whose signals follow the same announcements.
class SubscriptionEntry : public ObservableObject
{
    Q_OBJECT
    Q_PROPERTY(QString Id READ Id NOTIFY idChanged)
    Q_PROPERTY(QString Name READ nameText NOTIFY nameChanged)
    Q_PROPERTY(QString Url READ urlText NOTIFY urlChanged)
    Q_PROPERTY(QVariant LastUpdated READ lastUpdatedValue NOTIFY lastUpdatedChanged)
    Q_PROPERTY(QString LastError READ LastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(int AutoRefreshIntervalMinutes READ AutoRefreshIntervalMinutes NOTIFY autoRefreshIntervalMinutesChanged)
    Q_PROPERTY(QVariant LastRefreshAttempt READ lastRefreshAttemptValue NOTIFY lastRefreshAttemptChanged)
    Q_PROPERTY(QVariant Upload READ uploadValue NOTIFY uploadChanged)
    Q_PROPERTY(QVariant Download READ downloadValue NOTIFY downloadChanged)
    Q_PROPERTY(QVariant Total READ totalValue NOTIFY totalChanged)
    Q_PROPERTY(QVariant Expire READ expireValue NOTIFY expireChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy NOTIFY isBusyChanged)
    Q_PROPERTY(bool IsNotBusy READ IsNotBusy NOTIFY isNotBusyChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY hasErrorChanged)
    Q_PROPERTY(QString LastErrorText READ LastErrorText NOTIFY lastErrorTextChanged)
    Q_PROPERTY(bool IsAutoRefreshEnabled READ IsAutoRefreshEnabled NOTIFY isAutoRefreshEnabledChanged)
    Q_PROPERTY(QString LastUpdatedText READ LastUpdatedText NOTIFY lastUpdatedTextChanged)
    Q_PROPERTY(QString AutoRefreshSummaryText READ AutoRefreshSummaryText NOTIFY autoRefreshSummaryTextChanged)
    Q_PROPERTY(QString UpdateStatusText READ UpdateStatusText NOTIFY updateStatusTextChanged)
    Q_PROPERTY(bool HasTraffic READ HasTraffic NOTIFY hasTrafficChanged)
    Q_PROPERTY(QString TrafficText READ TrafficText NOTIFY trafficTextChanged)
    Q_PROPERTY(bool HasExpiry READ HasExpiry NOTIFY hasExpiryChanged)
    Q_PROPERTY(QString ExpiryText READ ExpiryText NOTIFY expiryTextChanged)
    Q_PROPERTY(QString TrafficLineText READ TrafficLineText NOTIFY trafficLineTextChanged)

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

    // The members as views read them: a null text shows as the empty text, an
    // unknown figure or date as undefined (dates as UTC date-times).
    QString nameText() const { return m_name.value_or(QString()); }
    QString urlText() const { return m_url.value_or(QString()); }
    QVariant lastUpdatedValue() const { return DateValue(m_lastUpdated); }
    QVariant lastRefreshAttemptValue() const { return DateValue(m_lastRefreshAttempt); }
    QVariant uploadValue() const { return CountValue(m_usage.Up); }
    QVariant downloadValue() const { return CountValue(m_usage.Down); }
    QVariant totalValue() const { return CountValue(m_usage.Total); }
    QVariant expireValue() const { return DateValue(m_usage.Expire); }

signals:
    void idChanged();
    void nameChanged();
    void urlChanged();
    void lastUpdatedChanged();
    void lastErrorChanged();
    void autoRefreshIntervalMinutesChanged();
    void lastRefreshAttemptChanged();
    void uploadChanged();
    void downloadChanged();
    void totalChanged();
    void expireChanged();
    void isBusyChanged();
    void isNotBusyChanged();
    void hasErrorChanged();
    void lastErrorTextChanged();
    void isAutoRefreshEnabledChanged();
    void lastUpdatedTextChanged();
    void autoRefreshSummaryTextChanged();
    void updateStatusTextChanged();
    void hasTrafficChanged();
    void trafficTextChanged();
    void hasExpiryChanged();
    void expiryTextChanged();
    void trafficLineTextChanged();

private:
    static QVariant DateValue(const std::optional<DateTimeOffset>& value);
    static QVariant CountValue(std::optional<qint64> value);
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
