#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Rules of the timesheet review screen: which paths may be requested, which list rows are shown,
// which decisions the signed-in member may take on an opened period, how a decision request is
// built and how the server's answer to it is judged. The server enforces every permission; these
// rules only keep the client from offering or sending what it already knows will be refused.
//
// Codes that these rules produce for the `reviewStatus` map: "no_period", "not_allowed",
// "reason_required", "reason_too_long", "network" and "server".
class ReviewState
{
public:
    // A prepared approve, reject or reopen request.
    struct Request
    {
        bool ready = false;
        QString error; // a reviewStatus code when not ready
        QString path; // detail path + "/" + action
        QJsonObject body; // {expected_submission_revision[, reason]}
        qint64 version = 0; // the period's version, sent as If-Match
    };

    // The judgement of a server answer to a review or period request.
    struct ActionOutcome
    {
        bool accepted = false;
        bool reload = false; // the list is stale (404, 409, 412)
        QString message; // error.message, else "HTTP <status>", empty for status 0
    };

    // "^[a-fA-F0-9]{8}-(?:[a-fA-F0-9]{4}-){3}[a-fA-F0-9]{12}$", anchored at the very end of the
    // text so that a trailing newline does not pass ("$" alone accepts one). Built once.
    static const QRegularExpression &uuidShape();
    // True when text has the 8-4-4-4-12 hexadecimal shape, nothing before or after.
    static bool isUuid(const QString &text);

    // True for exactly "review" or "mine" (case-sensitive).
    static bool validScope(const QString &scope);
    // "/workspaces/<workspace>/timesheets?scope=<scope>"; empty when the workspace id is not
    // UUID-shaped or the scope is not valid. An empty path means no request is sent.
    static QString listPath(const QString &workspaceId, const QString &scope);
    // "/workspaces/<workspace>/timesheets/<period>"; empty unless both ids are UUID-shaped.
    static QString detailPath(const QString &workspaceId, const QString &periodId);

    // The rows of a list answer's `items`, in order: objects with a UUID-shaped `id` and, with
    // onlySubmitted, a `status` of exactly "submitted". Kept rows are copied whole.
    static QJsonArray listRows(const QJsonObject &answer, bool onlySubmitted);

    // "reason_too_long" when the reason holds 2,001 or more Unicode code points (any action);
    // "reason_required" when the action is not "approve" and the trimmed reason is empty;
    // otherwise a null QString.
    static QString reasonProblem(const QString &action, const QString &reason);

    // The decisions open to member userId on detail.period, in the order "approve", "reject",
    // "reopen": approve and reject on someone else's "submitted" period with permissions.review;
    // reopen on a "submitted" or "approved" period with permissions.reopen (also one's own).
    static QStringList allowedActions(const QJsonObject &detail, const QString &userId);

    // Prepares action on the opened period. Errors, tested in this order: "no_period" (no
    // UUID-shaped workspace_id and id, or a version of 0 or less), "not_allowed" (action not in
    // allowedActions), then the code of reasonProblem. Ready: path = detailPath of the period's
    // own workspace and id + "/" + action, body = {expected_submission_revision: the period's
    // submission_revision or 0} plus `reason` (trimmed) when it is not empty.
    static Request actionRequest(
        const QJsonObject &detail, const QString &userId, const QString &action, const QString &reason);

    // Accepted for status 200 with an object under `period`. Otherwise the message is
    // answer.error.message, else "HTTP <status>" (for example "HTTP 500"); status 0 (no answer,
    // or a body that was not JSON) leaves it empty. reload for 404, 409 and 412.
    static ActionOutcome actionResult(int status, const QJsonObject &answer);

    // The reviewStatus code of a failed request: "network" for status 0, "server" otherwise.
    static QString failureCode(int status);

    // For every row whose `id` equals periodId, gives `answer` that row's `user_name`.
    static void takeUserName(QJsonObject &answer, const QJsonArray &rows, const QString &periodId);

    // After an accepted decision: every row whose `id` equals periodId takes from answer.period
    // the keys status, version, last_reason, reviewed_at, reviewed_by and submission_revision
    // (a key the answer lacks is removed from the row), and the answer gets the row's user_name.
    static void applyDecision(QJsonArray &rows, QJsonObject &answer, const QString &periodId);
};
