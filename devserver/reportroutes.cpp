// Reports: a query computes a report once into a snapshot (its rows and totals, kept in the
// database under a new id bound to the workspace and the member who ran it); the answer carries the
// totals and the first page, later pages are read by an opaque cursor, and an export writes the
// whole snapshot as CSV, an office workbook, JSON or an HTML page. Members see their own time,
// owners and admins everyone's.
#include "devhelpers.h"
#include "membership.h"
#include "reportengine.h"
#include "reportexport.h"
#include "routes.h"
#include "store.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QSqlQuery>
#include <QtEndian>
#include <QUrl>

namespace {

using Access = DevServer::Access;

// How long a snapshot can be paged and exported after it was made.
constexpr qint64 snapshotLifetimeSeconds = 24 * 3600;

// Every cursor starts with these bytes, whose base64 is "++//", and is 23 bytes long, so its text
// always ends in "=": the characters that a client must percent-encode appear in every cursor.
const QByteArray cursorMarker("\xFB\xEF\xFF", 3);
// Half of the 32 bytes of a SHA-256 code are kept, to keep the cursor short.
constexpr int cursorMacBytes = 16;
// Marker, offset and code: 3 + 4 + 16 = 23 bytes, which make 32 base64 characters with one "=" at
// the end. The 3 has to match the length of cursorMarker and the 4 the size of a quint32.
constexpr int cursorBytes = 3 + 4 + cursorMacBytes;

// Rows are stored one by one under their position, counted from 0, so the primary key serves both
// the order and the reading of a page. No foreign key links the tables, which is why dropExpired()
// clears both itself.
const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS report_snapshots (id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL, secret TEXT NOT NULL, meta TEXT NOT NULL, row_count INTEGER NOT NULL,"
    " created_at TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS report_rows (snapshot_id TEXT NOT NULL, position INTEGER NOT NULL,"
    " data TEXT NOT NULL, PRIMARY KEY (snapshot_id, position))",
};

// A snapshot as held in the database, without its rows. An empty id stands for "none found". The
// secret keys the cursors and is kept out of meta, because meta is sent to the client.
struct Snapshot
{
    QString id;
    QString secret;
    QJsonObject meta;
    // Rows of the whole snapshot, not of a page; page() and offsetOf() measure offsets against it.
    qint64 rowCount = 0;
    bool valid() const { return !id.isEmpty(); }
};

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The query string read as a form: "+" is a space and %XX a byte, so a cursor whose "+", "/" or
// "=" was not percent-encoded by the client does not come back as it was sent. The first value
// of a name counts.
QHash<QString, QString> formQuery(const DevRequest &request)
{
    QHash<QString, QString> values;
    const qsizetype mark = request.target.indexOf(QLatin1Char('?'));
    if (mark < 0)
        return values;
    const auto decode = [](QString part) {
        // The plus signs are replaced before percent-decoding, so that an encoded one survives:
        // a%2Bb+c becomes "a+b c". In the other order both would turn into spaces.
        part.replace(QLatin1Char('+'), QLatin1Char(' '));
        return QUrl::fromPercentEncoding(part.toUtf8());
    };
    for (const QString &pair : request.target.mid(mark + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" divides name from value, so a value may contain more of them. A name
        // without any "=" gets an empty value.
        const qsizetype equals = pair.indexOf(QLatin1Char('='));
        const QString name = decode(equals < 0 ? pair : pair.left(equals));
        if (!values.contains(name))
            values.insert(name, equals < 0 ? QString() : decode(pair.mid(equals + 1)));
    }
    return values;
}

// Binds an offset to one snapshot with an HMAC under that snapshot's own secret. The line feed
// separates the id from the digits of the offset. A changed offset, or a cursor of another
// snapshot, therefore gives a different code in offsetOf().
QByteArray cursorMac(const Snapshot &snapshot, quint32 offset)
{
    return QMessageAuthenticationCode::hash(
        snapshot.id.toUtf8() + '\n' + QByteArray::number(offset), snapshot.secret.toUtf8(), QCryptographicHash::Sha256)
        .left(cursorMacBytes);
}

// Lays out the marker, the offset with its highest byte first, and the code: offset 500 is stored
// as 00 00 01 F4. offsetOf() takes the same layout apart, so the two must change together. The
// offset has to fit in 32 bits.
QString cursorFor(const Snapshot &snapshot, qint64 offset)
{
    QByteArray bytes = cursorMarker;
    char position[4];
    qToBigEndian(quint32(offset), position);
    bytes.append(position, 4);
    bytes += cursorMac(snapshot, quint32(offset));
    return QString::fromLatin1(bytes.toBase64());
}

// The offset a cursor of this snapshot stands for; nullopt for any other text.
std::optional<qint64> offsetOf(const Snapshot &snapshot, const QString &cursor)
{
    const QByteArray text = cursor.toLatin1();
    const auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &decoded = result.decoded;
    // The size is checked before any byte is read at a fixed place. Encoding the bytes again and
    // comparing accepts just one spelling: 23 bytes leave two unused bits in the last character,
    // so several texts could otherwise decode to the same cursor.
    if (!result || decoded.size() != cursorBytes || decoded.toBase64() != text || !decoded.startsWith(cursorMarker))
        return std::nullopt;
    const quint32 offset = qFromBigEndian<quint32>(decoded.constData() + cursorMarker.size());
    const QByteArray mac = decoded.mid(cursorMarker.size() + 4);
    // An offset equal to the row count passes and leads to an empty last page; only one beyond it
    // is refused.
    if (mac != cursorMac(snapshot, offset) || qint64(offset) > snapshot.rowCount)
        return std::nullopt;
    return qint64(offset);
}

// Harmless to repeat on an existing database because of IF NOT EXISTS. Stops at the first
// statement that fails.
bool createTables(Store &store)
{
    for (const char *statement : schema) {
        QSqlQuery query(store.database());
        if (!query.exec(QString::fromLatin1(statement)))
            return false;
    }
    return true;
}

// Called by query() alone, so old snapshots stay in the database until the next accepted report
// query. A failed delete is not reported, but loadSnapshot() checks the age itself and does not
// hand out what was left behind.
void dropExpired(Store &store)
{
    // created_at is compared as text, which relies on stamps sorting in the order of time.
    const QString before = Dev::stamp(Dev::now().addSecs(-snapshotLifetimeSeconds));
    // The rows go first, since the subquery finds them through the snapshots that the second
    // statement deletes.
    QSqlQuery rows(store.database());
    rows.prepare(QStringLiteral("DELETE FROM report_rows WHERE snapshot_id IN"
                                " (SELECT id FROM report_snapshots WHERE created_at < ?)"));
    rows.addBindValue(before);
    rows.exec();
    QSqlQuery snapshots(store.database());
    snapshots.prepare(QStringLiteral("DELETE FROM report_snapshots WHERE created_at < ?"));
    snapshots.addBindValue(before);
    snapshots.exec();
}

// The snapshot with that id when it was made in that workspace by that member and has not expired.
Snapshot loadSnapshot(Store &store, const QString &id, const QString &workspaceId, const QString &userId)
{
    QSqlQuery query(store.database());
    query.prepare(QStringLiteral("SELECT secret, meta, row_count FROM report_snapshots"
                                 " WHERE id = ? AND workspace_id = ? AND user_id = ? AND created_at >= ?"));
    query.addBindValue(id);
    query.addBindValue(workspaceId);
    query.addBindValue(userId);
    // The counterpart of the limit in dropExpired(): deleted when older than the cutoff, still
    // readable when exactly on it.
    query.addBindValue(Dev::stamp(Dev::now().addSecs(-snapshotLifetimeSeconds)));
    // Stays without an id when nothing matches or the query fails, so callers have to ask valid()
    // before using it.
    Snapshot snapshot;
    if (query.exec() && query.next()) {
        snapshot.id = id;
        snapshot.secret = query.value(0).toString();
        snapshot.meta = QJsonDocument::fromJson(query.value(1).toString().toUtf8()).object();
        snapshot.rowCount = query.value(2).toLongLong();
    }
    return snapshot;
}

// Reads up to limit rows from a position on; offset 500 with limit 500 gives positions 500 to 999.
// Positions are the row indexes given by saveSnapshot(), so an offset needs no conversion. A
// failed query gives an empty array, just as no rows would.
QJsonArray loadRows(Store &store, const QString &snapshotId, qint64 offset, qint64 limit)
{
    QJsonArray rows;
    QSqlQuery query(store.database());
    // The rows are read once from first to last, so the driver need not keep earlier ones for
    // going back.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT data FROM report_rows WHERE snapshot_id = ? AND position >= ?"
                                 " ORDER BY position LIMIT ?"));
    query.addBindValue(snapshotId);
    query.addBindValue(offset);
    query.addBindValue(limit);
    if (!query.exec())
        return rows;
    while (query.next())
        rows.append(QJsonDocument::fromJson(query.value(0).toByteArray()).object());
    return rows;
}

