// Timesheet periods and their review. Every request goes to the server directly and reports only
// through reviewStatus, never on the status line. Each request, and each clearing of the review
// state, raises the review epoch; a reply counts only while its token is current and the selected
// workspace are still the ones it was sent under, so an answer overtaken by a later request or by a
// change of workspace, account or server merely ends the wait.
#include "controller/controller.h"
#include "timesheets/reviewstate.h"
#include "timesheets/submissionrules.h"

namespace {

// Reads `period.id` from a detail, a preview or an action's answer. A missing `period` or a
// non-string id gives an empty string, which the callers take as "no period is open".
QString periodId(const QJsonObject &detail)
{
    return detail.value(QStringLiteral("period")).toObject().value(QStringLiteral("id")).toString();
}

} // namespace

// ---- Properties ----

QVariantList Controller::periods() const
{
    return timesheetPeriods().toVariantList();
}

bool Controller::canPreparePeriod() const
{
    return SubmissionRules::canPrepare(m_reviewDetail, actorId());
}

QStringList Controller::reviewActions() const
{
    return ReviewState::allowedActions(m_reviewDetail, actorId());
}

// Judged from the last preview, not from the opened detail. submitPeriod() makes the same test
// again once waitForPush() lets it through, because the queue or the preview may have changed
// since the window asked.
bool Controller::canSubmitPeriod(bool confirmLock, bool confirmSplits) const
{
    return SubmissionRules::canSubmit(m_periodPreview, m_queue.isEmpty(), confirmLock, confirmSplits);
}

// ---- Review state ----

void Controller::setReviewStatus(bool ok, const QString &code, const QString &detail)
{
    m_reviewStatus = QJsonObject { { QStringLiteral("ok"), ok }, { QStringLiteral("code"), code },
        { QStringLiteral("detail"), detail } };
}

// Raising the epoch makes the reply to any review request still under way stale, so it cannot
// refill what is emptied here. The array and its variant list are emptied together. The scope and
// the submitted-only filter survive, and changed() is left to the caller.
void Controller::clearReview()
{
    m_review.raise();
    m_reviewPeriods = QJsonArray();
    m_reviewPeriodList.clear();
    m_reviewDetail = QJsonObject();
    m_reviewStatus = QJsonObject();
    m_periodPreview = QJsonObject();
}

// Call this only after every check has passed. Raising the epoch makes all earlier tickets stale,
// so a call that is refused must not get this far. The ticket pairs the new epoch with the
// workspace selected at this moment.
Controller::ReviewTicket Controller::beginReviewRequest()
{
    beginUserRequest();
    return ReviewTicket { m_review.raise(), m_workspace };
}

// The epoch catches a later request or a clearing; the workspace comparison catches a switch even
// where nothing raised the epoch.
bool Controller::reviewCurrent(const ReviewTicket &ticket) const
{
    return m_review.isCurrent(ticket.review) && ticket.workspace == m_workspace;
}

// The reply is judged only for its message. Status 0 without an error message gives the code
// "network" and an empty detail; a 500 without one gives "server" and "HTTP 500".
void Controller::setReviewFailure(int status, const QJsonObject &reply)
{
    setReviewStatus(false, ReviewState::failureCode(status), ReviewState::actionResult(status, reply).message);
}

// ---- Periods: create, preview, submit ----

