/*
 * Converts between 100-ns tick counts and calendar dates, Unix times, QDateTime and ISO text. The
 * stored count is the clock reading at the offset, not UTC: the calendar getters and ToString use
 * it directly, while Unix times and changes of offset go through UtcTicks(). Qt supplies the
 * calendar, by way of Julian days, and the rules of the local zone. Conversions and additions
 * return a new value and leave the object as it was.
 */
#include "util/DateTimeOffset.h"

#include <QDate>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {
// The day on which tick zero falls. ticksFromDate and dateOf both count from it, so one undoes the
// other for whole days.
const qint64 kJulianDayOfYearOne = QDate(1, 1, 1).toJulianDay();

qint64 ticksFromDate(int year, int month, int day)
{
    return (QDate(year, month, day).toJulianDay() - kJulianDayOfYearOne) * DateTimeOffset::TicksPerDay;
}

QDate dateOf(qint64 ticks)
{
    return QDate::fromJulianDay(kJulianDayOfYearOne + ticks / DateTimeOffset::TicksPerDay);
}

void appendPadded(QString& out, qint64 value, int width)
{
    out += QString::number(value).rightJustified(width, u'0');
}

// The sign is written once and the parts come from the absolute value: -90 gives "-01:30", or
// "-01" without minutes.
void appendOffset(QString& out, int offsetMinutes, bool withMinutes)
{
    out += offsetMinutes < 0 ? u'-' : u'+';
    const int a = std::abs(offsetMinutes);
    appendPadded(out, a / 60, 2);
    if (withMinutes) {
        out += u':';
        appendPadded(out, a % 60, 2);
    }
}

// Reads exactly count ASCII digits. The cursor i moves only on success; on failure value may hold
// a partial number.
bool readDigits(QStringView s, qsizetype& i, int count, int& value)
{
    if (i + count > s.size())
        return false;
    value = 0;
    for (int k = 0; k < count; ++k) {
        const char16_t c = s[i + k].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    i += count;
    return true;
}
} // namespace

DateTimeOffset::DateTimeOffset(qint64 clockTicks, int offsetMinutes) : m_ticks(clockTicks), m_offsetMinutes(offsetMinutes)
{}

DateTimeOffset DateTimeOffset::FromParts(int year, int month, int day, int hour, int minute, int second, int offsetMinutes,
                                         qint64 fractionTicks)
{
    const qint64 t
        = ticksFromDate(year, month, day) + hour * 60 * TicksPerMinute + minute * TicksPerMinute + second * TicksPerSecond + fractionTicks;
    return DateTimeOffset(t, offsetMinutes);
}

DateTimeOffset DateTimeOffset::UtcNow()
{
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // One tick is 100 ns, and the system clock counts from the Unix epoch, so its ticks are added
    // to that epoch's count.
    return DateTimeOffset(UnixEpochTicks + ns / 100, 0);
}

int DateTimeOffset::LocalOffsetMinutesAt(qint64 utcTicks)
{
    const qint64 ms = (utcTicks - UnixEpochTicks) / 10'000;
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime).offsetFromUtc() / 60;
}

int DateTimeOffset::LocalOffsetMinutesOfClock(qint64 clockTicks)
{
    const QDate date = dateOf(clockTicks);
    const qint64 ofDay = clockTicks % TicksPerDay;
    const QTime time(int(ofDay / (60 * TicksPerMinute)), int(ofDay / TicksPerMinute % 60), int(ofDay / TicksPerSecond % 60));
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid())
        return local.offsetFromUtc() / 60;
    // A clock time the zone skips (the clocks were put forward): Qt has no offset
    // for it. Read as UTC shifted by either offset of the jump, it lands on the
    // other side; the smaller of the two is the offset just before the gap.
    const int guess = LocalOffsetMinutesAt(clockTicks);
    // For example, 02:30 in a gap from 02:00 to 03:00 where the offset goes from 60 to 120 at
    // 01:00 UTC: the guess at 02:30 UTC is 120, first looks at 00:30 UTC and gets 60, second looks
    // at 01:30 UTC and gets 120, so the result is 60.
    const int first = LocalOffsetMinutesAt(clockTicks - qint64(guess) * TicksPerMinute);
    const int second = LocalOffsetMinutesAt(clockTicks - qint64(first) * TicksPerMinute);
    return std::min(first, second);
}

DateTimeOffset DateTimeOffset::Now()
{
    return UtcNow().ToLocalTime();
}

