// Timesheet periods on the server side. A member creates a draft period of calendar dates read in a
// time zone, previews what a submission would hold, and submits it; reviewers (owners and admins)
// list the periods of other members, open one, and approve, reject or reopen it. A submitted or
// approved period locks the member's overlapping time: the snapshot carries the period, and every
// push, split and merge is judged against it (TimeEntries::locked), so nothing more is needed here
// to keep locked time unchanged.
//
// Every answer about one period is its whole detail {period, permissions, submission, history}
// (submission only once there is one). A submission must carry the checksum of the preview it
// follows, and a decision the submission revision it was taken on, beside If-Match with the
// period's version, so nobody acts on a state other than the one they saw.
#include "devhelpers.h"
#include "membership.h"
#include "routes.h"
#include "store.h"
#include "timeentries.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

namespace {

using Access = DevServer::Access;

// The statuses as stored and sent. TimeEntries::locked compares against its own literals
// "submitted" and "approved", and normalisedPeriod writes "draft", so a changed spelling must be
// changed there too.
const QString draft = QStringLiteral("draft");
const QString submitted = QStringLiteral("submitted");
const QString approved = QStringLiteral("approved");
const QString rejected = QStringLiteral("rejected");

// Counted in code points, not UTF-16 units. The refusal text in decide repeats the number.
constexpr int maxReasonCodePoints = 2000;

// An absent, null or non-string value reads as an empty string, which is how the null stop_at of
// an open entry ends up as an invalid instant below.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// Statuses that freeze the member's time. Each of the four statuses above satisfies exactly one of
// this test and preparable.
bool lockedStatus(const QString &status)
{
    return status == submitted || status == approved;
}

// Statuses from which the member may submit; a rejected period can be submitted again without
// being reopened.
bool preparable(const QString &status)
{
    return status == draft || status == rejected;
}

// A calendar day written exactly "YYYY-MM-DD"; an invalid date for anything else.
QDate strictDate(const QJsonValue &value)
{
    // \A and \z bind the whole string; $ would also accept a trailing line break.
    static const QRegularExpression shape(QStringLiteral("\\A[0-9]{4}-[0-9]{2}-[0-9]{2}\\z"));
    if (!value.isString() || !shape.match(value.toString()).hasMatch())
        return QDate();
    // The shape alone does not make a date: "2023-02-30" matches it and is turned into an invalid
    // date here.
    return QDate::fromString(value.toString(), Qt::ISODate);
}

// The first instant of that day in the zone, in UTC.
QDateTime dayStart(const QDate &day, const QTimeZone &zone)
{
    // For example, 2024-01-15 in Asia/Jerusalem (UTC+2 in winter) starts at 2024-01-14 22:00 UTC.
    return QDateTime(day, QTime(0, 0), zone).toUTC();
}

// Falls back to the email address for a user without a display name.
QString displayName(Store &store, const QString &userId)
{
    const Store::User user = store.user(userId);
    return user.displayName.isEmpty() ? user.email : user.displayName;
}

// Periods seeded without a name get their member's display name.
QJsonObject named(Store &store, QJsonObject period)
{
    // Changes the copy used in the answer; the stored period keeps its empty name.
    if (text(period, "user_name").isEmpty())
        period.insert(QStringLiteral("user_name"), displayName(store, text(period, "user_id")));
    return period;
}

// Asks for the permission instead of comparing role names, so Membership alone decides which roles
// review.
bool isReviewer(const QString &role)
{
    return Membership::allows(role, QStringLiteral("timesheet:review"));
}

// Tells the client which actions to offer; the handlers check again for themselves, so a change
// here needs the same change in preparer and decide. A reviewer looking at their own submitted
// period gets submit false, review false and reopen true. The review and reopen flags do not look
// at the status.
QJsonObject permissions(const QString &role, const QJsonObject &period, const QString &userId)
{
    const bool own = text(period, "user_id") == userId;
    return { { QStringLiteral("submit"),
                 own && Membership::allows(role, QStringLiteral("timesheet:submit"))
                     && preparable(text(period, "status")) },
        { QStringLiteral("review"), !own && isReviewer(role) }, { QStringLiteral("reopen"), isReviewer(role) } };
}

// Takes the period from the caller but reads history and submission from the store, so a handler
// must save its changes and record its event before calling this.
QJsonObject detail(Store &store, const QJsonObject &period, const QString &role, const QString &userId)
{
    const QString id = text(period, "id");
    QJsonObject answer { { QStringLiteral("period"), named(store, period) },
        { QStringLiteral("permissions"), permissions(role, period, userId) },
        { QStringLiteral("history"), store.periodEvents(id) } };
    const QJsonObject submission = store.submission(id);
    if (!submission.isEmpty())
        answer.insert(QStringLiteral("submission"), submission);
    return answer;
}

// Adds one line to the period's history. The period must be passed as it is after the change,
// since its version is what gets recorded. The actor's name is written out as text, so the line
// does not depend on looking the user up later.
bool recordEvent(
    Store &store, const QJsonObject &period, const QString &action, const QString &actorId, const QString &reason)
{
    return store.addPeriodEvent(text(period, "id"),
        { { QStringLiteral("action"), action }, { QStringLiteral("actor_name"), displayName(store, actorId) },
            { QStringLiteral("period_version"), period.value(QStringLiteral("version")).toInteger() },
            { QStringLiteral("created_at"), Dev::stamp(Dev::now()) }, { QStringLiteral("reason"), reason } });
}

// One answer for a malformed id, an unknown one, a period of another workspace and one the caller
// may not see, so the reply does not reveal which it was.
DevReply periodMissing()
{
    return Dev::error(
        404, QStringLiteral("PERIOD_NOT_FOUND"), QStringLiteral("No such timesheet period in this workspace."));
}

// The workspace, the caller's role in it and the period named by the path. Another member's period
// is found only by a reviewer; for anyone else it does not exist.
struct Located
{
    QString role;
    QJsonObject period;
    // Whether the caller is the member whose time the period covers.
    bool own = false;
};

// Returns nothing when the period was found and *found is complete; otherwise returns the reply to
// send, and *found must not be used. Every handler for a single period starts here.
std::optional<DevReply> locate(DevServer &server, const DevRequest &request, Located *found)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    // Membership comes first, so a caller without access to the workspace is refused before any
    // period is looked up.
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, &found->role))
        return refusal;
    const QString id = request.params.value(QStringLiteral("id"));
    if (!Dev::isUuid(id))
        return periodMissing();
    found->period = server.store().period(id);
    // The lookup goes by id alone, so the workspace has to be compared, or a period could be
    // reached through the path of another workspace.
    if (found->period.isEmpty() || text(found->period, "workspace_id") != workspaceId)
        return periodMissing();
    found->own = text(found->period, "user_id") == request.userId;
    if (!found->own && !isReviewer(found->role))
        return periodMissing();
    return std::nullopt;
}

