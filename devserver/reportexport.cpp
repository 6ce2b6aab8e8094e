/*
 * Turns a stored report snapshot, its meta and its rows, into the bytes of a download. Except for
 * JSON, the path has two steps: table() flattens the snapshot into a grid of cells with a header
 * and a closing total line, and csv(), xlsx() or html() writes out that finished grid. A column is
 * therefore decided once in table() and shows up alike in those three formats. Each cell carries a
 * flag telling the writers whether it is a number to write as it stands or a text to quote or
 * escape. json() skips the grid and writes the stored objects themselves.
 */
#include "reportexport.h"

#include "devhelpers.h"
#include "ziparchive.h"

#include <QJsonDocument>
#include <QTimeZone>

namespace ReportExport {

namespace {

// Clearing the number flag is what sends a cell through quoting and escaping in the writers, so
// anything that came from a user has to enter the table through here.
Cell textCell(const QString &text)
{
    return Cell { text, false, 0 };
}

// Fills both forms of the number: the CSV and HTML writers print the text, while sheetXml() writes
// the integer.
Cell numberCell(qint64 value)
{
    return Cell { QString::number(value), true, value };
}

// A text cell without text, used to keep the total line aligned with the header. CSV writes it as
// an empty field and HTML as an empty td, while sheetXml() leaves the cell out.
Cell blank()
{
    return Cell {};
}

// Reads any whole number of a totals object, entry_count included. JSON numbers arrive as doubles,
// which hold integers exactly up to 2^53, and a missing key reads as 0.
qint64 seconds(const QJsonObject &totals, const char *key)
{
    return qint64(totals.value(QLatin1String(key)).toDouble());
}

// Flattens the group labels of a row into one cell: the labels "Acme" and "Website" become "Acme /
// Website". A row without a labels array gives an empty text.
QString labelsOf(const QJsonObject &row)
{
    QStringList labels;
    for (const QJsonValue &label : row.value(QStringLiteral("labels")).toArray())
        labels.append(label.toString());
    return labels.join(QStringLiteral(" / "));
}

// Shows a stored instant as wall clock time in the report's zone: 23:30 UTC on 1 March reads as
// 00:30:00 on 2 March in a zone one hour ahead. The text carries no offset, so the hour repeated
// when clocks go back looks the same both times. A stamp that cannot be read gives an empty cell.
QString localTime(const QJsonValue &stamp, const QTimeZone &zone)
{
    const QDateTime moment = Dev::storedInstant(stamp.toString());
    return moment.isValid() ? moment.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

// Duration cells of a totals object: seconds and clock text, then the rounded pair when rounding.
void appendDurations(QList<Cell> &line, const QJsonObject &totals, bool rounded)
{
    const qint64 raw = seconds(totals, "raw_duration_seconds");
    line << numberCell(raw) << textCell(duration(raw));
    // The flag comes from the totals of the whole report, not from this line, so every line gets
    // as many cells as the header has duration columns. A line lacking the rounded value shows 0
    // instead of shifting its columns.
    if (rounded) {
        const qint64 value = seconds(totals, "rounded_duration_seconds");
        line << numberCell(value) << textCell(duration(value));
    }
}

// A text as XML character data: the five special characters escaped, and the characters that
// XML 1.0 does not allow at all (most control characters, unpaired surrogates) left out.
QString xmlText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied as a whole and the extra ++i steps over its low half. This test
        // has to come before the one for lone surrogates, which would otherwise drop both halves
        // of every character above U+FFFF, such as an emoji.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate())
            continue;
        const char16_t u = c.unicode();
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows. One forbidden character would make the whole sheet unreadable to an XML parser,
        // so it is dropped and the rest of the text kept.
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            continue;
        switch (u) {
        case u'&':
            out += QStringLiteral("&amp;");
            break;
        case u'<':
            out += QStringLiteral("&lt;");
            break;
        case u'>':
            out += QStringLiteral("&gt;");
            break;
        case u'"':
            out += QStringLiteral("&quot;");
            break;
        case u'\'':
            out += QStringLiteral("&apos;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The spreadsheet letters of a zero-based column: 0 is A, 25 is Z, 26 is AA and 701 is ZZ.
QString columnName(qsizetype index)
{
    QString name;
    // The letters have no zero digit, hence the one-based n and the n - 1 in both places. For
    // index 27, n is 28: 27 % 26 is 1 and gives B, then n becomes 27 / 26 = 1 and gives A in
    // front, so the name is AB.
    for (qsizetype n = index + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + char16_t((n - 1) % 26)));
    return name;
}

// Numbers leave before both steps below, so a negative one would keep its plain minus sign and get
// no apostrophe.
QByteArray csvCell(const Cell &cell)
{
    if (cell.number)
        return cell.text.toUtf8();
    QString text = cell.text;
    // A spreadsheet would run these as formulas; the apostrophe makes them plain text.
    if (!text.isEmpty()) {
        const QChar first = text.at(0);
        if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r')
            text.prepend(QLatin1Char('\''));
    }
    // Runs after the apostrophe was added, so that it ends up inside the quotes: =A1,B1 is written
    // as "'=A1,B1". A line break within quotes belongs to the field and does not end the record.
    if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('\n'))
        || text.contains(QLatin1Char('\r'))) {
        // Inner quotes are doubled before the outer ones are put on; the other way round the outer
        // ones would be doubled too.
        text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        text = QLatin1Char('"') + text + QLatin1Char('"');
    }
    return text.toUtf8();
}

// Put at the very start of every XML part of the workbook, since an XML declaration may not have
// anything before it.
const char xmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Writes the only worksheet. The header becomes row 1 and table row i becomes row i + 2, because
// sheet rows count from 1.
QByteArray sheetXml(const Table &table)
{
    QByteArray xml = xmlDeclaration;
    xml += "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    const auto line = [&xml](qsizetype number, const QList<Cell> &cells, bool header) {
        const QByteArray row = QByteArray::number(number);
        xml += "<row r=\"" + row + "\">";
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const Cell &cell = cells.at(i);
            // Each cell names its own place, such as C5 for the third cell of row 5. That is why
            // an empty text cell can be skipped below without moving the cells after it.
            const QByteArray reference = columnName(i).toLatin1() + row;
            if (cell.number) {
                xml += "<c r=\"" + reference + "\"><v>" + QByteArray::number(cell.value) + "</v></c>";
            } else if (!cell.text.isEmpty()) {
                // Style 1 is the second entry of cellXfs in the style sheet written by xlsx(), the
                // one with the bold font, so the order there must not change alone. Inline strings
                // spare the workbook a shared string part, and xml:space keeps leading and
                // trailing blanks.
                xml += "<c r=\"" + reference + "\" t=\"inlineStr\"" + (header ? " s=\"1\"" : "")
                    + "><is><t xml:space=\"preserve\">" + xmlText(cell.text).toUtf8() + "</t></is></c>";
            }
        }
        xml += "</row>";
    };
    QList<Cell> head;
    for (const QString &name : table.header)
        head.append(textCell(name));
    line(1, head, true);
    for (qsizetype i = 0; i < table.rows.size(); ++i)
        line(i + 2, table.rows.at(i), false);
    xml += "</sheetData></worksheet>";
    return xml;
}

} // namespace