void Controller::createPeriod(const QString &fromDate, const QString &toDate)
{
    if (m_busy || m_readOnly || m_workspace.isEmpty())
        return;
    // waitForPush() gets a closure that repeats this very call, and true means that this run ends
    // here. The dates are captured by value because the references may be gone when the closure
    // runs. The repeated call goes through all the checks again.
    if (waitForPush([this, fromDate, toDate] { createPeriod(fromDate, toDate); }))
        return;
    // The queue is tested before the dates: nothing is prepared while time is still on the way.
    if (!m_queue.isEmpty()) {
        setReviewStatus(false, QStringLiteral("queue_pending"));
        Q_EMIT changed();
        return;
    }
    QString error;
    // An empty body is the sign of refusal; `error` then carries the explanation shown as the
    // status detail.
    const QJsonObject body = SubmissionRules::createBody(fromDate, toDate, m_timezone, &error);
    if (body.isEmpty()) {
        setReviewStatus(false, QStringLiteral("invalid_period"), error);
        Q_EMIT changed();
        return;
    }
    // The workspace id came from the server; one that is not an id never shapes a request path.
    const QString path = SubmissionRules::createPath(m_workspace);
    if (path.isEmpty()) {
        setReviewStatus(false, QStringLiteral("no_workspace"));
        Q_EMIT changed();
        return;
    }
    const ReviewTicket ticket = beginReviewRequest();
    m_reviewStatus = QJsonObject();
    Q_EMIT changed();
    send("POST", path, body, [this, ticket](const QJsonObject &reply, int status) {
        // Released before the ticket is tested: a stale reply must free the flag too, or the later
        // calls would keep returning at their m_busy guard.
        m_busy = false;
        if (!reviewCurrent(ticket)) {
            Q_EMIT changed();
            return;
        }
        // Creating answers 201, unlike the other requests here, which expect 200.
        if (status != 201) {
            setReviewFailure(status, reply);
            Q_EMIT changed();
            return;
        }
        // loadReviews() closes a detail whose id is not among the listed rows. Switching to the
        // member's own periods and dropping the submitted-only filter keeps the new, not yet
        // submitted period in that list, and so open.
        m_reviewScope = QStringLiteral("mine");
        m_reviewOnlySubmitted = false;
        m_reviewDetail = reply;
        m_periodPreview = QJsonObject();
        setReviewStatus(true, QStringLiteral("period_created"));
        Q_EMIT changed();
        // Works only because m_busy was cleared above. The reload leaves "period_created" in place
        // unless it fails itself.
        loadReviews();
    });
}

void Controller::previewPeriod()
{
    if (m_busy || m_readOnly)
        return;
    if (waitForPush([this] { previewPeriod(); }))
        return;
    // Permission before the queue: someone else's period is never the member's to prepare.
    if (!SubmissionRules::canPrepare(m_reviewDetail, actorId())) {
        setReviewStatus(false, QStringLiteral("not_allowed"));
        Q_EMIT changed();
        return;
    }
    if (!m_queue.isEmpty()) {
        setReviewStatus(false, QStringLiteral("queue_pending"));
        Q_EMIT changed();
        return;
    }
    // Captured by the reply handler as well, so that the answer can be matched with the period
    // that was asked for.
    const QString id = periodId(m_reviewDetail);
    const QString path = SubmissionRules::previewPath(m_workspace, id);
    if (path.isEmpty()) {
        setReviewStatus(false, QStringLiteral("no_period"));
        Q_EMIT changed();
        return;
    }
    const ReviewTicket ticket = beginReviewRequest();
    // Dropped before sending, so a preview that fails leaves no older one behind for
    // submitPeriod() to build on.
    m_periodPreview = QJsonObject();
    m_reviewStatus = QJsonObject();
    Q_EMIT changed();
    send("POST", path, QJsonObject(), [this, ticket, id](const QJsonObject &reply, int status) {
        m_busy = false;
        if (!reviewCurrent(ticket)) {
            Q_EMIT changed();
            return;
        }
        const QJsonObject period = reply.value(QStringLiteral("period")).toObject();
        // A 200 for another period is not taken over. It ends in the failure branch below with the
        // code "server".
        if (status == 200 && period.value(QStringLiteral("id")).toString() == id) {
            m_periodPreview = reply;
            // Only `period` is replaced. The detail's other keys, such as `permissions` and
            // `user_name`, stay, and reviewActions() still needs the permissions.
            m_reviewDetail.insert(QStringLiteral("period"), period);
            setReviewStatus(true, QStringLiteral("preview_ready"));
        } else {
            setReviewFailure(status, reply);
        }
        Q_EMIT changed();
    });
}