// What a submission of the period would hold right now.
struct Assessment
{
    QJsonArray entries; // the member's closed entries that overlap the period, as stored
    QJsonArray boundarySplits; // {entry_id, split_at: [instants]} for entries crossing a boundary
    QJsonArray blockers; // {code, message}
    qint64 totalSeconds = 0; // the overlapping time, cut at the boundaries
    QString checksum; // over the period's version and the entries' ids, versions and spans
};

QJsonObject blocker(const QString &code, const QString &message)
{
    return { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } };
}

// Goes through the member's entries once and writes nothing. Preview and submit both call it,
// which is what makes their checksums comparable: same stored state, same result. Blockers are all
// collected rather than stopping at the first, and their order matters because submitPeriod
// reports only the first.
Assessment assess(Store &store, const QJsonObject &period)
{
    Assessment result;
    const QString workspaceId = text(period, "workspace_id");
    const QString userId = text(period, "user_id");
    const QString periodId = text(period, "id");
    const QDateTime periodStart = Dev::storedInstant(text(period, "start_at"));
    const QDateTime periodEnd = Dev::storedInstant(text(period, "end_at"));

    // The member's other periods in the workspace. The period itself is left out, or it could
    // count as its own locked neighbour.
    QJsonArray neighbours;
    for (const QJsonValue &other : store.periods(workspaceId, userId)) {
        if (text(other.toObject(), "id") != periodId)
            neighbours.append(other);
    }

    bool running = false;
    bool neighbourLocked = false;
    bool fractional = false;
    QJsonArray fingerprint;
    for (const QJsonValue &value : store.entries(workspaceId, userId)) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("deleted_at")).isString())
            continue;
        const QDateTime start = Dev::storedInstant(text(entry, "start_at"));
        const QDateTime stop = Dev::storedInstant(text(entry, "stop_at"));
        // The period's end is exclusive: an entry starting exactly there belongs to the next
        // period.
        if (!start.isValid() || !(start < periodEnd))
            continue;
        if (!stop.isValid()) {
            // Open entries add no time; they only block the submission. One that starts after the
            // period's end was already skipped above.
            running = true; // a running (or paused) timer that reaches into the period
            continue;
        }
        // An entry that stops exactly at the period's start lies wholly before it.
        if (!(stop > periodStart))
            continue;
        result.entries.append(entry);
        // Only the part inside counts: with a period starting at 22:00, an entry from 21:00 to
        // 23:00 adds 3600 seconds, not 7200.
        result.totalSeconds += std::max(start, periodStart).secsTo(std::min(stop, periodEnd));
        // What the checksum watches of each entry. It holds the uncut times, and the order of the
        // entries is part of it too.
        fingerprint.append(QJsonArray { entry.value(QStringLiteral("id")), entry.value(QStringLiteral("version")),
            entry.value(QStringLiteral("start_at")), entry.value(QStringLiteral("stop_at")) });
        QJsonArray splitAt;
        // An entry can cross both boundaries, which gives two instants and later three parts.
        if (start < periodStart)
            splitAt.append(Dev::stamp(periodStart));
        if (stop > periodEnd)
            splitAt.append(Dev::stamp(periodEnd));
        // The checks below concern only entries that would be cut, so those lying wholly inside
        // skip them.
        if (splitAt.isEmpty())
            continue;
        result.boundarySplits.append(QJsonObject { { QStringLiteral("entry_id"), entry.value(QStringLiteral("id")) },
            { QStringLiteral("start_at"), entry.value(QStringLiteral("start_at")) },
            { QStringLiteral("stop_at"), entry.value(QStringLiteral("stop_at")) },
            { QStringLiteral("split_at"), splitAt } });
        // Durations are whole seconds, so cutting at a boundary could lose time: from 09:00:00.5
        // to 10:00:01.5 is 3601 seconds, but cut at 10:00:00 the parts give 3599 and 1.
        fractional = fractional || start.time().msec() != 0 || stop.time().msec() != 0;
        // Cutting such an entry would rewrite time that another submitted or approved period
        // already holds fixed.
        neighbourLocked = neighbourLocked || TimeEntries::locked(entry, neighbours);
    }

    if (lockedStatus(text(period, "status")))
        result.blockers.append(blocker(QStringLiteral("PERIOD_ALREADY_LOCKED"),
            QStringLiteral(
                "This period is already submitted or approved; it must be reopened before it is submitted again.")));
    // Counts the member's open conflicts in the whole workspace, whether or not they touch this
    // period.
    if (store.openConflicts(workspaceId, userId) > 0)
        result.blockers.append(blocker(QStringLiteral("UNRESOLVED_SYNC"),
            QStringLiteral("A sync conflict of yours awaits review; resolve it before submitting.")));
    if (running)
        result.blockers.append(blocker(QStringLiteral("RUNNING_TIMER"),
            QStringLiteral("A timer is running in this period; stop it before submitting.")));
    if (neighbourLocked)
        result.blockers.append(blocker(QStringLiteral("NEIGHBOR_PERIOD_LOCKED"),
            QStringLiteral(
                "An entry crossing the period's boundary reaches into another submitted or approved period.")));
    if (fractional)
        result.blockers.append(blocker(QStringLiteral("BOUNDARY_PRECISION_REVIEW"),
            QStringLiteral("An entry crossing the period's boundary has fractions of a second; correct it to whole "
                           "seconds first.")));

    // The period's id and version are part of the basis, so a checksum is of no use for another
    // period, nor for this one after a submission or decision has raised its version.
    const QJsonObject basis { { QStringLiteral("period_id"), periodId },
        { QStringLiteral("period_version"), period.value(QStringLiteral("version")) },
        { QStringLiteral("entries"), fingerprint } };
    // QJsonObject keeps its keys sorted and the compact form has no layout, so equal content gives
    // equal bytes and the same checksum.
    result.checksum = Dev::sha256Hex(QJsonDocument(basis).toJson(QJsonDocument::Compact));
    return result;
}

