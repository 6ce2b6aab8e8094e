#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The files a report snapshot is exported as. Every format holds the same table: one line per
// row of the snapshot, in its order, and a last line with the snapshot's totals.
namespace ReportExport {

struct Cell
{
    QString text;
    bool number = false;
    qint64 value = 0;
};

struct Table
{
    QString title;
    QString subtitle;
    QStringList header;
    QList<QList<Cell>> rows;
};

// Formats, their content types and file extensions.
const QStringList &formats(); // "csv", "xlsx", "json", "html"
QByteArray contentType(const QString &format);

// meta: the snapshot's snapshot_id, kind, from_date, to_date, timezone, group_by, totals and
// generated_at; rows: every row of the snapshot.
Table table(const QJsonObject &meta, const QJsonArray &rows);

// UTF-8 with a byte-order mark, CRLF lines, RFC 4180 quoting; a text cell that a spreadsheet
// would take for a formula (starting with =, +, -, @, a tab or a carriage return) is written
// with a leading apostrophe.
QByteArray csv(const Table &table);
// An office workbook with one sheet "Report": numbers as numbers, texts inline.
QByteArray xlsx(const Table &table, const QDateTime &made);
// A standalone page; every text is escaped, so nothing in a description becomes markup.
QByteArray html(const Table &table);
// The snapshot's meta with all of its rows.
QByteArray json(const QJsonObject &meta, const QJsonArray &rows);

// "h:mm:ss", hours unbounded.
QString duration(qint64 seconds);

} // namespace ReportExport
