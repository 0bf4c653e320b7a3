#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <compare>
#include <optional>

// A point in time with the offset it was recorded at and 100-ns precision.
// QDateTime alone loses both the written offset and the sub-millisecond part.
// Comparison and equality are by instant, whatever the offsets.
class DateTimeOffset
{
public:
    static constexpr qint64 TicksPerSecond = 10'000'000;
    static constexpr qint64 TicksPerMinute = 60 * TicksPerSecond;
    static constexpr qint64 TicksPerDay = 24 * 60 * TicksPerMinute;
    static constexpr qint64 UnixEpochTicks = 621'355'968'000'000'000; // 1970-01-01 in ticks since 0001-01-01

    DateTimeOffset() = default; // 0001-01-01T00:00:00+00:00
    // clockTicks: 100-ns ticks since 0001-01-01 on the clock of the offset.
    DateTimeOffset(qint64 clockTicks, int offsetMinutes);
    static DateTimeOffset FromParts(int year, int month, int day, int hour, int minute, int second, int offsetMinutes,
                                    qint64 fractionTicks = 0);

    static DateTimeOffset UtcNow();
    static DateTimeOffset Now(); // local time with the local offset
    static DateTimeOffset FromUnixTimeSeconds(qint64 seconds);
    static DateTimeOffset FromUnixTimeMilliseconds(qint64 ms);
    static DateTimeOffset FromQDateTime(const QDateTime& dt);
    // The local offset in force at a UTC instant.
    static int LocalOffsetMinutesAt(qint64 utcTicks);
    // The local offset of a local clock time (ticks since 0001-01-01 on the local
    // clock). A time the zone skips when its clocks go forward gets the offset in
    // force just before that gap; a time the zone passes twice, Qt's choice.
    static int LocalOffsetMinutesOfClock(qint64 clockTicks);

    qint64 ClockTicks() const { return m_ticks; }
    qint64 UtcTicks() const { return m_ticks - qint64(m_offsetMinutes) * TicksPerMinute; }
    int OffsetMinutes() const { return m_offsetMinutes; }
    qint64 ToUnixTimeSeconds() const;
    qint64 ToUnixTimeMilliseconds() const;
    QDateTime ToQDateTime() const;

    DateTimeOffset ToOffset(int offsetMinutes) const;
    DateTimeOffset ToUniversalTime() const { return ToOffset(0); }
    DateTimeOffset ToLocalTime() const;
    DateTimeOffset AddTicks(qint64 ticks) const { return DateTimeOffset(m_ticks + ticks, m_offsetMinutes); }
    DateTimeOffset AddSeconds(double seconds) const;
    DateTimeOffset AddMinutes(double minutes) const;

    int Year() const;
    int Month() const;
    int Day() const;
    int Hour() const;
    int Minute() const;
    int Second() const;
    int Millisecond() const;

    // yyyy-MM-ddTHH:mm:ss[.fffffff]±hh:mm, trailing zeros of the fraction removed,
    // offset zero as +00:00.
    QString ToString() const;
    // A small custom format: yyyy MM dd HH mm ss f..fffffff zzz (±hh:mm) zz (±hh),
    // text in single quotes is literal, other characters are copied.
    QString ToString(QStringView format) const;

    // ISO 8601 extended: a date, or a date and a time to the minute, the second
    // or a fraction, followed by Z, by ±hh:mm or by nothing (local offset then).
    static std::optional<DateTimeOffset> Parse(QStringView text);

    bool operator==(const DateTimeOffset& o) const { return UtcTicks() == o.UtcTicks(); }
    std::strong_ordering operator<=>(const DateTimeOffset& o) const { return UtcTicks() <=> o.UtcTicks(); }

private:
    qint64 m_ticks = 0;
    int m_offsetMinutes = 0;
};
