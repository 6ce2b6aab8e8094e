/*
 * Builds the requests for server reports and joins later pages to the result the caller holds.
 * queryBody and queryPath start a report; nextPagePath then reads `has_more`, `snapshot_id` and
 * `next_cursor` from the result to address the following page. appendPage takes a page only if it
 * belongs to the same snapshot, and renews `has_more` and `next_cursor` for the next call of
 * nextPagePath. Paging ends when that path comes back empty. The functions keep no state of their
 * own, so the result object must be carried from one call to the next.
 */
#include "reports/reportquery.h"

#include <QUrl>

#include <QJsonArray>
#include <QJsonValue>

QJsonObject ReportQuery::filters(const QString &projectId, const QString &billable, const QString &search)
{
    QJsonObject filters;
    if (!projectId.isEmpty())
        filters.insert(QStringLiteral("project_ids"), QJsonArray { projectId });
    // The comparison is exact: "True" or an empty text adds no key, so the query goes out without
    // this filter.
    if (billable == QLatin1String("true"))
        filters.insert(QStringLiteral("billable"), true);
    else if (billable == QLatin1String("false"))
        filters.insert(QStringLiteral("billable"), false);

    // Trimming comes before the length test, so surrounding blanks do not use up the limit, and a
    // search of blanks alone sends no key.
    QString text = search.trimmed();
    if (text.size() > maxSearchLength) {
        // If a surrogate pair sits at indexes 4095 and 4096, the unit at 4095 is its first half,
        // so the cut moves back to 4,095 units and drops the whole pair.
        qsizetype length = maxSearchLength;
        // Half a character would reach the server as an unpaired surrogate.
        if (text.at(length - 1).isHighSurrogate())
            --length;
        text.truncate(length);
    }
    if (!text.isEmpty())
        filters.insert(QStringLiteral("search"), text);
    return filters;
}

QJsonObject ReportQuery::queryBody(const QString &fromDate, const QString &toDate, const QString &zone,
    const QString &group, const QString &projectId, const QString &billable, const QString &search)
{
    // The server is sent `group_by` as a list, so the single group is wrapped in an array.
    QJsonObject body { { QStringLiteral("from_date"), fromDate }, { QStringLiteral("to_date"), toDate },
        { QStringLiteral("timezone"), zone }, { QStringLiteral("group_by"), QJsonArray { group } },
        { QStringLiteral("limit"), pageSize } };
    const QJsonObject chosen = filters(projectId, billable, search);
    if (!chosen.isEmpty())
        body.insert(QStringLiteral("filters"), chosen);
    return body;
}