DateTimeOffset DateTimeOffset::FromUnixTimeSeconds(qint64 seconds)
{
    return DateTimeOffset(UnixEpochTicks + seconds * TicksPerSecond, 0);
}

DateTimeOffset DateTimeOffset::FromUnixTimeMilliseconds(qint64 ms)
{
    return DateTimeOffset(UnixEpochTicks + ms * 10'000, 0);
}

DateTimeOffset DateTimeOffset::FromQDateTime(const QDateTime& dt)
{
    const int offset = dt.offsetFromUtc() / 60;
    // The Unix factory yields offset zero; ToOffset then moves the clock to the date's own offset
    // without changing the instant.
    return FromUnixTimeMilliseconds(dt.toMSecsSinceEpoch()).ToOffset(offset);
}

qint64 DateTimeOffset::ToUnixTimeSeconds() const
{
    const qint64 t = UtcTicks() - UnixEpochTicks;
    // Rounds down, also before the epoch, where plain division would round towards zero: half a
    // second before it, t is -5,000,000 and the result is -1, not 0.
    return t >= 0 ? t / TicksPerSecond : -((-t + TicksPerSecond - 1) / TicksPerSecond);
}

qint64 DateTimeOffset::ToUnixTimeMilliseconds() const
{
    const qint64 t = UtcTicks() - UnixEpochTicks;
    // Rounds down like the seconds: one tick before the epoch gives -1.
    return t >= 0 ? t / 10'000 : -((-t + 9'999) / 10'000);
}

QDateTime DateTimeOffset::ToQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(ToUnixTimeMilliseconds(), Qt::OffsetFromUTC, m_offsetMinutes * 60);
}

DateTimeOffset DateTimeOffset::ToOffset(int offsetMinutes) const
{
    // The instant stays and the clock moves: 12:00 at +60 is 11:00 UTC, which at +120 reads 13:00.
    return DateTimeOffset(UtcTicks() + qint64(offsetMinutes) * TicksPerMinute, offsetMinutes);
}

DateTimeOffset DateTimeOffset::ToLocalTime() const
{
    return ToOffset(LocalOffsetMinutesAt(UtcTicks()));
}

DateTimeOffset DateTimeOffset::AddSeconds(double seconds) const
{
    // Rounded to the nearest tick, since a decimal fraction held in a double may fall just short
    // of a whole tick.
    return AddTicks(qint64(std::llround(seconds * double(TicksPerSecond))));
}

DateTimeOffset DateTimeOffset::AddMinutes(double minutes) const
{
    return AddTicks(qint64(std::llround(minutes * double(TicksPerMinute))));
}