// --- the member's side ---------------------------------------------------------------------------

DevReply createPeriod(DevServer &server, DevRequest &request)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    QString role;
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, &role))
        return *refusal;
    // Belonging to the workspace is not enough; the role must also be allowed to submit.
    if (!Membership::allows(role, QStringLiteral("timesheet:submit")))
        return Dev::error(403, QStringLiteral("TIMESHEET_FORBIDDEN"),
            QStringLiteral("You may not keep timesheets in this workspace."));
    const QDate from = strictDate(request.json.value(QStringLiteral("from_date")));
    const QDate to = strictDate(request.json.value(QStringLiteral("to_date")));
    if (!from.isValid() || !to.isValid())
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("from_date and to_date must be dates written YYYY-MM-DD."));
    // Equal dates are fine and make a period of one day.
    if (from > to)
        return Dev::error(
            422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("from_date must not be after to_date."));
    const QJsonValue zoneValue = request.json.value(QStringLiteral("timezone"));
    const QString zoneName = zoneValue.toString();
    if (!zoneValue.isString() || !Dev::validTimezone(zoneName))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("Unknown time zone."));

    const QTimeZone zone(zoneName.toUtf8());
    const QDateTime start = dayStart(from, zone);
    // The end is the start of the day after to_date, so the last day is covered in full. Going by
    // the calendar rather than adding 24 hours keeps this right on days when the clock changes.
    // For 2024-01-15 alone in Asia/Jerusalem the period runs from 22:00 UTC on the 14th to 22:00
    // UTC on the 15th.
    const QDateTime end = dayStart(to.addDays(1), zone);
    Store &store = server.store();
    for (const QJsonValue &value : store.periods(workspaceId, request.userId)) {
        const QJsonObject other = value.toObject();
        // Compares instants, so periods kept in different time zones are judged correctly. Periods
        // that merely adjoin do not overlap. The status plays no part: a draft or rejected period
        // also blocks its dates.
        if (Dev::storedInstant(text(other, "start_at")) < end && start < Dev::storedInstant(text(other, "end_at")))
            return Dev::error(409, QStringLiteral("PERIOD_OVERLAP"),
                QStringLiteral("Another period of yours already covers some of these dates."));
    }

    const QString now = Dev::stamp(Dev::now());
    // normalisedPeriod adds the id, version 1 and submission_revision 0, so the event and the
    // answer below must use this object.
    const QJsonObject period = TimeEntries::normalisedPeriod(
        { { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("user_id"), request.userId },
            { QStringLiteral("user_name"), displayName(store, request.userId) }, { QStringLiteral("status"), draft },
            { QStringLiteral("from_date"), from.toString(Qt::ISODate) },
            { QStringLiteral("to_date"), to.toString(Qt::ISODate) }, { QStringLiteral("timezone"), zoneName },
            { QStringLiteral("start_at"), Dev::stamp(start) }, { QStringLiteral("end_at"), Dev::stamp(end) },
            { QStringLiteral("created_at"), now } });
    // The event is written only once the period is saved, because || stops at the first failure.
    if (!store.putPeriod(period) || !recordEvent(store, period, QStringLiteral("create"), request.userId, QString()))
        return Dev::storeFailure();
    return Dev::json(201, detail(store, period, role, request.userId));
}