void Controller::submitPeriod(bool confirmLock, bool confirmSplits)
{
    if (m_busy || m_readOnly)
        return;
    if (waitForPush([this, confirmLock, confirmSplits] { submitPeriod(confirmLock, confirmSplits); }))
        return;
    // Read once, so that the test and the refusal code chosen below speak of the same queue state.
    const bool queueEmpty = m_queue.isEmpty();
    if (!SubmissionRules::canSubmit(m_periodPreview, queueEmpty, confirmLock, confirmSplits)) {
        setReviewStatus(false, SubmissionRules::submitRefusal(queueEmpty));
        Q_EMIT changed();
        return;
    }
    // The id comes from the preview, so what is submitted is the period whose preview was
    // confirmed, whatever detail is open.
    const QString id = periodId(m_periodPreview);
    const QString path = SubmissionRules::submitPath(m_workspace, id);
    if (path.isEmpty()) {
        setReviewStatus(false, QStringLiteral("no_period"));
        Q_EMIT changed();
        return;
    }
    // Version and body are both taken from the preview before the request starts. The version does
    // not go into the body: it is handed to send() as its last argument, as in reviewAction().
    const qint64 version = SubmissionRules::submitVersion(m_periodPreview);
    const QJsonObject body = SubmissionRules::submitBody(m_periodPreview, confirmSplits);
    const ReviewTicket ticket = beginReviewRequest();
    m_reviewStatus = QJsonObject();
    Q_EMIT changed();
    send(
        "POST", path, body,
        [this, ticket, id](const QJsonObject &reply, int status) {
            m_busy = false;
            if (!reviewCurrent(ticket)) {
                Q_EMIT changed();
                return;
            }
            // Whatever the answer, a new submission needs a new preview.
            m_periodPreview = QJsonObject();
            if (status != 200) {
                // Set before openReview(), which leaves the status alone when it succeeds, so the
                // reason for the refusal stays readable beside the freshly fetched period.
                setReviewFailure(status, reply);
                Q_EMIT changed();
                openReview(id);
                return;
            }
            m_reviewDetail = reply;
            setReviewStatus(true, QStringLiteral("submit_done"));
            Q_EMIT changed();
            loadReviews();
            // The new lock reaches the time entries through a fresh snapshot.
            loadWorkspace();
        },
        QString(), version);
}

// ---- Review: list, open, decide ----

void Controller::setReviewScope(const QString &scope)
{
    // An unknown or unchanged scope returns before anything is cleared. A real change empties
    // list, detail and preview, since they belong to the old scope.
    if (!ReviewState::validScope(scope) || scope == m_reviewScope)
        return;
    m_reviewScope = scope;
    clearReview();
    Q_EMIT changed();
    loadReviews();
}

// The filter is applied to the reply by ReviewState::listRows() and is not part of the path. Rows
// filtered out are not kept, so showing them again takes a new request. The opened detail is not
// cleared here; loadReviews() decides whether it is still listed.
void Controller::setReviewOnlySubmitted(bool value)
{
    if (value == m_reviewOnlySubmitted)
        return;
    m_reviewOnlySubmitted = value;
    Q_EMIT changed();
    loadReviews();
}

void Controller::loadReviews()
{
    if (m_busy || m_readOnly)
        return;
    const QString path = ReviewState::listPath(m_workspace, m_reviewScope);
    if (path.isEmpty()) {
        setReviewStatus(false, QStringLiteral("no_workspace"));
        Q_EMIT changed();
        return;
    }
    const bool onlySubmitted = m_reviewOnlySubmitted;
    const ReviewTicket ticket = beginReviewRequest();
    // The status stays: a result that led to this reload remains visible.
    Q_EMIT changed();
    send("GET", path, QJsonObject(), [this, ticket, onlySubmitted](const QJsonObject &reply, int status) {
        m_busy = false;
        if (!reviewCurrent(ticket)) {
            Q_EMIT changed();
            return;
        }
        if (status != 200) {
            setReviewFailure(status, reply);
            Q_EMIT changed();
            return;
        }
        m_reviewPeriods = ReviewState::listRows(reply, onlySubmitted);
        // The variant list mirrors m_reviewPeriods and has to be rebuilt wherever the array
        // changes.
        m_reviewPeriodList = m_reviewPeriods.toVariantList();
        // The opened period survives a reload only if it is still listed. For example, with the
        // submitted-only filter on, a period that has become "approved" drops out of the rows and
        // its detail is closed; otherwise it is fetched again, so its version and permissions are
        // fresh for the next decision.
        const QString opened = periodId(m_reviewDetail);
        bool listed = false;
        for (const QJsonValue &row : std::as_const(m_reviewPeriods))
            listed = listed || (!opened.isEmpty() && row.toObject().value(QStringLiteral("id")).toString() == opened);
        if (listed) {
            Q_EMIT changed();
            openReview(opened);
            return;
        }
        m_reviewDetail = QJsonObject();
        Q_EMIT changed();
    });
}

