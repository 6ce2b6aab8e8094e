#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

// Reading a detailed CSV export of another time tracker into time entries. The file is RFC 4180
// text: fields separated by commas, records by CRLF (a lone LF or CR is taken too), a field in
// double quotes may hold commas, line breaks and doubled quotes. The first record names the
// columns, compared without regard to case or surrounding blanks:
//   "Start date", "Start time", "End date", "End time"   required; dates YYYY-MM-DD, times
//                                                        HH:MM or HH:MM:SS, local to the zone given
//   "Description"                                        optional text
//   "Project"                                            optional project name of the workspace
//   "Billable"                                           optional Yes/No, true/false, 1/0 or empty
// Other columns are ignored. Blank records are skipped.
namespace CsvImport {

// The largest content accepted, in UTF-8 bytes, as the client's own limit.
constexpr qint64 maxContentBytes = 900000;

struct Row
{
    int record = 0; // the record's number among the file's non-blank records, the header being 1
    bool valid = false;
    QString error; // why the row cannot be imported
    QJsonObject entry; // start_at, stop_at (UTC), description, project_id, billable
    QString identity; // the row's content as it identifies a source row (start, stop, text, project, billable)
};

// The records of the text (a leading byte order mark is dropped). False with *error when a quoted
// field is not closed or text follows a closing quote.
bool records(const QString &text, QList<QStringList> *out, QString *error);

// The rows of the file read in zone, with projects (the workspace's catalog) matched by name.
// False with *error when the file cannot be read at all: malformed, no header, a required column
// missing, or no data record.
bool read(const QString &content, const QTimeZone &zone, const QJsonArray &projects, QList<Row> *rows, QString *error);

} // namespace CsvImport