// Preview and submit act only on one's own period.
std::optional<DevReply> preparer(const Located &found)
{
    // locate lets reviewers through to other members' periods, so ownership has to be tested here.
    // The answer is 403 rather than 404, since whoever gets this far may already see the period.
    if (!found.own || !Membership::allows(found.role, QStringLiteral("timesheet:submit")))
        return Dev::error(403, QStringLiteral("PERIOD_FORBIDDEN"),
            QStringLiteral("Only the period's own member can preview or submit it."));
    return std::nullopt;
}

// Only reads, so it can be repeated freely. Blockers are not an error here: the answer is still
// 200, with can_submit false and the full list of reasons.
DevReply previewPeriod(DevServer &server, DevRequest &request)
{
    Located found;
    if (const auto refusal = locate(server, request, &found))
        return *refusal;
    if (const auto refusal = preparer(found))
        return *refusal;
    Store &store = server.store();
    const Assessment assessment = assess(store, found.period);
    const bool possible = assessment.blockers.isEmpty();
    QJsonObject answer { { QStringLiteral("period"), named(store, found.period) },
        { QStringLiteral("can_submit"), possible }, { QStringLiteral("total_seconds"), assessment.totalSeconds },
        { QStringLiteral("entries"), assessment.entries }, { QStringLiteral("blockers"), assessment.blockers },
        { QStringLiteral("boundary_splits"), assessment.boundarySplits } };
    // Withheld while anything blocks. submitPeriod insists on a checksum, so a client has to clear
    // the blockers and preview again.
    if (possible)
        answer.insert(QStringLiteral("entries_checksum"), assessment.checksum);
    return Dev::json(200, answer);
}

