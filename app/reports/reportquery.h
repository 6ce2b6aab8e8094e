#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// Rules of server-side reports. The server computes a report once into a snapshot; the client
// keeps that snapshot's totals and first page of rows, appends later pages of the same snapshot
// by cursor and exports the whole snapshot. Nothing is grouped, rounded or summed here: these
// functions only build the requests and decide whether an answer continues the report on screen.
class ReportQuery
{
public:
    // Rows per page, asked for by every query and page request.
    static constexpr int pageSize = 500;
    // The longest search text sent, in UTF-16 code units.
    static constexpr int maxSearchLength = 4096;

    // Failure texts, and the texts of the export.
    static constexpr char queryFailedText[] = "Report request failed";
    static constexpr char pageFailedText[] = "Report page unavailable";
    static constexpr char notContinuingText[]
        = "Report page does not continue the current snapshot; regenerate the report";
    static constexpr char exportFailedText[] = "Export failed";
    static constexpr char exportUnsavedText[] = "Unable to save the export";
    static constexpr char exportSavedText[] = "Report exported from its server snapshot";
    static constexpr char exportDialogTitle[] = "Save report";

    // The filter object of a query, possibly empty, with in this order:
    // `project_ids` = [projectId] when projectId is not empty; `billable` = true for exactly
    // "true", false for exactly "false" (no key for any other text); `search` = search trimmed
    // and cut to its first 4,096 code units (one fewer when the cut would split a surrogate
    // pair), no key when the trimmed text is empty.
    static QJsonObject filters(const QString &projectId, const QString &billable, const QString &search);

    // The query body {from_date, to_date, timezone (all as given), group_by: [group],
    // limit: 500} plus `filters` only when filters(...) is not empty.
    static QJsonObject queryBody(const QString &fromDate, const QString &toDate, const QString &zone,
        const QString &group, const QString &projectId = {}, const QString &billable = {}, const QString &search = {});

    // "/workspaces/<workspace>/reports/<kind>/query" (inserted as they are).
    static QString queryPath(const QString &workspaceId, const QString &kind);

    // The cursor's UTF-8 bytes, every byte but A-Z, a-z, 0-9, "-", ".", "_" and "~" written as
    // "%" and two upper-case hexadecimal digits.
    static QString encodeCursor(const QString &cursor);

    // "/workspaces/<workspace>/report-snapshots/<snapshot>?limit=500&cursor=<encoded cursor>"
    // for the next page of result; empty when result.has_more is not true, or its snapshot_id or
    // next_cursor is not a non-empty text (then no page is requested and nothing is said).
    static QString nextPagePath(const QString &workspaceId, const QJsonObject &result);

    // "/workspaces/<workspace>/report-snapshots/<snapshot>/export?format=<format>" (as they are);
    // the caller prefixes the server address and "/v1".
    static QString exportPath(const QString &workspaceId, const QString &snapshotId, const QString &format);
    // The name the save dialog proposes: "timer-report." + format.
    static QString exportFileName(const QString &format);

    // Appends a page answer to result (changed in place) when it continues it: result.snapshot_id
    // is a non-empty text, page.snapshot_id is the same text and result.has_more is true. Then
    // page.rows are appended in order, has_more becomes page.has_more (false when absent),
    // next_cursor becomes page.next_cursor as sent (removed when the page has none); totals and
    // every other key stay. Otherwise result is unchanged, *reason = notContinuingText and the
    // answer is false.
    static bool appendPage(QJsonObject &result, const QJsonObject &page, QString *reason = nullptr);
    // The same for a result whose rows are kept apart in `rows` (result then holds no `rows` key):
    // the page's rows are appended to `rows` in place, so a long report is never copied whole to
    // take one more page. Nothing changes when the page is refused.
    static bool appendPage(QJsonObject &result, QJsonArray &rows, const QJsonObject &page, QString *reason = nullptr);

    // The status line after a query answered 200: "First 500 rows shown; load more to continue.
    // Exports contain the complete snapshot." when answer.has_more is true, else
    // "Server snapshot loaded".
    static QString loadedMessage(const QJsonObject &answer);
    // The status line after an accepted page: "<n> rows loaded; more remain" while
    // result.has_more is true, else "All <n> rows loaded", n the rows now held.
    static QString pageMessage(const QJsonObject &result);
    // The same with the number of rows held given apart (for rows kept outside the result).
    static QString pageMessage(const QJsonObject &result, qsizetype rowCount);

    // The failure text of a refused query or page: answer.error.message when it is a non-empty
    // text, else fallback (queryFailedText or pageFailedText).
    static QString failureMessage(const QJsonObject &answer, const QString &fallback);
};