// exportSnapshot() accepts exactly these names. A new one also needs a branch in contentType() and
// in exportSnapshot(), whose fallbacks are JSON and the workbook.
const QStringList &formats()
{
    static const QStringList list { QStringLiteral("csv"), QStringLiteral("xlsx"), QStringLiteral("json"),
        QStringLiteral("html") };
    return list;
}

// Any name not matched here is answered as JSON, so the caller has to check the format against
// formats() first.
QByteArray contentType(const QString &format)
{
    if (format == QLatin1String("csv"))
        return "text/csv; charset=utf-8";
    if (format == QLatin1String("xlsx"))
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (format == QLatin1String("html"))
        return "text/html; charset=utf-8";
    return "application/json";
}

// Minutes and seconds are padded to two digits and hours are not wrapped into days: 3725 gives
// 1:02:05 and 360000 gives 100:00:00. A negative count is shown as 0:00:00.
QString duration(qint64 seconds)
{
    const qint64 value = qMax<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(value / 3600)
        .arg(value / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(value % 60, 2, 10, QLatin1Char('0'));
}

// Builds the grid for all three kinds. The header, each line and the total line are put together
// separately, so a change to the columns has to be made in all three places of a branch or the
// cells no longer stand under their names.
Table table(const QJsonObject &meta, const QJsonArray &rows)
{
    const QString kind = meta.value(QStringLiteral("kind")).toString();
    const QJsonObject totals = meta.value(QStringLiteral("totals")).toObject();
    // The presence of the key in the report's totals tells that rounding was active, and this one
    // answer governs the header, every line and the total.
    const bool rounded = totals.contains(QStringLiteral("rounded_duration_seconds"));
    const QTimeZone zone(meta.value(QStringLiteral("timezone")).toString().toUtf8());
    // The grouping is kept as an array, into which query() in reportroutes.cpp puts a single name.
    const QString group = meta.value(QStringLiteral("group_by")).toArray().first().toString();

    Table table;
    table.title = QStringLiteral("Tallyway %1 report").arg(kind);
    table.subtitle
        = QStringLiteral("%1 to %2, %3, grouped by %4")
              .arg(meta.value(QStringLiteral("from_date")).toString(), meta.value(QStringLiteral("to_date")).toString(),
                  meta.value(QStringLiteral("timezone")).toString(), group);
    // Must stay in the order in which appendDurations() adds its cells.
    QStringList durations { QStringLiteral("Duration (seconds)"), QStringLiteral("Duration") };
    if (rounded)
        durations << QStringLiteral("Rounded (seconds)") << QStringLiteral("Rounded");

    // A detailed report has one line per entry, with seven columns ahead of the durations.
    if (kind == QLatin1String("detailed")) {
        table.header = QStringList { QStringLiteral("Group"), QStringLiteral("Date"), QStringLiteral("Start"),
            QStringLiteral("Stop"), QStringLiteral("Description"), QStringLiteral("Member"),
            QStringLiteral("Billable") }
            + durations;
        for (const QJsonValue &value : rows) {
            const QJsonObject row = value.toObject();
            const QJsonObject entry = row.value(QStringLiteral("entry")).toObject();
            QList<Cell> line { textCell(labelsOf(row)), textCell(entry.value(QStringLiteral("date")).toString()),
                textCell(localTime(entry.value(QStringLiteral("start_at")), zone)),
                textCell(localTime(entry.value(QStringLiteral("stop_at")), zone)),
                textCell(entry.value(QStringLiteral("description")).toString()),
                textCell(entry.value(QStringLiteral("user_name")).toString()),
                textCell(
                    entry.value(QStringLiteral("billable")).toBool() ? QStringLiteral("yes") : QStringLiteral("no")) };
            appendDurations(line, row.value(QStringLiteral("totals")).toObject(), rounded);
            table.rows.append(line);
        }
        // The word Total and six blanks fill the seven leading columns, so the sums land under the
        // duration headers.
        QList<Cell> total { textCell(QStringLiteral("Total")), blank(), blank(), blank(), blank(), blank(), blank() };
        appendDurations(total, totals, rounded);
        table.rows.append(total);
        return table;
    }

    // Summary and weekly reports share this part; a weekly one puts the week and its seven days
    // between the group and the entry count.
    const bool weekly = kind == QLatin1String("weekly");
    table.header = QStringList { QStringLiteral("Group") };
    if (weekly)
        table.header << QStringLiteral("Week") << QStringLiteral("Monday (seconds)")
                     << QStringLiteral("Tuesday (seconds)") << QStringLiteral("Wednesday (seconds)")
                     << QStringLiteral("Thursday (seconds)") << QStringLiteral("Friday (seconds)")
                     << QStringLiteral("Saturday (seconds)") << QStringLiteral("Sunday (seconds)");
    table.header << QStringLiteral("Entries");
    table.header += durations;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QJsonObject rowTotals = row.value(QStringLiteral("totals")).toObject();
        QList<Cell> line { textCell(labelsOf(row)) };
        if (weekly) {
            line << textCell(row.value(QStringLiteral("week_start")).toString());
            const QJsonArray days = row.value(QStringLiteral("days")).toArray();
            // Always adds seven cells, Monday first as in the header. A days array that is too
            // short reads as 0 for what it lacks, so the row keeps its width.
            for (int day = 0; day < 7; ++day)
                line << numberCell(qint64(days.at(day).toDouble()));
        }
        line << numberCell(seconds(rowTotals, "entry_count"));
        appendDurations(line, rowTotals, rounded);
        table.rows.append(line);
    }
    QList<Cell> total { textCell(QStringLiteral("Total")) };
    // Eight blanks cover the week and its seven days, as days are not summed over the report.
    if (weekly)
        total << blank() << blank() << blank() << blank() << blank() << blank() << blank() << blank();
    total << numberCell(seconds(totals, "entry_count"));
    appendDurations(total, totals, rounded);
    // Added even when there are no rows, so an empty report still exports one line.
    table.rows.append(total);
    return table;
}