// Writes the head record, then each row under its index, and gives up at the first failure. The
// caller must have set the id, secret, row count and meta, with generated_at in it.
bool saveSnapshot(
    Store &store, const Snapshot &snapshot, const QString &workspaceId, const QString &userId, const QJsonArray &rows)
{
    QSqlQuery head(store.database());
    head.prepare(QStringLiteral("INSERT INTO report_snapshots(id, workspace_id, user_id, secret, meta, row_count,"
                                " created_at) VALUES(?,?,?,?,?,?,?)"));
    head.addBindValue(snapshot.id);
    head.addBindValue(workspaceId);
    head.addBindValue(userId);
    head.addBindValue(snapshot.secret);
    head.addBindValue(QString::fromUtf8(compact(snapshot.meta)));
    head.addBindValue(snapshot.rowCount);
    // The lifetime counts from the same stamp that the client sees as generated_at.
    head.addBindValue(snapshot.meta.value(QStringLiteral("generated_at")).toString());
    if (!head.exec())
        return false;
    // Prepared once and run again for each row with new values bound by place, which spares
    // parsing the statement for every row.
    QSqlQuery row(store.database());
    row.prepare(QStringLiteral("INSERT INTO report_rows(snapshot_id, position, data) VALUES(?,?,?)"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        row.bindValue(0, snapshot.id);
        row.bindValue(1, qint64(i));
        row.bindValue(2, QString::fromUtf8(compact(rows.at(i).toObject())));
        if (!row.exec())
            return false;
    }
    return true;
}

// The stopped, not deleted entries of the workspace; only the member's own unless they see everyone's.
QJsonArray reportableEntries(Store &store, const QString &workspaceId, const QString &onlyUserId)
{
    // No date condition here: ReportEngine::compute() decides which entries touch the range, as
    // that depends on the zone of the query.
    QJsonArray list;
    QSqlQuery query(store.database());
    query.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT data FROM time_entries WHERE workspace_id = ? AND deleted_at IS NULL"
                                 " AND stop_at IS NOT NULL");
    // An empty id means the entries of everyone. The same test guards the binding below, because
    // the number of bound values has to match the placeholders.
    if (!onlyUserId.isEmpty())
        sql += QStringLiteral(" AND user_id = ?");
    query.prepare(sql);
    query.addBindValue(workspaceId);
    if (!onlyUserId.isEmpty())
        query.addBindValue(onlyUserId);
    if (!query.exec())
        return list;
    while (query.next())
        list.append(QJsonDocument::fromJson(query.value(0).toByteArray()).object());
    return list;
}

