#include "links/LogLineParser.h"

#include <algorithm>
#include <limits>

int LogLineParser::TimestampLength(QStringView line)
{
    if (line.size() < 19 || line[0] < u'0' || line[0] > u'9' || line[4] != u'/' || line[7] != u'/' || line[10] != u' ' || line[13] != u':'
        || line[16] != u':')
        return 0;
    // Only the shape is checked; the digits of the date and time are not.
    const qsizetype blank = line.indexOf(u' ', 11);
    const qsizetype length = blank >= 0 ? blank : line.size();
    return int(std::min<qsizetype>(length, std::numeric_limits<int>::max()));
}
