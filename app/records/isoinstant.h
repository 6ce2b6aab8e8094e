#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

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
    static const int monthDays[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && leap ? 1 : 0)
        || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    return ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute - offsetMinutes) * 60000 + qint64(second) * 1000
        + millisecond;
}

// Any instant the device accepts in a JSON text: the forms above, else whatever QDateTime reads as
// ISO 8601 with optional fractional seconds; nothing for an empty or malformed text.
inline std::optional<qint64> readAny(const QString &text)
{
    if (const std::optional<qint64> fast = read(text))
        return fast;
    if (text.isEmpty())
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment.toMSecsSinceEpoch();
}

// The canonical form, the one the device writes: "yyyy-MM-ddTHH:mm:ssZ" (20 characters, whole
// seconds, years 1 to 9999).
constexpr qsizetype canonicalLength = 20;

// Writes `milliseconds` in the canonical form into `out`; false (nothing written) when the instant
// has a fraction of a second or falls outside years 1 to 9999.
inline bool writeCanonical(qint64 milliseconds, char *out)
{
    if (milliseconds % 1000 != 0)
        return false;
    qint64 seconds = milliseconds / 1000;
    qint64 days = seconds / 86400;
    qint64 second = seconds % 86400;
    if (second < 0) {
        second += 86400;
        --days;
    }
    // Howard Hinnant's civil_from_days.
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shifted = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const qint64 month = shifted < 10 ? shifted + 3 : shifted - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2);
    if (year < 1 || year > 9999)
        return false;
    const auto put = [&out](qsizetype at, qint64 value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out[at + i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(0, year, 4);
    out[4] = '-';
    put(5, month, 2);
    out[7] = '-';
    put(8, day, 2);
    out[10] = 'T';
    put(11, second / 3600, 2);
    out[13] = ':';
    put(14, second / 60 % 60, 2);
    out[16] = ':';
    put(17, second % 60, 2);
    out[19] = 'Z';
    return true;
}

// The canonical text of `milliseconds`; the empty text when it has none (see writeCanonical).
inline QString canonicalText(qint64 milliseconds)
{
    char written[canonicalLength];
    return writeCanonical(milliseconds, written) ? QString::fromLatin1(written, sizeof written) : QString();
}

// The instant of a text in the canonical form, nothing for any other text (also one that reads,
// but is written otherwise).
inline std::optional<qint64> readCanonical(std::string_view text)
{
    if (qsizetype(text.size()) != canonicalLength)
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    const auto number = [text](size_t from, size_t digits, int *out) {
        int value = 0;
        for (size_t i = from; i < from + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            value = value * 10 + (text[i] - '0');
        }
        *out = value;
        return true;
    };
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' || text[19] != 'Z'
        || !number(0, 4, &year) || !number(5, 2, &month) || !number(8, 2, &day) || !number(11, 2, &hour)
        || !number(14, 2, &minute) || !number(17, 2, &second))
        return std::nullopt;
    const qint64 milliseconds
        = ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000;
    // What does not come back as the same text (the 30th of February, hour 24) is not canonical.
    char written[canonicalLength];
    if (!writeCanonical(milliseconds, written) || std::string_view(written, canonicalLength) != text)
        return std::nullopt;
    return milliseconds;
}

} // namespace IsoInstant