// One answer for an id that is unknown, expired, or made by another member or in another
// workspace, so the reply does not tell which it was.
DevReply snapshotNotFound()
{
    return Dev::error(404, QStringLiteral("REPORT_SNAPSHOT_NOT_FOUND"),
        QStringLiteral("No such report snapshot; run the report again."));
}

// A page of the snapshot from offset: its rows, whether more follow and the cursor of the next.
QJsonObject page(const Snapshot &snapshot, qint64 offset, const QJsonArray &rows)
{
    // Counts the rows really delivered, not the limit asked for. With 1,200 rows, a page of 500
    // from offset 500 ends at 1,000, so more follow and the next cursor stands for 1,000; the page
    // after it ends at 1,200 and carries no cursor.
    const bool more = offset + rows.size() < snapshot.rowCount;
    QJsonObject answer { { QStringLiteral("snapshot_id"), snapshot.id }, { QStringLiteral("rows"), rows },
        { QStringLiteral("has_more"), more } };
    if (more)
        answer.insert(QStringLiteral("next_cursor"), cursorFor(snapshot, offset + rows.size()));
    return answer;
}

// Runs a report: checks membership, kind and body, computes over the entries the member may see,
// stores the outcome and answers with its first page. All checks come before the first write, so a
// refused request changes nothing here.
DevReply query(DevServer &server, DevRequest &request)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    QString role;
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, &role))
        return *refusal;
    const QString kind = request.params.value(QStringLiteral("kind"));
    // The kind is part of the path, so an unknown one is a 404, while a bad body is a 422.
    if (!ReportEngine::kinds().contains(kind))
        return Dev::error(404, QStringLiteral("REPORT_KIND_NOT_FOUND"), QStringLiteral("No such kind of report."));
    ReportEngine::Query asked;
    const QString problem = ReportEngine::parseQuery(kind, request.json, &asked);
    if (!problem.isEmpty())
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), problem);

    Store &store = server.store();
    dropExpired(store);
    const QJsonArray entries
        = reportableEntries(store, workspaceId, Membership::seesEveryone(role) ? QString() : request.userId);
    // Names and rounding are taken as they are now. The computed rows are what gets stored, so
    // renaming a project or changing the rounding later does not alter this snapshot.
    const ReportEngine::Result result = ReportEngine::compute(asked, entries,
        ReportEngine::Names::of(store, workspaceId, entries), ReportEngine::Rounding::of(store.workspace(workspaceId)));

    Snapshot snapshot;
    // The id is needed before meta is built, as meta repeats it.
    snapshot.id = Dev::newId();
    snapshot.secret = Dev::newSecret(16);
    snapshot.rowCount = result.rows.size();
    // Later requests know the report only through this object: exports take the kind, dates, zone,
    // grouping and totals from it, so a key renamed here has to be renamed in
    // ReportExport::table() too.
    snapshot.meta = QJsonObject { { QStringLiteral("snapshot_id"), snapshot.id }, { QStringLiteral("kind"), kind },
        { QStringLiteral("from_date"), asked.from.toString(Qt::ISODate) },
        { QStringLiteral("to_date"), asked.to.toString(Qt::ISODate) }, { QStringLiteral("timezone"), asked.timezone },
        { QStringLiteral("group_by"), QJsonArray { asked.group } },
        { QStringLiteral("generated_at"), Dev::stamp(Dev::now()) }, { QStringLiteral("row_count"), snapshot.rowCount },
        { QStringLiteral("totals"), result.totals } };
    // Echoed as the client sent them, and left out when it sent none.
    if (request.json.contains(QStringLiteral("filters")))
        snapshot.meta.insert(QStringLiteral("filters"), request.json.value(QStringLiteral("filters")));
    // Without a secret the cursors would have no key, so an empty one counts as a failed save.
    if (snapshot.secret.isEmpty() || !saveSnapshot(store, snapshot, workspaceId, request.userId, result.rows))
        return Dev::storeFailure();

    // The totals of the whole snapshot and its first page.
    QJsonArray rows;
    // The limit may be larger than the report; the smaller of the two ends the loop.
    for (qsizetype i = 0; i < qMin<qsizetype>(asked.limit, result.rows.size()); ++i)
        rows.append(result.rows.at(i));
    QJsonObject answer = snapshot.meta;
    const QJsonObject first = page(snapshot, 0, rows);
    // Lays the page over the meta, so the answer has the totals next to rows, has_more and perhaps
    // next_cursor. snapshot_id is in both with the same value.
    for (auto it = first.begin(); it != first.end(); ++it)
        answer.insert(it.key(), it.value());
    return Dev::json(200, answer);
}