// Writes the header and the lines only; the title and subtitle of the table have no place in this
// format.
QByteArray csv(const Table &table)
{
    // The byte-order mark lets spreadsheet programs recognize UTF-8 instead of assuming a local
    // code page.
    QByteArray out("\xEF\xBB\xBF");
    QList<Cell> head;
    for (const QString &name : table.header)
        head.append(textCell(name));
    const auto line = [&out](const QList<Cell> &cells) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0)
                out += ',';
            out += csvCell(cells.at(i));
        }
        out += "\r\n";
    };
    line(head);
    for (const QList<Cell> &cells : table.rows)
        line(cells);
    return out;
}

// Builds the workbook as a zip of XML parts that refer to each other by path and relationship id.
// Once an add fails, ok stays false and the && skips the remaining parts; the empty result is what
// exportSnapshot() takes as failure.
QByteArray xlsx(const Table &table, const QDateTime &made)
{
    ZipArchive zip(made);
    const QByteArray declaration = xmlDeclaration;
    // Gives the type of each part by its extension or its path. A further part of its own type
    // needs an Override here as well as a relationship that leads to it.
    bool ok = zip.add(QStringLiteral("[Content_Types].xml"),
        declaration
            + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
              "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
              "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
              "<Override PartName=\"/xl/workbook.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
              "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
              "<Override PartName=\"/xl/styles.xml\" "
              "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
              "</Types>");
    // The entry point of the package: a reader follows this relationship to find the workbook.
    ok = ok
        && zip.add(QStringLiteral("_rels/.rels"),
            declaration
                + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                  "Target=\"xl/workbook.xml\"/>"
                  "</Relationships>");
    // The r:id of the sheet is looked up in the relationships part written next, where rId1 points
    // to sheet1.xml.
    ok = ok
        && zip.add(QStringLiteral("xl/workbook.xml"),
            declaration
                + "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""
                  " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                  "<sheets><sheet name=\"Report\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    ok = ok
        && zip.add(QStringLiteral("xl/_rels/workbook.xml.rels"),
            declaration
                + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId2\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                  "Target=\"styles.xml\"/>"
                  "</Relationships>");
    // The smallest style sheet the programs accept: the default font and a bold one for the header.
    ok = ok
        && zip.add(QStringLiteral("xl/styles.xml"),
            declaration
                + "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                  "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
                  "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                  "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
                  "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
                  "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
                  "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
                  "borderId=\"0\"/></cellStyleXfs>"
                  "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
                  "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/></cellXfs>"
                  "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
                  "</styleSheet>");
    ok = ok && zip.add(QStringLiteral("xl/worksheets/sheet1.xml"), sheetXml(table));
    // The archive is finished only when every part went in, so a partial workbook is never
    // returned.
    return ok ? zip.finish() : QByteArray();
}

QByteArray html(const Table &table)
{
    QByteArray out = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>"
        + Dev::htmlEscape(table.title).toUtf8()
        + "</title><style>body{font-family:sans-serif;margin:2em}table{border-collapse:collapse}"
          "th,td{border:1px solid #bbb;padding:4px 8px;text-align:start}td.n{text-align:end}"
          "</style></head><body>\n<h1>"
        + Dev::htmlEscape(table.title).toUtf8() + "</h1>\n<p>" + Dev::htmlEscape(table.subtitle).toUtf8()
        + "</p>\n<table>\n<thead><tr>";
    for (const QString &name : table.header)
        out += "<th>" + Dev::htmlEscape(name).toUtf8() + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const QList<Cell> &cells : table.rows) {
        out += "<tr>";
        for (const Cell &cell : cells) {
            // Number cells hold only digits and perhaps a sign, so they need no escaping; the
            // class aligns them to the end. Texts get dir="auto", which lets the browser choose
            // the direction of each one by its content.
            if (cell.number)
                out += "<td class=\"n\">" + cell.text.toUtf8() + "</td>";
            else
                out += "<td dir=\"auto\">" + Dev::htmlEscape(cell.text).toUtf8() + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</body></html>\n";
    return out;
}

QByteArray json(const QJsonObject &meta, const QJsonArray &rows)
{
    // Row by row, so the whole document is never built as one JSON tree besides the rows.
    QByteArray out = QJsonDocument(meta).toJson(QJsonDocument::Compact);
    // Takes off the closing brace of meta so that the rows can go in as its last member:
    // {"kind":"weekly"} grows into {"kind":"weekly","rows":[...]}. The comma is left out for an
    // empty meta, where it would make the JSON invalid. Meta must not have a rows member of its
    // own, or the name would appear twice.
    out.chop(1);
    if (!meta.isEmpty())
        out += ',';
    out += "\"rows\":[";
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            out += ',';
        out += QJsonDocument(rows.at(i).toObject()).toJson(QJsonDocument::Compact);
    }
    out += "]}";
    return out;
}

} // namespace ReportExport
