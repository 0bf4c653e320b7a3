/*
 * Keeps the state of one subscription and derives display texts and flags from it. Setters store a
 * value and then announce, by name, the stored property together with the properties computed from
 * it, so views read the new state. Traffic counts and expiry live in one usage value, and the
 * setters for its parts all go through SetUsage. Nothing derived is cached: the relative age and
 * the status text compare stored instants with the clock on each read, so they can change with
 * time alone, without an announcement.
 */
#include "models/SubscriptionEntry.h"

#include "models/SubscriptionRefreshSchedule.h"
#include "models/TextLookup.h"
#include "util/Guid.h"
#include "util/NumberFormat.h"
#include "util/TextRules.h"

#include <QLocale>
#include <QtNumeric>

#include <limits>

namespace {

// The names of the properties that read m_usage. A new property computed from it must be added
// here, or views bound to it keep their old value when the usage changes.
const char* const kUsageNames[]
    = {"Upload", "Download", "Total", "Expire", "HasTraffic", "TrafficText", "HasExpiry", "ExpiryText", "TrafficLineText"};

// The date of an instant on the local calendar, as the subscription texts show it.
QString LocalDate(const DateTimeOffset& t)
{
    return t.ToLocalTime().ToString(u"yyyy-MM-dd");
}

} // namespace

SubscriptionEntry::SubscriptionEntry(QObject* parent) : ObservableObject(parent), m_id(Guid::NewId())
{}

SubscriptionEntry::~SubscriptionEntry() = default;

void SubscriptionEntry::Announce(std::initializer_list<const char*> names)
{
    // The names must match the Q_PROPERTY names exactly, and callers store the new value first
    // because a listener may read the property during the announcement.
    for (const char* name : names)
        OnPropertyChanged(QString::fromLatin1(name));
}

QVariant SubscriptionEntry::DateValue(const std::optional<DateTimeOffset>& value)
{
    return value ? QVariant(value->ToQDateTime().toUTC()) : QVariant();
}

QVariant SubscriptionEntry::CountValue(std::optional<qint64> value)
{
    return value ? QVariant(*value) : QVariant();
}

void SubscriptionEntry::SetId(const NullableString& value)
{
    // The blank test also catches null, so the value is dereferenced only when there is a text.
    m_id = TextRules::IsNullOrWhiteSpace(value) ? Guid::NewId() : *value;
    Announce({"Id"});
}

void SubscriptionEntry::SetName(const NullableString& value)
{
    m_name = value;
    Announce({"Name"});
}

void SubscriptionEntry::SetUrl(const NullableString& value)
{
    m_url = value;
    Announce({"Url"});
}

void SubscriptionEntry::SetLastUpdated(const std::optional<DateTimeOffset>& value)
{
    m_lastUpdated = value;
    // UpdateStatusText is included because it can return LastUpdatedText.
    Announce({"LastUpdated", "LastUpdatedText", "UpdateStatusText"});
}

void SubscriptionEntry::SetLastError(const NullableString& value)
{
    m_lastError = value;
    Announce({"LastError", "HasError", "LastErrorText"});
}

void SubscriptionEntry::SetAutoRefreshIntervalMinutes(int value)
{
    // Comparing after normalising means that a different raw value with the same normalised
    // interval announces nothing.
    const int normalized = SubscriptionRefreshSchedule::NormalizeInterval(value);
    if (normalized == m_autoRefreshIntervalMinutes)
        return;
    m_autoRefreshIntervalMinutes = normalized;
    Announce({"AutoRefreshIntervalMinutes", "IsAutoRefreshEnabled", "AutoRefreshSummaryText", "UpdateStatusText"});
}

void SubscriptionEntry::SetLastRefreshAttempt(const std::optional<DateTimeOffset>& value)
{
    // Same instant counts as unchanged, whatever the offsets; the old offset then stays.
    if (m_lastRefreshAttempt == value)
        return;
    m_lastRefreshAttempt = value;
    Announce({"LastRefreshAttempt", "UpdateStatusText"});
}

void SubscriptionEntry::SetUsage(const SubscriptionUserInfo& value)
{
    if (m_usage == value)
        return;
    m_usage = value;
    // Even a change to one part announces the whole group, as the combined texts depend on several
    // parts.
    for (const char* name : kUsageNames)
        OnPropertyChanged(QString::fromLatin1(name));
}

void SubscriptionEntry::SetUpload(std::optional<qint64> value)
{
    // Works on a copy: changing m_usage directly would make SetUsage see equal values and skip the
    // announcements.
    SubscriptionUserInfo usage = m_usage;
    usage.Up = value;
    SetUsage(usage);
}

void SubscriptionEntry::SetDownload(std::optional<qint64> value)
{
    SubscriptionUserInfo usage = m_usage;
    usage.Down = value;
    SetUsage(usage);
}

void SubscriptionEntry::SetTotal(std::optional<qint64> value)
{
    SubscriptionUserInfo usage = m_usage;
    usage.Total = value;
    SetUsage(usage);
}

void SubscriptionEntry::SetExpire(const std::optional<DateTimeOffset>& value)
{
    SubscriptionUserInfo usage = m_usage;
    usage.Expire = value;
    SetUsage(usage);
}

