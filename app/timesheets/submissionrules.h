#pragma once

#include <QJsonObject>
#include <QString>

// Rules for preparing a timesheet period and submitting it: the create request, who may preview
// and submit an opened period, when a preview may be submitted and what the submission carries.
// A submission is always confirmed: the member confirms the lock on the period's entries, and
// also the splits when entries cross the period's boundary. It is refused while the offline queue
// holds changes, so the server never locks a period that misses time still on the device.
class SubmissionRules
{
public:
    // Detail of the "invalid_period" status.
    static constexpr char invalidPeriodText[]
        = "Enter a valid period: YYYY-MM-DD dates, start not after end, and a timezone";

    // True for a real calendar day written exactly as "YYYY-MM-DD" (ASCII digits, hyphens, ten
    // characters); "2024-3-1", "2024/03/01" and "2024-02-30" are refused.
    static bool validDate(const QString &text);

    // The create body {from_date, to_date (both as entered), timezone (trimmed)} when both dates
    // are valid, fromDate is not after toDate and the trimmed timezone is not empty; *error is
    // then reset to a null text. Otherwise an empty object, and *error = invalidPeriodText.
    static QJsonObject createBody(
        const QString &fromDate, const QString &toDate, const QString &timezone, QString *error = nullptr);

    // True when userId is not empty, detail.period.user_id equals it, detail.permissions.submit
    // is true and detail.period.status is "draft" or "rejected".
    static bool canPrepare(const QJsonObject &detail, const QString &userId);

    // True when preview.can_submit is true, preview.entries_checksum is a non-empty text,
    // preview.blockers is absent or an empty array, preview.boundary_splits is absent or an empty
    // array or confirmSplits is true, confirmLock is true (always required) and queueEmpty is true.
    static bool canSubmit(const QJsonObject &preview, bool queueEmpty, bool confirmLock, bool confirmSplits);

    // The reviewStatus code when canSubmit refuses: "not_allowed" with an empty queue,
    // "queue_pending" otherwise.
    static QString submitRefusal(bool queueEmpty);

    // {entries_checksum: the preview's value unchanged, local_queue_empty: true,
    //  confirm_boundary_splits: confirmSplits}.
    static QJsonObject submitBody(const QJsonObject &preview, bool confirmSplits);

    // The preview's period version, sent as If-Match (0, which sends none, when absent).
    static qint64 submitVersion(const QJsonObject &preview);

    // "/workspaces/<workspace>/timesheets"; empty when the workspace id is not UUID-shaped.
    static QString createPath(const QString &workspaceId);
    // ".../timesheets/<period>/preview" and ".../timesheets/<period>/submit"; empty unless both
    // ids are UUID-shaped (ids come from server answers and must not reshape the path).
    static QString previewPath(const QString &workspaceId, const QString &periodId);
    static QString submitPath(const QString &workspaceId, const QString &periodId);
};