namespace {

// Ids and names in a path come from the server or the window; encoded, they can only ever fill
// their own segment.
QString segment(const QString &value)
{
    // "a/b?c" becomes "a%2Fb%3Fc", so neither character can end the segment; a UUID passes
    // unchanged.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString ReportQuery::queryPath(const QString &workspaceId, const QString &kind)
{
    return QStringLiteral("/workspaces/") + segment(workspaceId) + QStringLiteral("/reports/") + segment(kind)
        + QStringLiteral("/query");
}

// Encoding matters because the cursor stands in a query string: a raw "&" would end the parameter
// and "+" may be read as a space. "a+b=" becomes "a%2Bb%3D".
QString ReportQuery::encodeCursor(const QString &cursor)
{
    // toPercentEncoding leaves exactly the unreserved characters of RFC 3986 as they are.
    return QString::fromLatin1(cursor.toUtf8().toPercentEncoding());
}

QString ReportQuery::nextPagePath(const QString &workspaceId, const QJsonObject &result)
{
    // has_more decides first, so a cursor still present in a finished result does not lead to
    // another request.
    if (!result.value(QLatin1String("has_more")).toBool(false))
        return {};
    const QString snapshotId = result.value(QLatin1String("snapshot_id")).toString();
    const QString cursor = result.value(QLatin1String("next_cursor")).toString();
    if (snapshotId.isEmpty() || cursor.isEmpty())
        return {};
    return QStringLiteral("/workspaces/") + segment(workspaceId) + QStringLiteral("/report-snapshots/")
        + segment(snapshotId) + QStringLiteral("?limit=") + QString::number(pageSize) + QStringLiteral("&cursor=")
        + encodeCursor(cursor);
}

QString ReportQuery::exportPath(const QString &workspaceId, const QString &snapshotId, const QString &format)
{
    return QStringLiteral("/workspaces/") + segment(workspaceId) + QStringLiteral("/report-snapshots/")
        + segment(snapshotId) + QStringLiteral("/export?format=") + segment(format);
}

QString ReportQuery::exportFileName(const QString &format)
{
    return QStringLiteral("timer-report.") + format;
}

bool ReportQuery::appendPage(QJsonObject &result, const QJsonObject &page, QString *reason)
{
    // Taken out and put back, so the rows are not shared while the page is appended to them.
    QJsonArray rows;
    // Holds a `rows` value that is not an array, so that a refused page can leave the result as it
    // was.
    QJsonValue other;
    bool wasArray = false;
    {
        // The inner block matters: taken shares the array's data with rows until it is destroyed.
        // Were it still alive during the append, the first added row would force a copy of all
        // rows.
        const QJsonValue taken = result.take(QLatin1String("rows"));
        wasArray = taken.isArray();
        if (wasArray)
            rows = taken.toArray();
        else
            other = taken;
    }
    // The other overload expects a result without a `rows` key, which is the case only between the
    // take above and the insert below.
    const bool accepted = appendPage(result, rows, page, reason);
    // An accepted page stores the array even if the result had no rows before. A refused page gets
    // back what was taken, and a key that was absent stays absent.
    if (accepted || wasArray)
        result.insert(QStringLiteral("rows"), rows);
    else if (!other.isUndefined())
        result.insert(QStringLiteral("rows"), other);
    return accepted;
}

bool ReportQuery::appendPage(QJsonObject &result, QJsonArray &rows, const QJsonObject &page, QString *reason)
{
    const QJsonValue current = result.value(QLatin1String("snapshot_id"));
    const QJsonValue incoming = page.value(QLatin1String("snapshot_id"));
    // has_more is read from the result held, not from the page, so once the last page is in, any
    // further page is refused even with the right snapshot id.
    const bool continues = current.isString() && !current.toString().isEmpty() && incoming.isString()
        && incoming.toString() == current.toString() && result.value(QLatin1String("has_more")).toBool(false);
    // This return comes before the first change, which is what keeps result and rows untouched
    // when a page is refused.
    if (!continues) {
        if (reason)
            *reason = QString::fromUtf8(notContinuingText);
        return false;
    }

    // A page whose `rows` is missing or not an array adds nothing but is still accepted, and its
    // `has_more` and cursor take effect.
    const QJsonArray more = page.value(QLatin1String("rows")).toArray();
    for (const QJsonValue &row : more)
        rows.append(row);
    result.insert(QStringLiteral("has_more"), page.value(QLatin1String("has_more")).toBool(false));
    // The old cursor must not survive, since nextPagePath would use it to ask for a page already
    // appended. With `has_more` true but no cursor, nextPagePath returns an empty path and paging
    // stops.
    if (page.contains(QLatin1String("next_cursor")))
        result.insert(QStringLiteral("next_cursor"), page.value(QLatin1String("next_cursor")));
    else
        result.remove(QStringLiteral("next_cursor"));
    return true;
}

QString ReportQuery::loadedMessage(const QJsonObject &answer)
{
    // The 500 is written into the text and does not follow pageSize, so the two must be changed
    // together.
    if (answer.value(QLatin1String("has_more")).toBool(false))
        return QStringLiteral("First 500 rows shown; load more to continue. Exports contain the complete snapshot.");
    return QStringLiteral("Server snapshot loaded");
}

QString ReportQuery::pageMessage(const QJsonObject &result)
{
    // Counts the rows inside the result. When they are kept apart this would give 0, so such
    // callers need the overload that takes rowCount.
    return pageMessage(result, result.value(QLatin1String("rows")).toArray().size());
}

QString ReportQuery::pageMessage(const QJsonObject &result, qsizetype rowCount)
{
    // The number is written without digit grouping: 1,000 rows with more to come read "1000 rows
    // loaded; more remain".
    const QString count = QString::number(rowCount);
    if (result.value(QLatin1String("has_more")).toBool(false))
        return QStringLiteral("%1 rows loaded; more remain").arg(count);
    return QStringLiteral("All %1 rows loaded").arg(count);
}

QString ReportQuery::failureMessage(const QJsonObject &answer, const QString &fallback)
{
    // A missing `error`, or one that is not an object, becomes an empty object here, so message is
    // undefined and the fallback is used.
    const QJsonValue message = answer.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    // An empty text would leave the status line blank for a failure.
    return message.isString() && !message.toString().isEmpty() ? message.toString() : fallback;
}