// Cuts an entry at the period's boundaries: the part inside keeps the entry's id (a new version),
// each part outside becomes an entry of its own. Returns the inside part, or an empty object when
// the store failed.
QJsonObject splitAtBoundaries(Store &store, const QJsonObject &entry, const QDateTime &periodStart,
    const QDateTime &periodEnd, const QString &now)
{
    const QDateTime start = Dev::storedInstant(text(entry, "start_at"));
    const QDateTime stop = Dev::storedInstant(text(entry, "stop_at"));
    // Stores the stretch between the two instants as a new entry with the same description,
    // project and other details.
    const auto outside = [&](const QDateTime &from, const QDateTime &to) {
        QJsonObject part = entry;
        // normalised fills only missing keys, so these must go first. With the id left in, the
        // part would be stored under the original entry's id; without it, the part gets a new id
        // and version 1.
        for (const char *key : { "id", "version", "created_at", "updated_at", "duration_seconds" })
            part.remove(QLatin1String(key));
        part.insert(QStringLiteral("start_at"), Dev::stamp(from));
        part.insert(QStringLiteral("stop_at"), Dev::stamp(to));
        // updated_at was removed, so normalised sets it to this same time.
        part.insert(QStringLiteral("created_at"), now);
        return store.putEntry(TimeEntries::normalised(part));
    };
    if (start < periodStart && !outside(start, periodStart))
        return {};
    if (stop > periodEnd && !outside(periodEnd, stop))
        return {};
    QJsonObject inside = entry;
    // max and min leave a side that crosses no boundary unchanged. With a period starting at
    // 00:00, an entry from 23:00 to 01:00 becomes an outside part from 23:00 to 00:00 and an
    // inside part from 00:00 to 01:00, each of 3600 seconds.
    inside.insert(QStringLiteral("start_at"), Dev::stamp(std::max(start, periodStart)));
    inside.insert(QStringLiteral("stop_at"), Dev::stamp(std::min(stop, periodEnd)));
    inside.insert(QStringLiteral("version"), entry.value(QStringLiteral("version")).toInteger() + 1);
    inside.insert(QStringLiteral("updated_at"), now);
    // Run after the new times are set, so that duration_seconds matches the cut entry.
    inside = TimeEntries::normalised(inside);
    return store.putEntry(inside) ? inside : QJsonObject();
}