// An id without UUID shape returns silently, with status and detail unchanged. On success the
// status is not touched either, so callers can set a result first and then open the period.
void Controller::openReview(const QString &id)
{
    if (m_busy || m_readOnly)
        return;
    const QString path = ReviewState::detailPath(m_workspace, id);
    if (path.isEmpty())
        return;
    const ReviewTicket ticket = beginReviewRequest();
    Q_EMIT changed();
    send("GET", path, QJsonObject(), [this, ticket, id](const QJsonObject &reply, int status) {
        m_busy = false;
        if (!reviewCurrent(ticket)) {
            Q_EMIT changed();
            return;
        }
        if (status == 200 && periodId(reply) == id) {
            QJsonObject detail = reply;
            // Copies the name from the list row into the detail, which is why the rows must be
            // loaded before a period is opened if the name is to show.
            ReviewState::takeUserName(detail, m_reviewPeriods, id);
            m_reviewPeriodList = m_reviewPeriods.toVariantList();
            m_reviewDetail = detail;
            // A preview belongs to one state of the period. Since loadReviews() ends here for a
            // listed period, a reload drops the preview too.
            m_periodPreview = QJsonObject();
        } else {
            // The period is closed rather than left showing values that could not be confirmed.
            m_reviewDetail = QJsonObject();
            setReviewFailure(status, reply);
        }
        Q_EMIT changed();
    });
}

void Controller::reviewAction(const QString &action, const QString &reason)
{
    if (m_busy)
        return;
    if (waitForPush([this, action, reason] { reviewAction(action, reason); }))
        return;
    if (m_readOnly) {
        setReviewStatus(false, QStringLiteral("not_allowed"));
        Q_EMIT changed();
        return;
    }
    const QString me = actorId();
    // All rules for the decision are tested in this one call. Unless `ready` is set, its error
    // code becomes the status and nothing is sent.
    const ReviewState::Request request = ReviewState::actionRequest(m_reviewDetail, me, action, reason);
    if (!request.ready) {
        setReviewStatus(false, request.error);
        Q_EMIT changed();
        return;
    }
    const QString id = periodId(m_reviewDetail);
    const QString owner
        = m_reviewDetail.value(QStringLiteral("period")).toObject().value(QStringLiteral("user_id")).toString();
    // Settled before sending, because the reply handler replaces m_reviewDetail. An unknown member
    // never counts as the owner.
    const bool own = !me.isEmpty() && owner == me;
    const ReviewTicket ticket = beginReviewRequest();
    m_reviewStatus = QJsonObject();
    Q_EMIT changed();
    send(
        "POST", request.path, request.body,
        [this, ticket, id, action, own](const QJsonObject &reply, int status) {
            m_busy = false;
            if (!reviewCurrent(ticket)) {
                Q_EMIT changed();
                return;
            }
            const ReviewState::ActionOutcome outcome = ReviewState::actionResult(status, reply);
            if (!outcome.accepted) {
                // Set before the reload below, which keeps it visible as long as the reload itself
                // succeeds.
                setReviewStatus(false, ReviewState::failureCode(status), outcome.message);
                Q_EMIT changed();
                // 404, 409 and 412 mean the list is stale: reloading refreshes or closes the period.
                if (outcome.reload)
                    loadReviews();
                return;
            }
            // The code is made from the action: "approve" gives "approve_done".
            setReviewStatus(true, action + QStringLiteral("_done"));
            QJsonObject detail = reply;
            // The decision is written into the loaded rows without a new request. The filter is
            // not applied again, so a row just approved stays listed until the next loadReviews().
            ReviewState::applyDecision(m_reviewPeriods, detail, id);
            m_reviewPeriodList = m_reviewPeriods.toVariantList();
            m_reviewDetail = detail;
            Q_EMIT changed();
            // A decision on one's own period moves the lock on one's own time entries.
            if (own)
                loadWorkspace();
        },
        QString(), request.version);
}
