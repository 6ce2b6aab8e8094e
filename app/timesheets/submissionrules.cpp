/*
 * Decides locally whether a timesheet period may be created, previewed and submitted, and builds
 * the JSON bodies and paths for those requests. The functions keep no state: each works from its
 * arguments, mostly the server's period detail or preview. For a submission, canSubmit has to pass
 * before submitBody and submitVersion are used on the same preview, since neither repeats its
 * checks.
 */
#include "timesheets/submissionrules.h"

#include "timesheets/reviewstate.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

// Absent or an empty array. Anything else the server sends counts as holding something.
bool absentOrEmpty(const QJsonValue &value)
{
    // A missing key reads as undefined, but an explicit JSON null does not, so "blockers": null
    // counts as holding something and refuses the submission.
    return value.isUndefined() || (value.isArray() && value.toArray().isEmpty());
}

} // namespace

bool SubmissionRules::validDate(const QString &text)
{
    // Qt's ISO parser also takes other separators ("2024/03/01"), so the shape is checked first.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}\\z"));
    // The \z anchor also refuses a trailing newline, which $ would let through. The parse then
    // catches what the shape cannot: "2024-02-30" matches it but is no calendar day.
    return shape.match(text).hasMatch() && QDate::fromString(text, Qt::ISODate).isValid();
}

QJsonObject SubmissionRules::createBody(
    const QString &fromDate, const QString &toDate, const QString &timezone, QString *error)
{
    const QString zone = timezone.trimmed();
    // The order check runs only once both dates are valid. Equal dates pass, so a one-day period
    // is allowed.
    const bool valid = validDate(fromDate) && validDate(toDate)
        && QDate::fromString(fromDate, Qt::ISODate) <= QDate::fromString(toDate, Qt::ISODate) && !zone.isEmpty();
    if (!valid) {
        if (error)
            *error = QString::fromUtf8(invalidPeriodText);
        return {};
    }
    if (error)
        *error = QString();
    return QJsonObject { { QStringLiteral("from_date"), fromDate }, { QStringLiteral("to_date"), toDate },
        { QStringLiteral("timezone"), zone } };
}

bool SubmissionRules::canPrepare(const QJsonObject &detail, const QString &userId)
{
    const QJsonObject period = detail.value(QLatin1String("period")).toObject();
    const QJsonObject permissions = detail.value(QLatin1String("permissions")).toObject();
    const QString status = period.value(QLatin1String("status")).toString();
    // A missing user_id reads as empty text, so without the first test an empty userId would match
    // it.
    return !userId.isEmpty() && period.value(QLatin1String("user_id")).toString() == userId
        && permissions.value(QLatin1String("submit")).toBool(false)
        && (status == QLatin1String("draft") || status == QLatin1String("rejected"));
}

bool SubmissionRules::canSubmit(const QJsonObject &preview, bool queueEmpty, bool confirmLock, bool confirmSplits)
{
    const QJsonValue checksum = preview.value(QLatin1String("entries_checksum"));
    // confirmSplits waives only the boundary splits; blockers refuse whatever the member confirms.
    return preview.value(QLatin1String("can_submit")).toBool(false) && checksum.isString()
        && !checksum.toString().isEmpty() && absentOrEmpty(preview.value(QLatin1String("blockers")))
        && (confirmSplits || absentOrEmpty(preview.value(QLatin1String("boundary_splits")))) && confirmLock
        && queueEmpty;
}

QString SubmissionRules::submitRefusal(bool queueEmpty)
{
    return queueEmpty ? QStringLiteral("not_allowed") : QStringLiteral("queue_pending");
}

QJsonObject SubmissionRules::submitBody(const QJsonObject &preview, bool confirmSplits)
{
    // local_queue_empty is a constant here, true only because canSubmit required queueEmpty.
    return QJsonObject { { QStringLiteral("entries_checksum"), preview.value(QLatin1String("entries_checksum")) },
        { QStringLiteral("local_queue_empty"), true }, { QStringLiteral("confirm_boundary_splits"), confirmSplits } };
}

qint64 SubmissionRules::submitVersion(const QJsonObject &preview)
{
    return preview.value(QLatin1String("period")).toObject().value(QLatin1String("version")).toInteger(0);
}

QString SubmissionRules::createPath(const QString &workspaceId)
{
    if (!ReviewState::isUuid(workspaceId))
        return {};
    return QStringLiteral("/workspaces/") + workspaceId + QStringLiteral("/timesheets");
}

QString SubmissionRules::previewPath(const QString &workspaceId, const QString &periodId)
{
    const QString path = ReviewState::detailPath(workspaceId, periodId);
    // An empty detail path must stay empty, or the result would be a bare "/preview".
    return path.isEmpty() ? QString() : path + QStringLiteral("/preview");
}

QString SubmissionRules::submitPath(const QString &workspaceId, const QString &periodId)
{
    const QString path = ReviewState::detailPath(workspaceId, periodId);
    return path.isEmpty() ? QString() : path + QStringLiteral("/submit");
}