// Every refusal comes before the first write. After that the crossing entries are cut, a snapshot
// is gathered, and the period, the submission and the event are stored, in that order.
DevReply submitPeriod(DevServer &server, DevRequest &request)
{
    Located found;
    if (const auto refusal = locate(server, request, &found))
        return *refusal;
    if (const auto refusal = preparer(found))
        return *refusal;
    QJsonObject period = found.period;
    // Refuses a caller whose If-Match does not agree with the period's present version.
    if (const auto mismatch = server.checkIfMatch(request, period.value(QStringLiteral("version")).toInteger()))
        return *mismatch;
    // With this passed, the PERIOD_ALREADY_LOCKED blocker from assess cannot occur here; it serves
    // the preview.
    if (!preparable(text(period, "status")))
        return Dev::error(409, QStringLiteral("PERIOD_ALREADY_LOCKED"),
            QStringLiteral("This period is already submitted or approved; it must be reopened first."));
    const QJsonValue checksum = request.json.value(QStringLiteral("entries_checksum"));
    if (!checksum.isString() || checksum.toString().isEmpty())
        return Dev::error(
            422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("entries_checksum from the preview is required."));
    // Only a literal JSON true is accepted; a missing key, 1 or "true" is refused. The server
    // cannot see the device's queue, so it relies on the client's word.
    if (request.json.value(QStringLiteral("local_queue_empty")) != QJsonValue(true))
        return Dev::error(409, QStringLiteral("LOCAL_QUEUE_NOT_EMPTY"),
            QStringLiteral("Synchronize the changes waiting on your device before submitting."));

    Store &store = server.store();
    // Assessed afresh, since entries may have changed after the preview.
    const Assessment assessment = assess(store, period);
    // Blockers are reported before the checksum is compared, so a timer started since the preview
    // is named as such instead of appearing as ENTRIES_CHANGED.
    if (!assessment.blockers.isEmpty()) {
        const QJsonObject first = assessment.blockers.first().toObject();
        return Dev::error(409, text(first, "code"), text(first, "message"));
    }
    if (checksum.toString() != assessment.checksum)
        return Dev::error(409, QStringLiteral("ENTRIES_CHANGED"),
            QStringLiteral("The time in this period changed since the preview; preview it again."));
    // Confirmation is asked for only when there is something to cut.
    if (!assessment.boundarySplits.isEmpty()
        && request.json.value(QStringLiteral("confirm_boundary_splits")) != QJsonValue(true))
        return Dev::error(409, QStringLiteral("BOUNDARY_SPLITS_UNCONFIRMED"),
            QStringLiteral("Confirm splitting the entries that cross the period's boundary."));

    const QString now = Dev::stamp(Dev::now());
    const QDateTime periodStart = Dev::storedInstant(text(period, "start_at"));
    const QDateTime periodEnd = Dev::storedInstant(text(period, "end_at"));
    QJsonArray snapshot;
    qint64 total = 0;
    for (const QJsonValue &value : assessment.entries) {
        QJsonObject entry = value.toObject();
        const QDateTime start = Dev::storedInstant(text(entry, "start_at"));
        const QDateTime stop = Dev::storedInstant(text(entry, "stop_at"));
        // The same condition under which assess listed a boundary split, so exactly the confirmed
        // entries are cut.
        if (start < periodStart || stop > periodEnd) {
            // From here on the entry is its inside part, so total and snapshot leave out the time
            // beyond the period.
            entry = splitAtBoundaries(store, entry, periodStart, periodEnd, now);
            if (entry.isEmpty())
                return Dev::storeFailure();
        }
        total += entry.value(QStringLiteral("duration_seconds")).toInteger();
        // Values are copied, so the submission keeps showing what was handed in even if the period
        // is reopened and its entries change.
        snapshot.append(QJsonObject { { QStringLiteral("entry_id"), entry.value(QStringLiteral("id")) },
            { QStringLiteral("description"), entry.value(QStringLiteral("description")) },
            { QStringLiteral("start_at"), entry.value(QStringLiteral("start_at")) },
            { QStringLiteral("duration_seconds"), entry.value(QStringLiteral("duration_seconds")) } });
    }

    period.insert(QStringLiteral("status"), submitted);
    // A first submission takes version 1 to 2 and submission_revision 0 to 1. The version rises
    // with every decision as well, the revision only here.
    period.insert(QStringLiteral("version"), period.value(QStringLiteral("version")).toInteger() + 1);
    period.insert(
        QStringLiteral("submission_revision"), period.value(QStringLiteral("submission_revision")).toInteger() + 1);
    period.insert(QStringLiteral("submitted_at"), now);
    // Built after the increment above, so it carries the new revision.
    const QJsonObject submission { { QStringLiteral("revision"), period.value(QStringLiteral("submission_revision")) },
        { QStringLiteral("submitted_at"), now }, { QStringLiteral("total_seconds"), total },
        { QStringLiteral("entry_count"), snapshot.size() }, { QStringLiteral("entry_snapshot"), snapshot } };
    if (!store.putPeriod(period) || !store.putSubmission(text(period, "id"), submission)
        || !recordEvent(store, period, QStringLiteral("submit"), request.userId, QString()))
        return Dev::storeFailure();
    return Dev::json(200, detail(store, period, found.role, request.userId));
}