void SubscriptionEntry::SetIsBusy(bool value)
{
    m_isBusy = value;
    Announce({"IsBusy", "IsNotBusy"});
}

bool SubscriptionEntry::HasError() const
{
    return !TextRules::IsNullOrEmpty(m_lastError);
}

QString SubscriptionEntry::LastErrorText() const
{
    return m_lastError.value_or(QString());
}

QString SubscriptionEntry::LastUpdatedText() const
{
    if (!m_lastUpdated)
        return TextLookup::GetString(QStringLiteral("Subscription_NeverUpdated"));
    // A timestamp ahead of the clock gives a negative age, which falls into the "just now" branch
    // below.
    const qint64 ageTicks = DateTimeOffset::UtcNow().UtcTicks() - m_lastUpdated->UtcTicks();
    QString inner;
    if (ageTicks < 60 * DateTimeOffset::TicksPerSecond) {
        inner = TextLookup::GetString(QStringLiteral("Subscription_JustNow"));
    } else if (ageTicks < 60 * DateTimeOffset::TicksPerMinute) {
        inner = TextLookup::Format(QStringLiteral("Subscription_MinutesAgo"), {QVariant(ageTicks / DateTimeOffset::TicksPerMinute)});
    } else if (ageTicks < DateTimeOffset::TicksPerDay) {
        // Integer division drops the remainder: an age of 90 minutes fails the 60-minute test and
        // shows as 1 hour.
        inner = TextLookup::Format(QStringLiteral("Subscription_HoursAgo"), {QVariant(ageTicks / (60 * DateTimeOffset::TicksPerMinute))});
    } else if (ageTicks < 30 * DateTimeOffset::TicksPerDay) {
        inner = TextLookup::Format(QStringLiteral("Subscription_DaysAgo"), {QVariant(ageTicks / DateTimeOffset::TicksPerDay)});
    } else {
        inner = LocalDate(*m_lastUpdated);
    }
    return TextLookup::Format(QStringLiteral("Subscription_LastUpdated"), {QVariant(inner)});
}

QString SubscriptionEntry::AutoRefreshSummaryText() const
{
    if (m_autoRefreshIntervalMinutes <= 0)
        return QString();
    // Shown in whole hours: an interval of 360 minutes gives 6.
    return TextLookup::Format(QStringLiteral("Subscription_AutoRefreshSummary"), {QVariant(m_autoRefreshIntervalMinutes / 60)});
}

QString SubscriptionEntry::UpdateStatusText() const
{
    if (m_autoRefreshIntervalMinutes <= 0)
        return LastUpdatedText();
    const std::optional<DateTimeOffset> next
        = SubscriptionRefreshSchedule::GetNextRefreshAt(m_autoRefreshIntervalMinutes, m_lastRefreshAttempt);
    // The refresh interval is shown while no next time is known or it still lies ahead; once the
    // refresh is due, the age of the last update appears instead.
    if (!next || DateTimeOffset::UtcNow() < *next)
        return AutoRefreshSummaryText();
    return LastUpdatedText();
}

bool SubscriptionEntry::HasTraffic() const
{
    // An unset, zero or negative total counts as no traffic data, which also lets TrafficText
    // dereference Total after this check.
    return m_usage.Total && *m_usage.Total > 0;
}

QString SubscriptionEntry::TrafficText() const
{
    if (!HasTraffic())
        return QString();
    // Both figures come from the provider: their sum must not overflow.
    qint64 used = 0;
    // A missing count adds 0, and a sum beyond the 64-bit range is held at the maximum.
    if (qAddOverflow(m_usage.Up.value_or(0), m_usage.Down.value_or(0), &used))
        used = std::numeric_limits<qint64>::max();
    return FormatBytes(used) + QStringLiteral(" / ") + FormatBytes(*m_usage.Total);
}

QString SubscriptionEntry::ExpiryText() const
{
    if (!HasExpiry())
        return QString();
    return TextLookup::Format(QStringLiteral("Subscription_Expires"), {QVariant(LocalDate(*m_usage.Expire))});
}

QString SubscriptionEntry::TrafficLineText() const
{
    if (!HasExpiry())
        return TrafficText();
    return TrafficText() + QStringLiteral(" \u00B7 ") + ExpiryText();
}

QString SubscriptionEntry::FormatBytes(qint64 bytes)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    double value = bytes < 0 ? 0.0 : double(bytes);
    int unit = 0;
    // The limit of 5 keeps the index inside the units array, so values of 1024 PB and more stay in
    // PB: the largest qint64 gives 8192PB.
    while (value >= 1024 && unit < 5) {
        value /= 1024;
        ++unit;
    }
    // Fewer decimals as the number grows: 1536 bytes give 1.50KB, 15360 give 15.0KB and 153600
    // give 150KB.
    const int decimals = value >= 100 ? 0 : (value >= 10 ? 1 : 2);
    QString number = NumberFormat::FormatFixed(value, decimals);
    // The current culture's decimal separator.
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        number.replace(u'.', point);
    return number + QLatin1String(units[unit]);
}