// The snapshot named by the path, for a member of its workspace who made it; or the refusal.
std::optional<DevReply> pathSnapshot(DevServer &server, const DevRequest &request, Snapshot *snapshot)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    // The role is not asked for: a snapshot opens only for the member who made it, owners and
    // admins included.
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, nullptr))
        return refusal;
    *snapshot = loadSnapshot(server.store(), request.params.value(QStringLiteral("id")), workspaceId, request.userId);
    if (!snapshot->valid())
        return snapshotNotFound();
    return std::nullopt;
}

// Reads a further page from the stored rows; nothing is computed again.
DevReply nextPage(DevServer &server, DevRequest &request)
{
    Snapshot snapshot;
    if (const auto refusal = pathSnapshot(server, request, &snapshot))
        return *refusal;
    const QHash<QString, QString> asked = formQuery(request);
    qint64 limit = ReportEngine::defaultLimit;
    // A limit that is present must be valid, so "limit=" with nothing after it is refused and does
    // not fall back to the default. The limit is not part of the cursor and may differ from page
    // to page.
    if (asked.contains(QStringLiteral("limit"))) {
        bool ok = false;
        limit = asked.value(QStringLiteral("limit")).toLongLong(&ok);
        if (!ok || limit < 1 || limit > ReportEngine::maximumLimit)
            return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
                QStringLiteral("limit must be a whole number from 1 to 1,000."));
    }
    qint64 offset = 0;
    const QString cursor = asked.value(QStringLiteral("cursor"));
    // Without a cursor, or with an empty one, reading starts at the first row.
    if (!cursor.isEmpty()) {
        const std::optional<qint64> found = offsetOf(snapshot, cursor);
        if (!found)
            return Dev::error(400, QStringLiteral("INVALID_CURSOR"),
                QStringLiteral("The cursor does not belong to this report snapshot."));
        offset = *found;
    }
    return Dev::json(200, page(snapshot, offset, loadRows(server.store(), snapshot.id, offset, limit)));
}