// --- the reviewer's side -------------------------------------------------------------------------

DevReply listPeriods(DevServer &server, DevRequest &request)
{
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    QString role;
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, &role))
        return *refusal;
    // Neither scope has a default: a missing or unknown value ends in the 400 below.
    const QString scope = request.query.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded);
    Store &store = server.store();
    QJsonArray items;
    if (scope == QLatin1String("mine")) {
        for (const QJsonValue &value : store.periods(workspaceId, request.userId))
            items.append(named(store, value.toObject()));
    } else if (scope == QLatin1String("review")) {
        // Members review nobody: their review list is empty rather than refused.
        if (isReviewer(role)) {
            for (const QJsonValue &value : store.periods(workspaceId)) {
                // A reviewer's own periods are left out, as they may not approve or reject them;
                // those appear under "mine".
                if (text(value.toObject(), "user_id") != request.userId)
                    items.append(named(store, value.toObject()));
            }
        }
    } else {
        return Dev::error(
            400, QStringLiteral("INVALID_SCOPE"), QStringLiteral("scope must be \"mine\" or \"review\"."));
    }
    return Dev::json(200, { { QStringLiteral("items"), items } });
}

DevReply openPeriod(DevServer &server, DevRequest &request)
{
    Located found;
    if (const auto refusal = locate(server, request, &found))
        return *refusal;
    // No further check is needed, since locate has already limited the caller to their own periods
    // or, for reviewers, those of the workspace.
    return Dev::json(200, detail(server.store(), found.period, found.role, request.userId));
}