int DateTimeOffset::Year() const
{
    return dateOf(m_ticks).year();
}
int DateTimeOffset::Month() const
{
    return dateOf(m_ticks).month();
}
int DateTimeOffset::Day() const
{
    return dateOf(m_ticks).day();
}
int DateTimeOffset::Hour() const
{
    // The clock getters share one scheme: the remainder by the next larger unit drops everything
    // above, and the division drops everything below.
    return int((m_ticks % TicksPerDay) / (60 * TicksPerMinute));
}
int DateTimeOffset::Minute() const
{
    return int((m_ticks % (60 * TicksPerMinute)) / TicksPerMinute);
}
int DateTimeOffset::Second() const
{
    return int((m_ticks % TicksPerMinute) / TicksPerSecond);
}
int DateTimeOffset::Millisecond() const
{
    return int((m_ticks % TicksPerSecond) / 10'000);
}

QString DateTimeOffset::ToString() const
{
    QString out = ToString(u"yyyy-MM-dd'T'HH:mm:ss");
    qint64 fraction = m_ticks % TicksPerSecond;
    if (fraction != 0) {
        // Padded to seven digits before trimming, because leading zeros carry the place value:
        // 500,000 ticks become "0500000" and then ".05".
        QString digits = QString::number(fraction).rightJustified(7, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        out += u'.';
        out += digits;
    }
    appendOffset(out, m_offsetMinutes, true);
    return out;
}

// Takes the format as runs of one repeated character, the run length being the minimum width: day
// 5 is "5" for "d" and "05" for "dd".
QString DateTimeOffset::ToString(QStringView format) const
{
    QString out;
    out.reserve(format.size() + 8);
    const QDate date = dateOf(m_ticks);
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format[i];
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        switch (c.unicode()) {
        case u'y':
            appendPadded(out, date.year(), int(run));
            break;
        case u'M':
            appendPadded(out, date.month(), int(run));
            break;
        case u'd':
            appendPadded(out, date.day(), int(run));
            break;
        case u'H':
            appendPadded(out, Hour(), int(run));
            break;
        case u'm':
            appendPadded(out, Minute(), int(run));
            break;
        case u's':
            appendPadded(out, Second(), int(run));
            break;
        case u'f': {
            const int n = int(std::min<qsizetype>(run, 7));
            qint64 f = m_ticks % TicksPerSecond;
            // Keeps the leading n digits by cutting, not rounding: 1,234,567 with "fff" is divided
            // four times and gives "123". Runs beyond seven print seven digits.
            for (int k = n; k < 7; ++k)
                f /= 10;
            appendPadded(out, f, n);
            break;
        }
        case u'z':
            appendOffset(out, m_offsetMinutes, run >= 3);
            break;
        case u'\'': {
            const qsizetype close = format.indexOf(u'\'', i + 1);
            const qsizetype stop = close < 0 ? format.size() : close;
            out += format.mid(i + 1, stop - i - 1);
            // i already stands past the closing quote, so continue skips the advance by run below.
            // An unclosed quote takes the rest of the format as literal text.
            i = close < 0 ? format.size() : close + 1;
            continue;
        }
        default:
            out += format.mid(i, run);
            break;
        }
        i += run;
    }
    return out;
}

// One cursor moves through the text, and the order of each condition matters: the length test must
// precede s[i++]. Any text left over at the end makes the result empty.
std::optional<DateTimeOffset> DateTimeOffset::Parse(QStringView s)
{
    qsizetype i = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(s, i, 4, year) || i >= s.size() || s[i++] != u'-' || !readDigits(s, i, 2, month) || i >= s.size() || s[i++] != u'-'
        || !readDigits(s, i, 2, day))
        return std::nullopt;
    if (!QDate::isValid(year, month, day) || year < 1)
        return std::nullopt;
    qint64 fraction = 0;
    if (i < s.size() && s[i] == u'T') {
        ++i;
        if (!readDigits(s, i, 2, hour) || i >= s.size() || s[i++] != u':' || !readDigits(s, i, 2, minute))
            return std::nullopt;
        if (i < s.size() && s[i] == u':') {
            ++i;
            if (!readDigits(s, i, 2, second))
                return std::nullopt;
            if (i < s.size() && s[i] == u'.') {
                ++i;
                int count = 0;
                // isDigit also accepts digits of other scripts, for which subtracting '0' would
                // give a wrong value; the 0x80 limit keeps to ASCII.
                while (i < s.size() && s[i].isDigit() && s[i].unicode() < 0x80) {
                    // Digits beyond 100 ns are read and dropped.
                    if (count < 7)
                        fraction = fraction * 10 + (s[i].unicode() - u'0');
                    ++count;
                    ++i;
                }
                if (count == 0)
                    return std::nullopt;
                // Scales a short fraction to ticks: ".5" reads 5 with count 1, and six
                // multiplications make it 5,000,000.
                for (int k = count; k < 7; ++k)
                    fraction *= 10;
            }
        }
        // Hour 24 and second 60 are refused; seconds that were not given are still zero here.
        if (hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
    }
    // A bare date arrives with its time parts at zero, so it means midnight; it may be followed by
    // an offset as well.
    const qint64 clock
        = ticksFromDate(year, month, day) + hour * 60 * TicksPerMinute + minute * TicksPerMinute + second * TicksPerSecond + fraction;
    if (i == s.size()) {
        // No offset: the local offset in force at that local time.
        return DateTimeOffset(clock, LocalOffsetMinutesOfClock(clock));
    }
    if (s[i] == u'Z') {
        if (i + 1 != s.size())
            return std::nullopt;
        return DateTimeOffset(clock, 0);
    }
    if (s[i] != u'+' && s[i] != u'-')
        return std::nullopt;
    const bool negative = s[i] == u'-';
    ++i;
    int oh = 0, om = 0;
    if (!readDigits(s, i, 2, oh) || i >= s.size() || s[i++] != u':' || !readDigits(s, i, 2, om) || i != s.size())
        return std::nullopt;
    // The third test catches what the first lets through: 14:00 passes with 840 minutes, 14:01
    // does not.
    if (oh > 14 || om > 59 || oh * 60 + om > 14 * 60)
        return std::nullopt;
    // The sign applies to the whole sum, so "-00:30" gives -30 although its hour part is zero.
    return DateTimeOffset(clock, (negative ? -1 : 1) * (oh * 60 + om));
}