// Writes all rows of the snapshot in the format asked for, whatever page the client has reached.
DevReply exportSnapshot(DevServer &server, DevRequest &request)
{
    Snapshot snapshot;
    if (const auto refusal = pathSnapshot(server, request, &snapshot))
        return *refusal;
    // A missing format comes back as an empty text, which is not in the list and is refused like
    // any other unknown one; there is no default.
    const QString format = formQuery(request).value(QStringLiteral("format"));
    if (!ReportExport::formats().contains(format))
        return Dev::error(
            400, QStringLiteral("UNSUPPORTED_FORMAT"), QStringLiteral("The format must be csv, xlsx, json or html."));
    const QJsonArray rows = loadRows(server.store(), snapshot.id, 0, snapshot.rowCount);
    DevReply reply;
    reply.contentType = ReportExport::contentType(format);
    // JSON keeps the stored structure of meta and rows, while the other formats go through the
    // flat table.
    if (format == QLatin1String("json")) {
        reply.body = ReportExport::json(snapshot.meta, rows);
    } else {
        const ReportExport::Table table = ReportExport::table(snapshot.meta, rows);
        if (format == QLatin1String("csv"))
            reply.body = ReportExport::csv(table);
        else if (format == QLatin1String("html"))
            reply.body = ReportExport::html(table);
        else
            reply.body = ReportExport::xlsx(
                table, Dev::storedInstant(snapshot.meta.value(QStringLiteral("generated_at")).toString()));
        // Only the workbook can come back empty: CSV has at least its byte-order mark and HTML its
        // frame.
        if (reply.body.isEmpty())
            return Dev::error(500, QStringLiteral("EXPORT_FAILED"), QStringLiteral("The export could not be written."));
    }
    // Dates were checked when the report was made, so the name needs no further care.
    const QString name = QStringLiteral("tallyway-report-%1-%2.%3")
                             .arg(snapshot.meta.value(QStringLiteral("from_date")).toString(),
                                 snapshot.meta.value(QStringLiteral("to_date")).toString(), format);
    // Makes browsers save the reply under this name instead of showing it, which matters most for
    // HTML and JSON.
    reply.headers.append({ QByteArrayLiteral("Content-Disposition"),
        QByteArrayLiteral("attachment; filename=\"") + name.toLatin1() + '"' });
    return reply;
}

} // namespace

// The tables have to exist before a handler can run. If they cannot be created, none of the report
// routes is registered and the function returns without a message.
void registerReportRoutes(DevServer &server)
{
    if (!createTables(server.store()))
        return;
    server.route("POST", QStringLiteral("/v1/workspaces/{ws}/reports/{kind}/query"), { Access::User, true }, query);
    server.route("GET", QStringLiteral("/v1/workspaces/{ws}/report-snapshots/{id}"), { Access::User }, nextPage);
    server.route(
        "GET", QStringLiteral("/v1/workspaces/{ws}/report-snapshots/{id}/export"), { Access::User }, exportSnapshot);
}