// The three decisions in one handler. Approve and reject lead from submitted to approved or
// rejected; reopen leads from submitted or approved back to draft. Nothing is written until every
// check has passed.
DevReply decide(DevServer &server, DevRequest &request, const QString &action)
{
    Located found;
    if (const auto refusal = locate(server, request, &found))
        return *refusal;
    // locate also admits members to their own periods, so the role must be tested here.
    if (!isReviewer(found.role))
        return Dev::error(
            403, QStringLiteral("REVIEW_FORBIDDEN"), QStringLiteral("You do not review timesheets in this workspace."));
    // Reopening one's own period is allowed, as it approves nothing and only returns the period to
    // draft.
    if (found.own && action != QLatin1String("reopen"))
        return Dev::error(
            403, QStringLiteral("SELF_REVIEW_FORBIDDEN"), QStringLiteral("Nobody decides on their own timesheet."));
    QJsonObject period = found.period;
    if (const auto mismatch = server.checkIfMatch(request, period.value(QStringLiteral("version")).toInteger()))
        return *mismatch;
    const QJsonValue expected = request.json.value(QStringLiteral("expected_submission_revision"));
    // The comparison rejects fractions: for 1.5, toInteger gives 0, which differs from 1.5. A
    // missing key is not a number and is refused as well.
    if (!expected.isDouble() || expected.toDouble() != double(expected.toInteger()))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("expected_submission_revision must be a whole number."));
    // A reviewer who opened revision 1 cannot decide on revision 2, whose entries they have not
    // seen.
    if (expected.toInteger() != period.value(QStringLiteral("submission_revision")).toInteger())
        return Dev::error(409, QStringLiteral("SUBMISSION_REVISION_MISMATCH"),
            QStringLiteral("This period was submitted again since it was opened; reload it."));
    // A missing reason and null both count as no reason; whether one is needed is settled further
    // down.
    const QJsonValue reasonValue = request.json.value(QStringLiteral("reason"));
    if (!reasonValue.isUndefined() && !reasonValue.isNull() && !reasonValue.isString())
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("reason must be text."));
    const QString reason = reasonValue.toString().trimmed();
    // Counting in UCS-4 makes an emoji outside the basic plane one character, where QString::size
    // would count two.
    if (reason.toUcs4().size() > maxReasonCodePoints)
        return Dev::error(
            422, QStringLiteral("REASON_TOO_LONG"), QStringLiteral("A reason may hold at most 2000 characters."));

    const QString status = text(period, "status");
    QString next;
    if (action == QLatin1String("reopen")) {
        // A rejected period needs no reopening, because it can already be submitted again.
        if (!lockedStatus(status))
            return Dev::error(409, QStringLiteral("PERIOD_NOT_LOCKED"),
                QStringLiteral("Only a submitted or approved period can be reopened."));
        next = draft;
    } else {
        // Also catches a second decision: once a period is approved or rejected, it is no longer
        // submitted.
        if (status != submitted)
            return Dev::error(409, QStringLiteral("REVIEW_ALREADY_CLOSED"),
                QStringLiteral("This period is no longer awaiting review."));
        // Anything but "approve" means reject here, which holds because the routes below pass only
        // three actions.
        next = action == QLatin1String("approve") ? approved : rejected;
    }
    // Reject and reopen need a reason. The text was trimmed, so one made of blanks counts as
    // empty.
    if (action != QLatin1String("approve") && reason.isEmpty())
        return Dev::error(422, QStringLiteral("REASON_REQUIRED"), QStringLiteral("Give a reason."));

    const QString now = Dev::stamp(Dev::now());
    period.insert(QStringLiteral("status"), next);
    // Makes version numbers held by other reviewers stale, so their next decision fails at
    // If-Match. submission_revision stays as it is.
    period.insert(QStringLiteral("version"), period.value(QStringLiteral("version")).toInteger() + 1);
    // Set for a reopening too, so on a draft these name whoever reopened it.
    period.insert(QStringLiteral("reviewed_at"), now);
    period.insert(QStringLiteral("reviewed_by"), request.userId);
    // An approval leaves the reason of an earlier rejection or reopening in place; its own reason
    // goes only into the history.
    if (action != QLatin1String("approve"))
        period.insert(QStringLiteral("last_reason"), reason);
    if (!server.store().putPeriod(period) || !recordEvent(server.store(), period, action, request.userId, reason))
        return Dev::storeFailure();
    return Dev::json(200, detail(server.store(), period, found.role, request.userId));
}

} // namespace

// Each route needs a signed-in user; what that user may do in the workspace is left to the
// handlers, through Membership.
void registerTimesheetRoutes(DevServer &server)
{
    const QString base = QStringLiteral("/v1/workspaces/{ws}/timesheets");
    server.route("POST", base, { Access::User, true }, createPeriod);
    server.route("GET", base, { Access::User }, listPeriods);
    server.route("GET", base + QStringLiteral("/{id}"), { Access::User }, openPeriod);
    server.route("POST", base + QStringLiteral("/{id}/preview"), { Access::User, true }, previewPeriod);
    server.route("POST", base + QStringLiteral("/{id}/submit"), { Access::User, true }, submitPeriod);
    for (const QString &action : { QStringLiteral("approve"), QStringLiteral("reject"), QStringLiteral("reopen") }) {
        // The action is captured by value because the handler runs long after the loop variable is
        // gone. The same string is the last path segment, the decision and the name recorded in
        // the history.
        server.route("POST", base + QStringLiteral("/{id}/") + action, { Access::User, true },
            [action](DevServer &s, DevRequest &r) { return decide(s, r, action); });
    }
}
