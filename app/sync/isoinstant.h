#pragma once

#include <QStringView>

#include <optional>

// Reads the instants the device and the server write, "yyyy-MM-ddTHH:mm:ss", optionally ".zzz"
// (exactly three digits), then "Z" or, where offsets are taken, "+HH:MM" / "-HH:MM", without
// QDateTime: the projection and the entry list read one or two instants of every entry, and
// QDateTime's parser is most of that cost. Anything else, including forms that are merely unusual,
// gives nothing and is left to QDateTime.
namespace IsoInstant {

// Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's days_from_civil).
inline qint64 daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146097 + dayOfEra - 719468;
}

enum class Offsets { UtcOnly, Taken };

// Milliseconds since the epoch.
inline std::optional<qint64> read(QStringView text, Offsets offsets = Offsets::UtcOnly)
{
    const auto number = [text](qsizetype from, qsizetype digits, int *out) {
        int value = 0;
        for (qsizetype i = from; i < from + digits; ++i) {
            const char16_t unit = text[i].unicode();
            if (unit < u'0' || unit > u'9')
                return false;
            value = value * 10 + (unit - u'0');
        }
        *out = value;
        return true;
    };
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':'
        || text[16] != u':')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (!number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) || !number(11, 2, &hour)
        || !number(14, 2, &minute) || !number(17, 2, &second))
        return std::nullopt;
    qsizetype at = 19;
    if (text[at] == u'.') {
        if (text.size() < at + 4 || !number(at + 1, 3, &millisecond))
            return std::nullopt;
        at += 4;
    }
    int offsetMinutes = 0;
    if (text.size() == at + 1 && text[at] == u'Z') {
        offsetMinutes = 0;
    } else if (offsets == Offsets::Taken && text.size() == at + 6 && (text[at] == u'+' || text[at] == u'-')
               && text[at + 3] == u':') {
        int hours = 0, minutes = 0;
        if (!number(at + 1, 2, &hours) || !number(at + 4, 2, &minutes) || hours > 23 || minutes > 59)
            return std::nullopt;
        offsetMinutes = (hours * 60 + minutes) * (text[at] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1
        || day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute - offsetMinutes) * 60000
        + qint64(second) * 1000 + millisecond;
}

} // namespace IsoInstant
