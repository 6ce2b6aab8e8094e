/*
 * Turns the text of a CSV export into rows ready to be stored as time entries. The text is first
 * split by records, a character-by-character state machine, then read finds the columns by the
 * header and checks the data records one at a time. Trouble with the file as a whole ends the call
 * with false, while trouble with one record is kept in that row's error and the rest are still
 * read. Local times become UTC on the way, and project names become ids where the catalog knows
 * them.
 */
#include "csvimport.h"

#include "devhelpers.h"

#include <QHash>
#include <QJsonValue>
#include <QRegularExpression>

namespace CsvImport {

namespace {

// Compared with QString::size, so it counts UTF-16 units, and a character outside the basic plane
// takes two.
constexpr qsizetype maxDescription = 3000;

// Header cells and the names looked up both pass through here, so " START Date " and "Start date"
// meet as "start date".
QString column(const QString &name)
{
    return name.trimmed().toLower();
}

QDate dateOf(const QString &text)
{
    // The pattern settles only the shape: 2025-02-30 matches, and QDate then makes it an invalid
    // date, which localMoment refuses.
    static const QRegularExpression pattern(QStringLiteral("\\A(\\d{4})-(\\d{2})-(\\d{2})\\z"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return QDate();
    return QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

QTime timeOf(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\A(\\d{2}):(\\d{2})(?::(\\d{2}))?\\z"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return QTime();
    // Without seconds the third capture is empty and toInt gives 0, so 08:15 means 08:15:00. A
    // value such as 24:00 fits the pattern but yields an invalid QTime.
    return QTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
}

// The moment of a local date and time in the zone; invalid when either part is malformed or the
// clock never shows that time there (the hour skipped when daylight-saving time begins).
QDateTime localMoment(const QString &dateText, const QString &timeText, const QTimeZone &zone, QString *problem)
{
    const QDate date = dateOf(dateText);
    const QTime time = timeOf(timeText);
    if (!date.isValid() || !time.isValid()) {
        *problem = QStringLiteral("needs a YYYY-MM-DD date and an HH:MM or HH:MM:SS time");
        return QDateTime();
    }
    const QDateTime moment(date, time, zone);
    // QDateTime may move a skipped local time instead of calling it invalid, so the date and time
    // are read back and compared. In New York, 02:30 on 2025-03-09 could come back as 03:30 and is
    // refused.
    if (!moment.isValid() || moment.date() != date || moment.time() != time) {
        *problem = QStringLiteral("names a local time that does not exist in ") + QString::fromUtf8(zone.id());
        return QDateTime();
    }
    return moment.toUTC();
}

// Yes/No as export tools write it; empty counts as not billable.
bool billableOf(const QString &text, bool *value)
{
    // An unknown word returns false and leaves *value untouched, so the caller can tell it from a
    // plain No.
    const QString word = text.trimmed().toLower();
    if (word.isEmpty() || word == u"no" || word == u"false" || word == u"0") {
        *value = false;
        return true;
    }
    if (word == u"yes" || word == u"true" || word == u"1") {
        *value = true;
        return true;
    }
    return false;
}

// The first project whose name matches without regard to case wins. An empty result covers both a
// blank name and an unknown one.
QString projectIdOf(const QString &name, const QJsonArray &projects)
{
    const QString wanted = name.trimmed();
    if (wanted.isEmpty())
        return QString();
    for (const QJsonValue &value : projects) {
        const QJsonObject project = value.toObject();
        if (project.value(QStringLiteral("name")).toString().compare(wanted, Qt::CaseInsensitive) == 0)
            return project.value(QStringLiteral("id")).toString();
    }
    return QString();
}

} // namespace

// *out is assigned only after the whole text has been read, so a failed call leaves the caller's
// list as it was. The error pointer may be null here.
bool records(const QString &input, QList<QStringList> *out, QString *error)
{
    QStringView text(input);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.sliced(1);

    QList<QStringList> result;
    QStringList record;
    QString field;
    bool quoted = false; // inside a quoted field
    bool closedQuote = false; // the current field's closing quote has been read
    bool fieldQuoted = false; // the current field began with a quote
    int number = 1;
    const auto endField = [&] {
        record.append(field);
        field.clear();
        closedQuote = false;
        fieldQuoted = false;
    };
    const auto endRecord = [&] {
        // Must be worked out before endField appends the field and resets the flags. A line
        // holding only "" is a record with one empty field, while a line with nothing on it is
        // dropped.
        const bool blank = record.isEmpty() && field.isEmpty() && !fieldQuoted;
        endField();
        if (!blank)
            result.append(record);
        record.clear();
        ++number;
    };

    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        // Between quotes, commas and line breaks are plain text and a doubled quote stands for
        // one, so "a ""b""" reads as a "b". The second quote of a pair is skipped, or it would be
        // taken for the closing one.
        if (quoted) {
            if (c != u'"') {
                field.append(c);
            } else if (i + 1 < size && text.at(i + 1) == u'"') {
                field.append(c);
                ++i;
            } else {
                quoted = false;
                closedQuote = true;
            }
            continue;
        }
        if (c == u',') {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            endRecord();
            // CR followed by LF is one line break, so the LF is stepped over here.
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
        } else if (closedQuote) {
            // After the closing quote only a comma or a line break is accepted; even a blank
            // before the comma is an error.
            if (error)
                *error = QStringLiteral("Record %1: text follows a closing quote.").arg(number);
            return false;
        } else if (c == u'"' && field.isEmpty() && !fieldQuoted) {
            // A quote opens a quoted field only as its first character. In 5"x or after a leading
            // blank it is kept as ordinary text.
            quoted = true;
            fieldQuoted = true;
        } else {
            field.append(c);
        }
    }
    if (quoted) {
        if (error)
            *error = QStringLiteral("Record %1: a quoted field is not closed.").arg(number);
        return false;
    }
    // The last record may lack a line break. The fieldQuoted test keeps a final "" that would
    // otherwise look like nothing at all.
    if (!record.isEmpty() || !field.isEmpty() || fieldQuoted)
        endRecord();
    *out = result;
    return true;
}

bool read(const QString &content, const QTimeZone &zone, const QJsonArray &projects, QList<Row> *rows, QString *error)
{
    QList<QStringList> all;
    if (!records(content, &all, error))
        return false;
    if (all.isEmpty()) {
        *error = QStringLiteral("The file is empty.");
        return false;
    }

    QHash<QString, qsizetype> columns;
    const QStringList header = all.first();
    // When two header cells have the same name, the later column replaces the earlier one.
    for (qsizetype i = 0; i < header.size(); ++i)
        columns.insert(column(header.at(i)), i);
    for (const char *required : { "Start date", "Start time", "End date", "End time" }) {
        if (!columns.contains(column(QString::fromLatin1(required)))) {
            *error = QStringLiteral("The header has no \"%1\" column.").arg(QString::fromLatin1(required));
            return false;
        }
    }
    if (all.size() < 2) {
        *error = QStringLiteral("The file holds no time entries.");
        return false;
    }

    // An absent optional column reads as an empty string, which gives an empty description, no
    // project and not billable.
    const auto cell = [&columns](const QStringList &record, const char *name) {
        const qsizetype at = columns.value(column(QString::fromLatin1(name)), -1);
        return at >= 0 && at < record.size() ? record.at(at) : QString();
    };

    QList<Row> result;
    for (qsizetype r = 1; r < all.size(); ++r) {
        const QStringList &record = all.at(r);
        Row row;
        // Index 0 is the header, numbered 1, so the first data record is number 2.
        row.record = int(r + 1);
        const auto refuse
            = [&row](const QString &why) { row.error = QStringLiteral("Record %1 %2.").arg(row.record).arg(why); };
        // A differing field count often means an unquoted comma, which would shift the later
        // values into the wrong columns.
        if (record.size() != header.size()) {
            refuse(QStringLiteral("has %1 fields where the header has %2").arg(record.size()).arg(header.size()));
            result.append(row);
            continue;
        }
        QString problem;
        // With the zone Europe/Berlin, 2025-03-04 and 09:15 become 2025-03-04T08:15:00Z in the
        // entry.
        const QDateTime start = localMoment(cell(record, "Start date"), cell(record, "Start time"), zone, &problem);
        if (!start.isValid()) {
            refuse(QStringLiteral("start ") + problem);
            result.append(row);
            continue;
        }
        const QDateTime stop = localMoment(cell(record, "End date"), cell(record, "End time"), zone, &problem);
        if (!stop.isValid()) {
            refuse(QStringLiteral("end ") + problem);
            result.append(row);
            continue;
        }
        if (!(start < stop)) {
            refuse(QStringLiteral("ends before or when it starts"));
            result.append(row);
            continue;
        }
        const QString description = cell(record, "Description");
        if (description.size() > maxDescription) {
            refuse(QStringLiteral("has a description longer than %1 characters").arg(maxDescription));
            result.append(row);
            continue;
        }
        bool billable = false;
        if (!billableOf(cell(record, "Billable"), &billable)) {
            refuse(QStringLiteral("has a Billable value other than Yes or No"));
            result.append(row);
            continue;
        }
        const QString projectName = cell(record, "Project").trimmed();
        // An unknown project does not refuse the row: the entry gets a null project_id, while the
        // identity below still carries the name.
        const QString projectId = projectIdOf(projectName, projects);

        row.valid = true;
        row.entry = { { QStringLiteral("start_at"), Dev::stamp(start) },
            { QStringLiteral("stop_at"), Dev::stamp(stop) }, { QStringLiteral("description"), description },
            { QStringLiteral("project_id"),
                projectId.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(projectId) },
            { QStringLiteral("billable"), billable } };
        // The separator stands between the parts so that the end of one and the start of the next
        // cannot run together. The project goes in by lower-cased name, not id, so the identity
        // does not depend on what the catalog holds.
        const QChar separator(u'\x1f');
        row.identity = Dev::stamp(start) + separator + Dev::stamp(stop) + separator + description + separator
            + projectName.toLower() + separator + (billable ? u'1' : u'0');
        result.append(row);
    }
    *rows = result;
    return true;
}

} // namespace CsvImport
