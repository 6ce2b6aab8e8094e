/*
 * Turns the server's JSON and a member's choice into request paths, filtered rows and verdicts,
 * keeping nothing between calls but fixed constants. Ids must pass isUuid() before they are joined
 * into a path, and an empty path tells the caller to send nothing. A decision runs through
 * actionRequest(), which combines the path, permission and reason rules; its answer goes to
 * actionResult() and, once accepted, to applyDecision(), which updates the caller's rows. Absent
 * ids, permissions and versions read as empty, false or 0, and each of these leads to a refusal.
 */
#include "timesheets/reviewstate.h"

#include <QJsonValue>

namespace {

// The same word is offered by allowedActions(), compared in reasonProblem() and appended to the
// request path, so changing its spelling changes the URL.
QString approve()
{
    return QStringLiteral("approve");
}
QString reject()
{
    return QStringLiteral("reject");
}
QString reopen()
{
    return QStringLiteral("reopen");
}

constexpr qsizetype maxReasonCodePoints = 2000;

// QString::size() counts UTF-16 units, so a character outside the basic plane would count twice.
// The letter "a" followed by one such emoji has size 3 but counts as 2 here. A surrogate without
// its partner counts as one.
qsizetype codePoints(const QString &text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

const QRegularExpression &ReviewState::uuidShape()
{
    // \z instead of $: PCRE's $ also matches before a final newline.
    static const QRegularExpression shape(QStringLiteral("^[a-fA-F0-9]{8}-(?:[a-fA-F0-9]{4}-){3}[a-fA-F0-9]{12}\\z"));
    return shape;
}

bool ReviewState::isUuid(const QString &text)
{
    return uuidShape().match(text).hasMatch();
}

bool ReviewState::validScope(const QString &scope)
{
    return scope == QLatin1String("review") || scope == QLatin1String("mine");
}

QString ReviewState::listPath(const QString &workspaceId, const QString &scope)
{
    // The scope enters the query without escaping, which works because only two plain words get
    // past this test.
    if (!isUuid(workspaceId) || !validScope(scope))
        return {};
    return QStringLiteral("/workspaces/") + workspaceId + QStringLiteral("/timesheets?scope=") + scope;
}

QString ReviewState::detailPath(const QString &workspaceId, const QString &periodId)
{
    if (!isUuid(workspaceId) || !isUuid(periodId))
        return {};
    return QStringLiteral("/workspaces/") + workspaceId + QStringLiteral("/timesheets/") + periodId;
}

QJsonArray ReviewState::listRows(const QJsonObject &answer, bool onlySubmitted)
{
    QJsonArray rows;
    const QJsonArray items = answer.value(QLatin1String("items")).toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        const QJsonObject row = item.toObject();
        const QJsonValue id = row.value(QLatin1String("id"));
        // A row without a usable id could never be opened, since detailPath() would refuse it.
        if (!id.isString() || !isUuid(id.toString()))
            continue;
        if (onlySubmitted && row.value(QLatin1String("status")).toString() != QLatin1String("submitted"))
            continue;
        rows.append(row);
    }
    return rows;
}

QString ReviewState::reasonProblem(const QString &action, const QString &reason)
{
    // Measured before trimming and for every action: 1,999 letters and two trailing spaces make
    // 2,001 and are refused, even when approving.
    if (codePoints(reason) > maxReasonCodePoints)
        return QStringLiteral("reason_too_long");
    if (action != approve() && reason.trimmed().isEmpty())
        return QStringLiteral("reason_required");
    // Null, not merely empty: actionRequest() tests isNull() to tell "no problem" from a code.
    return {};
}

QStringList ReviewState::allowedActions(const QJsonObject &detail, const QString &userId)
{
    const QJsonObject period = detail.value(QLatin1String("period")).toObject();
    const QJsonObject permissions = detail.value(QLatin1String("permissions")).toObject();
    const QString status = period.value(QLatin1String("status")).toString();
    // With an empty userId the period counts as someone else's, so permissions.review alone
    // decides.
    const bool someoneElses = userId.isEmpty() || userId != period.value(QLatin1String("user_id")).toString();

    QStringList actions;
    // With both permissions, someone else's submitted period gives approve, reject and reopen;
    // one's own gives only reopen.
    if (status == QLatin1String("submitted") && permissions.value(QLatin1String("review")).toBool(false)
        && someoneElses) {
        actions << approve() << reject();
    }
    if ((status == QLatin1String("submitted") || status == QLatin1String("approved"))
        && permissions.value(QLatin1String("reopen")).toBool(false)) {
        actions << reopen();
    }
    return actions;
}

ReviewState::Request ReviewState::actionRequest(
    const QJsonObject &detail, const QString &userId, const QString &action, const QString &reason)
{
    Request request;
    const QJsonObject period = detail.value(QLatin1String("period")).toObject();
    // A missing or non-integer version becomes 0 and is refused below as "no_period".
    const qint64 version = period.value(QLatin1String("version")).toInteger(0);
    const QString path = detailPath(
        period.value(QLatin1String("workspace_id")).toString(), period.value(QLatin1String("id")).toString());
    if (path.isEmpty() || version <= 0) {
        request.error = QStringLiteral("no_period");
        return request;
    }
    // This also limits what can end the path, as `action` is appended to it as it stands.
    if (!allowedActions(detail, userId).contains(action, Qt::CaseSensitive)) {
        request.error = QStringLiteral("not_allowed");
        return request;
    }
    const QString problem = reasonProblem(action, reason);
    if (!problem.isNull()) {
        request.error = problem;
        return request;
    }

    request.ready = true;
    request.path = path + QLatin1Char('/') + action;
    request.version = version;
    request.body.insert(QStringLiteral("expected_submission_revision"),
        period.value(QLatin1String("submission_revision")).toInteger(0));
    const QString trimmed = reason.trimmed();
    if (!trimmed.isEmpty())
        request.body.insert(QStringLiteral("reason"), trimmed);
    return request;
}

ReviewState::ActionOutcome ReviewState::actionResult(int status, const QJsonObject &answer)
{
    ActionOutcome outcome;
    // A 200 without a `period` object is not accepted; without an error message it reports "HTTP
    // 200".
    if (status == 200 && answer.value(QLatin1String("period")).isObject()) {
        outcome.accepted = true;
        return outcome;
    }
    outcome.message = answer.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    if (outcome.message.isEmpty() && status != 0)
        outcome.message = QStringLiteral("HTTP ") + QString::number(status);
    outcome.reload = status == 404 || status == 409 || status == 412;
    return outcome;
}

QString ReviewState::failureCode(int status)
{
    return status == 0 ? QStringLiteral("network") : QStringLiteral("server");
}

void ReviewState::takeUserName(QJsonObject &answer, const QJsonArray &rows, const QString &periodId)
{
    for (const QJsonValue &item : rows) {
        const QJsonObject row = item.toObject();
        // A row without an id reads as an empty string, so an empty periodId would match it
        // without the second test. When no row matches, the answer stays as it is.
        if (row.value(QLatin1String("id")).toString() == periodId && !periodId.isEmpty())
            answer.insert(QStringLiteral("user_name"), row.value(QLatin1String("user_name")));
    }
}

void ReviewState::applyDecision(QJsonArray &rows, QJsonObject &answer, const QString &periodId)
{
    static const QStringList decisionKeys { QStringLiteral("status"), QStringLiteral("version"),
        QStringLiteral("last_reason"), QStringLiteral("reviewed_at"), QStringLiteral("reviewed_by"),
        QStringLiteral("submission_revision") };
    if (periodId.isEmpty())
        return;
    // Call this only for an accepted answer. Without a `period` object, every decision key would
    // be removed from the matching row.
    const QJsonObject period = answer.value(QLatin1String("period")).toObject();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QJsonObject row = rows.at(i).toObject();
        if (row.value(QLatin1String("id")).toString() != periodId)
            continue;
        answer.insert(QStringLiteral("user_name"), row.value(QLatin1String("user_name")));
        // Removing absent keys keeps old values from lingering: if the answer has no
        // `last_reason`, the earlier reason disappears from the row.
        for (const QString &key : decisionKeys) {
            if (period.contains(key))
                row.insert(key, period.value(key));
            else
                row.remove(key);
        }
        // `row` is a copy, so the changes reach the array only through this replacement.
        rows.replace(i, row);
    }
}
