// Timesheet periods end to end: two real Controllers, a member and a reviewer of one workspace, each
// signed in with its own password account on the stand-in server. The member creates, previews and
// submits a period, which then locks the member's time on the device; the reviewer rejects it, the
// member submits again, the reviewer approves and reopens it. Also the refusals made before anything
// is sent, replies that arrive after the review state moved on, and stale decisions that reload the
// list.
#include "controllerprobe.h"
#include "e2e.h"
#include "reviewteam.h"
#include "store.h"

#include <QSignalSpy>
#include <QtTest>

using namespace ReviewFlow;

namespace {

// Expected when a timer start is refused because its time is locked. Deleting a locked entry is
// refused with another text, which the first test spells out where it is checked.
const QString lockedText = QStringLiteral("This time is submitted or approved; reopen its period first.");

// Reads the entry from the Controller, not from the server's store, so a check on it sees what the
// device has taken in so far. After a change made by the other person, the device has to refresh
// first.
QJsonObject projectedEntry(const Controller &c, const QString &id)
{
    return ControllerProbe::entryById(c, id);
}

// Records every text the status line shows, starting with the one it shows now.
class MessageLog : public QObject
{
public:
    // Starting with the current text keeps the list from being empty, so the slot can call last()
    // without a test for that.
    explicit MessageLog(Controller &c)
        : texts { c.message() }
    {
        // The signal also fires for changes that leave the text alone, so only a text that differs
        // from the last one is added. A, A, B, A is recorded as A, B, A. Passing this object as
        // context ends the connection when the log is destroyed.
        connect(&c, &Controller::changed, this, [this, &c] {
            if (texts.last() != c.message())
                texts.append(c.message());
        });
    }
    // In order of appearance, with no two neighbours equal. A text that comes back later is listed
    // again.
    QStringList texts;
};

} // namespace

// Each test function, and each row of a data-driven one, builds its own ReviewTeam, so requests,
// faults and periods do not carry over from one to the next. A slot named like a test with _data
// at the end supplies that test's rows.
class TestTimesheetsEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void submitRejectResubmitApproveReopen();
    void createChecksTheDates_data();
    void createChecksTheDates();
    void queuedWorkHoldsBackPeriods();
    void blockersPreventSubmitting_data();
    void blockersPreventSubmitting();
    void decisionsRefusedBeforeSending_data();
    void decisionsRefusedBeforeSending();
    void staleDecisionReloadsTheList_data();
    void staleDecisionReloadsTheList();
    void replyAfterTheReviewStateWasCleared_data();
    void replyAfterTheReviewStateWasCleared();
    void scopeAndFilter();
};

void TestTimesheetsEndToEnd::initTestCase()
{
    // Qt derives the default places for settings and application data from these two names, so
    // they are set before the first Controller is built.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

// Follows one period through its states while two counters move. The version sent in If-Match
// rises with each accepted step: 1 when created, 2 submitted, 3 rejected, 4 submitted again. The
// submission revision rises only when the member submits: 1, then 2. A new step put in between
// shifts the numbers expected after it.
void TestTimesheetsEndToEnd::submitRejectResubmitApproveReopen()
{
    ReviewTeam team;
    // Both entries are stored before anyone signs in, so the member's device has them without a
    // separate refresh.
    const QJsonObject design = team.seedEntry(
        QStringLiteral("2024-03-04T07:00:00Z"), QStringLiteral("2024-03-04T09:00:00Z"), QStringLiteral("Design"));
    // Crosses the period's start by one hour on each side.
    const QJsonObject night = team.seedEntry(
        QStringLiteral("2024-02-29T21:00:00Z"), QStringLiteral("2024-02-29T23:00:00Z"), QStringLiteral("Night shift"));
    QVERIFY(team.signIn());
    Controller &m = *team.member;
    Controller &r = *team.reviewer;
    // Created after signing in, so the list begins with the text that sign-in left behind. The
    // last check of this test expects that text to be the only one.
    MessageLog reviewerMessages(r);
    const QString memberLine = m.message();
    // Drops the requests made by signing in, so the counts below cover only what the test itself
    // causes.
    team.server().clearRequestLog();

    // --- the member creates the period ---
    m.createPeriod(QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"));
    // Read before the event loop runs again, so this shows that the call marks the Controller busy
    // at once and not when the reply comes in.
    QVERIFY(m.busy());
    // The wait also asks for a row in the list, because the checks below read the list and the
    // opened period, not just the result code.
    QVERIFY(quiet(m, [&m] { return !m.reviewPeriods().isEmpty(); }));
    QCOMPARE(code(m), QStringLiteral("period_created"));
    QCOMPARE(m.reviewStatus().value(QStringLiteral("ok")).toBool(), true);
    QCOMPARE(m.message(), memberLine);
    // The lookup also returns requests to longer targets under this path, as the reject check
    // further down relies on. A size of one therefore rules out a preview or submit sent along
    // with the creation.
    const QList<LoggedRequest> created = sent(team.server(), "POST", team.base());
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().target, team.base());
    // QJsonObject keeps its keys sorted, so the body can be compared as text. The caller passed
    // only the two dates; the timezone was added by the Controller.
    QCOMPARE(text(created.first().json()),
        QByteArray(R"({"from_date":"2024-03-01","timezone":"Asia/Jerusalem","to_date":"2024-03-31"})"));
    // There is no earlier version to guard when a period is created. Later steps do send the
    // header.
    QVERIFY(!created.first().hasHeader("If-Match"));
    // The new period is a draft, which a submitted-only filter would hide. After creating, the
    // list must therefore show the member's own periods with the filter off.
    QCOMPARE(m.reviewScope(), QStringLiteral("mine"));
    QCOMPARE(m.reviewOnlySubmitted(), false);
    QJsonObject period = openedPeriod(m);
    const QString periodId = idOf(period);
    QCOMPARE(period.value(QStringLiteral("status")).toString(), QStringLiteral("draft"));
    // The bounds are local midnights written in UTC. 1 March begins at 22:00Z on 29 February, at
    // UTC+2. The end is the midnight after 31 March, which is 21:00Z on that day because summer
    // time has begun, so the last date is included in full.
    QCOMPARE(period.value(QStringLiteral("start_at")).toString(), marchStart);
    QCOMPARE(period.value(QStringLiteral("end_at")).toString(), marchEnd);
    QCOMPARE(period.value(QStringLiteral("user_id")).toString(), team.memberId);
    QCOMPARE(m.reviewPeriods().size(), 1);
    QCOMPARE(
        m.reviewPeriods().first().toMap().value(QStringLiteral("user_name")).toString(), QStringLiteral("Mira Member"));
    // Preparing and deciding are separate rights: the owner of a draft may preview and submit it
    // but is offered no decision on it.
    QVERIFY(m.canPreparePeriod());
    QVERIFY(m.reviewActions().isEmpty());

    // --- preview: two entries, one of them split at the boundary ---
    m.previewPeriod();
    QVERIFY(quiet(m));
    QCOMPARE(code(m), QStringLiteral("preview_ready"));
    QJsonObject preview = json(m.periodPreview());
    QCOMPARE(preview.value(QStringLiteral("can_submit")).toBool(), true);
    QVERIFY(!preview.value(QStringLiteral("entries_checksum")).toString().isEmpty());
    QCOMPARE(preview.value(QStringLiteral("entries")).toArray().size(), 2);
    QCOMPARE(preview.value(QStringLiteral("boundary_splits")).toArray().size(), 1);
    // Design counts for two hours. The night shift runs from 21:00Z to 23:00Z, but only the hour
    // from 22:00Z lies in the period, so the total is three hours and not four.
    QCOMPARE(preview.value(QStringLiteral("total_seconds")).toInteger(), 3 * 3600);
    QCOMPARE(
        text(sent(team.server(), "POST", team.base() + "/" + periodId + "/preview").first().json()), QByteArray("{}"));
    // With a split in the preview both confirmations are needed, and either one alone is not
    // enough. The second argument confirms the splits; further down, where the preview has none,
    // the first is sufficient.
    QVERIFY(!m.canSubmitPeriod(false, false));
    QVERIFY(!m.canSubmitPeriod(true, false));
    QVERIFY(!m.canSubmitPeriod(false, true));
    QVERIFY(m.canSubmitPeriod(true, true));

    // Without confirming the split nothing is sent.
    m.submitPeriod(true, false);
    QCOMPARE(code(m), QStringLiteral("not_allowed"));
    QVERIFY(!m.busy());
    QVERIFY(sent(team.server(), "POST", team.base() + "/" + periodId + "/submit").isEmpty());

    // --- submit ---
    int before = team.memberReady;
    m.submitPeriod(true, true);
    QVERIFY(quiet(m, [&] { return team.memberReady > before; }));
    QCOMPARE(code(m), QStringLiteral("submit_done"));
    QList<LoggedRequest> submits = sent(team.server(), "POST", team.base() + "/" + periodId + "/submit");
    QCOMPARE(submits.size(), 1);
    // The header carries the version of the opened period in quotes, the form HTTP gives to entity
    // tags. A period that changed in the meantime is then refused instead of overwritten.
    QCOMPARE(submits.first().header("If-Match"), QByteArray("\"1\""));
    QJsonObject body = submits.first().json();
    // The checksum from the preview goes back unchanged, which ties the submission to the entries
    // the member was shown.
    QCOMPARE(body.value(QStringLiteral("entries_checksum")), preview.value(QStringLiteral("entries_checksum")));
    QCOMPARE(body.value(QStringLiteral("local_queue_empty")).toBool(false), true);
    QCOMPARE(body.value(QStringLiteral("confirm_boundary_splits")).toBool(false), true);
    // Together with the three checks above, this fails if a field is added to the body.
    QCOMPARE(body.size(), 3);
    // A preview serves for one submission. The second round below has to ask for a new one before
    // it can submit.
    QVERIFY(m.periodPreview().isEmpty());
    period = openedPeriod(m);
    QCOMPARE(period.value(QStringLiteral("status")).toString(), QStringLiteral("submitted"));
    QCOMPARE(period.value(QStringLiteral("submission_revision")).toInteger(), 1);
    QJsonObject submission = json(m.reviewDetail()).value(QStringLiteral("submission")).toObject();
    QCOMPARE(submission.value(QStringLiteral("entry_count")).toInteger(), 2);
    QCOMPARE(submission.value(QStringLiteral("total_seconds")).toInteger(), 3 * 3600);
    QVERIFY(!m.canPreparePeriod());

    // The snapshot brought the lock: both entries inside the period are locked, the part of the
    // night shift before the period is a new entry of its own and stays free.
    QCOMPARE(m.periods().size(), 1);
    QCOMPARE(m.periods().first().toMap().value(QStringLiteral("status")).toString(), QStringLiteral("submitted"));
    QCOMPARE(projectedEntry(m, idOf(design)).value(QStringLiteral("period_locked")).toBool(), true);
    // The part inside the period keeps the id of the original entry, so the old id now finds an
    // entry that starts at the boundary, one hour later than it was seeded.
    const QJsonObject inside = projectedEntry(m, idOf(night));
    QCOMPARE(inside.value(QStringLiteral("start_at")).toString(), marchStart);
    QCOMPARE(inside.value(QStringLiteral("period_locked")).toBool(), true);
    // Design, the part of the night shift inside the period and the part before it.
    QCOMPARE(m.entries().size(), 3);
    for (const QVariant &item : m.entries()) {
        const QVariantMap entry = item.toMap();
        // The id of the split-off part is not known to the test, so it is found by its stop time,
        // which is the boundary itself.
        if (entry.value(QStringLiteral("stop_at")).toString() == marchStart)
            QCOMPARE(entry.value(QStringLiteral("period_locked")).toBool(), false);
    }

    // A timer inside the period is refused before anything is queued; so is deleting locked time.
    team.server().clearRequestLog();
    m.startTimerWithMetadata(m.scopeGeneration(), QStringLiteral("More design"), QString(), false, {});
    QCOMPARE(m.message(), lockedText);
    // An empty queue shows that the refusal was made on the device and left nothing behind to be
    // sent later.
    QCOMPARE(m.pending(), 0);
    // The current version is passed, so a stale version cannot be the reason for the refusal; only
    // the lock can.
    m.deleteEntry(idOf(design), m.scopeGeneration(),
        int(projectedEntry(m, idOf(design)).value(QStringLiteral("version")).toInteger()));
    QCOMPARE(m.message(), QStringLiteral("This entry is submitted or approved; reopen its period first"));
    QCOMPARE(m.pending(), 0);
    // Lets any delayed sending happen first. Without the wait, the empty request log below would
    // prove little.
    QVERIFY(E2E::waitForQuiet(m));
    QVERIFY(sent(team.server(), "POST", QStringLiteral("/v1/sync/push")).isEmpty());

    // --- the reviewer finds it and rejects it ---
    QCOMPARE(r.reviewScope(), QStringLiteral("review"));
    QCOMPARE(r.reviewOnlySubmitted(), true);
    r.loadReviews();
    QVERIFY(quiet(r));
    QCOMPARE(r.reviewPeriods().size(), 1);
    QCOMPARE(
        r.reviewPeriods().first().toMap().value(QStringLiteral("user_name")).toString(), QStringLiteral("Mira Member"));
    QVERIFY(ReviewTeam::open(r, periodId));
    QCOMPARE(json(r.reviewDetail()).value(QStringLiteral("user_name")).toString(), QStringLiteral("Mira Member"));
    // A submitted period offers all three decisions. After a rejection none is left, and after an
    // approval only reopening.
    QCOMPARE(r.reviewActions(), QStringList({ "approve", "reject", "reopen" }));
    QVERIFY(!r.canPreparePeriod());
    // Creation and submission so far. The complete trail is checked at the end of this test.
    QCOMPARE(json(r.reviewDetail()).value(QStringLiteral("history")).toArray().size(), 2);

    team.server().clearRequestLog();
    // A reason of blanks counts as none. The result is there without waiting, and the single
    // request counted below belongs to the second call.
    r.reviewAction(QStringLiteral("reject"), QStringLiteral("   "));
    QCOMPARE(code(r), QStringLiteral("reason_required"));
    QVERIFY(!r.busy());
    r.reviewAction(QStringLiteral("reject"), QStringLiteral("  Missing Monday  "));
    QVERIFY(quiet(r));
    QCOMPARE(code(r), QStringLiteral("reject_done"));
    QList<LoggedRequest> decisions = sent(team.server(), "POST", team.base());
    QCOMPARE(decisions.size(), 1);
    QCOMPARE(decisions.first().target, team.base() + "/" + periodId + "/reject");
    // Submitting raised the version from 1 to 2, and the reviewer opened the period after that.
    QCOMPARE(decisions.first().header("If-Match"), QByteArray("\"2\""));
    // The reason is sent without its outer blanks. The revision names the submission that was
    // looked at, so the decision cannot land on a later one.
    QCOMPARE(
        text(decisions.first().json()), QByteArray(R"({"expected_submission_revision":1,"reason":"Missing Monday"})"));
    // The row changed in place; neither the list nor the reviewer's own snapshot was reloaded.
    QVariantMap row = r.reviewPeriods().first().toMap();
    QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
    QCOMPARE(row.value(QStringLiteral("last_reason")).toString(), QStringLiteral("Missing Monday"));
    QCOMPARE(row.value(QStringLiteral("version")).toInt(), 3);
    QCOMPARE(row.value(QStringLiteral("reviewed_by")).toString(), team.reviewerId);
    QVERIFY(sent(team.server(), "GET", team.base()).isEmpty());
    QVERIFY(sent(team.server(), "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty());
    // Updating the opened period in place must not lose the owner's name.
    QCOMPARE(json(r.reviewDetail()).value(QStringLiteral("user_name")).toString(), QStringLiteral("Mira Member"));
    QVERIFY(r.reviewActions().isEmpty());

    // --- the member sees the rejection, previews again and resubmits ---
    QVERIFY(team.refreshMember());
    QCOMPARE(projectedEntry(m, idOf(design)).value(QStringLiteral("period_locked")).toBool(), false);
    m.loadReviews();
    // Waits for the opened period and not for the list, so a reload that renewed only the rows
    // would not be enough.
    QVERIFY(quiet(m, [&m] { return openedPeriod(m).value(QStringLiteral("status")).toString() == u"rejected"; }));
    QCOMPARE(openedPeriod(m).value(QStringLiteral("last_reason")).toString(), QStringLiteral("Missing Monday"));
    QCOMPARE(code(m), QStringLiteral("submit_done")); // a reload leaves the last result in place
    QVERIFY(m.canPreparePeriod());
    m.previewPeriod();
    QVERIFY(quiet(m));
    QCOMPARE(code(m), QStringLiteral("preview_ready"));
    preview = json(m.periodPreview());
    // The first submission already cut the night shift at the boundary, and rejecting did not join
    // the parts again. The period still holds two entries, but there is nothing left to confirm as
    // a split.
    QCOMPARE(preview.value(QStringLiteral("boundary_splits")).toArray().size(), 0);
    QCOMPARE(preview.value(QStringLiteral("entries")).toArray().size(), 2);
    QVERIFY(m.canSubmitPeriod(true, false));
    before = team.memberReady;
    m.submitPeriod(true, false);
    QVERIFY(quiet(m, [&] { return team.memberReady > before; }));
    QCOMPARE(code(m), QStringLiteral("submit_done"));
    // The rejection raised the version to 3, and this submission raises it to 4, the number the
    // approval sends.
    QCOMPARE(sent(team.server(), "POST", team.base() + "/" + periodId + "/submit").last().header("If-Match"),
        QByteArray("\"3\""));
    QCOMPARE(openedPeriod(m).value(QStringLiteral("submission_revision")).toInteger(), 2);
    QCOMPARE(projectedEntry(m, idOf(design)).value(QStringLiteral("period_locked")).toBool(), true);

    // --- the reviewer approves the new submission, then reopens it ---
    r.loadReviews();
    QVERIFY(quiet(r, [&r] { return openedPeriod(r).value(QStringLiteral("status")).toString() == u"submitted"; }));
    QCOMPARE(openedPeriod(r).value(QStringLiteral("submission_revision")).toInteger(), 2);
    team.server().clearRequestLog();
    r.reviewAction(QStringLiteral("approve"), QString());
    QVERIFY(quiet(r));
    QCOMPARE(code(r), QStringLiteral("approve_done"));
    decisions = sent(team.server(), "POST", team.base());
    QCOMPARE(decisions.size(), 1);
    QCOMPARE(decisions.first().header("If-Match"), QByteArray("\"4\""));
    // An empty reason is left out of the body altogether. Approving does not need one.
    QCOMPARE(text(decisions.first().json()), QByteArray(R"({"expected_submission_revision":2})"));
    QCOMPARE(r.reviewPeriods().first().toMap().value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
    QCOMPARE(r.reviewActions(), QStringList({ "reopen" }));

    // The member refreshes before trying the timer, so the refusal that follows rests on the
    // approved state and not on the submitted one seen before.
    QVERIFY(team.refreshMember());
    m.startTimerWithMetadata(m.scopeGeneration(), QStringLiteral("More design"), QString(), false, {});
    QCOMPARE(m.message(), lockedText);
    QCOMPARE(m.pending(), 0);

    r.reviewAction(QStringLiteral("reopen"), QStringLiteral("Correction needed"));
    QVERIFY(quiet(r));
    QCOMPARE(code(r), QStringLiteral("reopen_done"));
    // A reopened period goes back to draft and not to rejected, and its last reason is now the one
    // given for reopening.
    QCOMPARE(openedPeriod(r).value(QStringLiteral("status")).toString(), QStringLiteral("draft"));
    QCOMPARE(openedPeriod(r).value(QStringLiteral("last_reason")).toString(), QStringLiteral("Correction needed"));
    const QJsonArray history = json(r.reviewDetail()).value(QStringLiteral("history")).toArray();
    QStringList actions;
    for (const QJsonValue &event : history)
        actions << event.toObject().value(QStringLiteral("action")).toString();
    // Oldest first. Neither the second submission nor the reopening removes earlier events, so
    // both rounds stay readable.
    QCOMPARE(actions, QStringList({ "create", "submit", "reject", "submit", "approve", "reopen" }));
    QCOMPARE(history.last().toObject().value(QStringLiteral("actor_name")).toString(), QStringLiteral("Rafi Reviewer"));

    // Reopened: the member's time is free again and a timer starts.
    QVERIFY(team.refreshMember());
    QCOMPARE(projectedEntry(m, idOf(design)).value(QStringLiteral("period_locked")).toBool(), false);
    before = team.memberReady;
    m.startTimerWithMetadata(m.scopeGeneration(), QStringLiteral("More design"), QString(), false, {});
    // The same call that was refused twice is now queued. The count is read before the event loop
    // can send it.
    QCOMPARE(m.pending(), 1);
    // Both conditions matter: the queue has to drain, and the member's device has to finish the
    // reload that follows.
    QVERIFY(quiet(m, [&] { return m.pending() == 0 && team.memberReady > before; }));
    QVERIFY(!team.server().runningTimer(team.memberId).isEmpty());

    // No review operation of the reviewer ever wrote its status line.
    QCOMPARE(reviewerMessages.texts, QStringList { QStringLiteral("Connected to PostgreSQL") });
}

// The first eight rows must be refused on the device, the last two accepted. The rows differ only
// in the dates, so each refused row isolates one way of writing them wrongly.
void TestTimesheetsEndToEnd::createChecksTheDates_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("valid");

    QTest::newRow("slashes instead of hyphens") << "2024/03/01"
                                                << "2024/03/31" << false;
    QTest::newRow("slashes in the end date only") << "2024-03-01"
                                                  << "2024/03/31" << false;
    QTest::newRow("month and day without leading zeros") << "2024-3-1"
                                                         << "2024-03-31" << false;
    // This has the right shape, so checking the pattern alone would let it through; the day must
    // also exist.
    QTest::newRow("30 February") << "2024-02-30"
                                 << "2024-03-31" << false;
    QTest::newRow("start after end") << "2024-03-31"
                                     << "2024-03-01" << false;
    // Dates are not trimmed, unlike the reason of a decision.
    QTest::newRow("trailing blank") << "2024-03-01 "
                                    << "2024-03-31" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("a date and time") << "2024-03-01T00:00"
                                     << "2024-03-31" << false;
    // Both dates belong to the period, so the same date twice means one day and not an empty
    // range.
    QTest::newRow("one day") << "2024-03-01"
                             << "2024-03-01" << true;
    QTest::newRow("29 February of a leap year") << "2024-02-29"
                                                << "2024-02-29" << true;
}

void TestTimesheetsEndToEnd::createChecksTheDates()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, valid);

    ReviewTeam team;
    QVERIFY(team.signIn());
    Controller &m = *team.member;
    const QString line = m.message();
    team.server().clearRequestLog();

    // Whether the dates are refused or accepted, the outcome is found in the review status. The
    // status line must read the same afterwards, which the last check covers for both branches.
    m.createPeriod(from, to);
    if (!valid) {
        // Read without waiting, so the refusal must have been set before the call returned.
        QCOMPARE(code(m), QStringLiteral("invalid_period"));
        QCOMPARE(detailText(m),
            QStringLiteral("Enter a valid period: YYYY-MM-DD dates, start not after end, and a timezone"));
        QCOMPARE(m.reviewStatus().value(QStringLiteral("ok")).toBool(), false);
        QVERIFY(!m.busy());
        QVERIFY(E2E::waitForQuiet(m));
        QVERIFY(sent(team.server(), "POST", team.base()).isEmpty());
    } else {
        QVERIFY(quiet(m, [&m] { return !m.reviewPeriods().isEmpty(); }));
        QCOMPARE(code(m), QStringLiteral("period_created"));
        QCOMPARE(openedPeriod(m).value(QStringLiteral("from_date")).toString(), from);
        QCOMPARE(openedPeriod(m).value(QStringLiteral("to_date")).toString(), to);
        // Asks the server's own store, so the period exists there and exactly once, not just in
        // the list on the device.
        QCOMPARE(team.server().store().periods(team.workspaceId, team.memberId).size(), 1);
    }
    QCOMPARE(m.message(), line);
}

// Shows the order in which reasons for refusal are tested. For a new period the queue comes before
// the dates. For preview and submit, whether the period may be prepared at all comes before the
// queue.
void TestTimesheetsEndToEnd::queuedWorkHoldsBackPeriods()
{
    ReviewTeam team;
    const QJsonObject submitted = team.seedPeriod(team.memberId, QStringLiteral("submitted"));
    QJsonObject draftFields = team.seedPeriod(team.memberId, QStringLiteral("draft"), 1, 0);
    // The draft covers April so that the two periods do not overlap.
    draftFields.insert(QStringLiteral("from_date"), QStringLiteral("2024-04-01"));
    draftFields.insert(QStringLiteral("to_date"), QStringLiteral("2024-04-30"));
    draftFields.insert(QStringLiteral("start_at"), marchEnd);
    draftFields.insert(QStringLiteral("end_at"), QStringLiteral("2024-04-30T21:00:00Z"));
    QVERIFY(team.server().store().putPeriod(draftFields));
    QVERIFY(team.signIn());
    Controller &m = *team.member;

    // A change that the server does not acknowledge stays in the queue.
    DevFault refuse;
    refuse.path = QStringLiteral("/v1/sync/push");
    refuse.times = 0;
    refuse.status = 503;
    // Stays in force until the faults are cleared below, so a retry cannot empty the queue while
    // the refusals are being checked.
    team.server().addFault(refuse);
    // In May, outside both periods, so no lock gets in the way of adding it and the queue is the
    // only obstacle.
    QVERIFY(m.addManual(QStringLiteral("Phone call"), QString(), QStringLiteral("2024-05-02T08:00:00Z"),
        QStringLiteral("2024-05-02T09:00:00Z"), false));
    QVERIFY(quiet(m, [&m] { return m.pending() == 1; }));
    QVERIFY(ReviewTeam::open(m, idOf(draftFields)));
    // This answers for the period alone and stays true with a change waiting. The queue is tested
    // by each operation when it is called.
    QVERIFY(m.canPreparePeriod());
    const QString line = m.message();
    team.server().clearRequestLog();

    // The queue is tested before the dates.
    m.createPeriod(QStringLiteral("2024/06/01"), QStringLiteral("2024/06/30"));
    QCOMPARE(code(m), QStringLiteral("queue_pending"));
    QCOMPARE(detailText(m), QString());
    m.createPeriod(QStringLiteral("2024-06-01"), QStringLiteral("2024-06-30"));
    QCOMPARE(code(m), QStringLiteral("queue_pending"));
    m.previewPeriod();
    QCOMPARE(code(m), QStringLiteral("queue_pending"));
    // No preview has been made here either, yet the answer names the queue, so the queue is tested
    // before the missing preview.
    m.submitPeriod(true, true);
    QCOMPARE(code(m), QStringLiteral("queue_pending"));
    QVERIFY(!m.canSubmitPeriod(true, true));

    // A period that is not the member's to prepare is refused for that, queue or not.
    QVERIFY(ReviewTeam::open(m, idOf(submitted)));
    m.previewPeriod();
    QCOMPARE(code(m), QStringLiteral("not_allowed"));

    QVERIFY(!m.busy());
    QCOMPARE(m.message(), line);
    QVERIFY(E2E::waitForQuiet(m));
    QVERIFY(sent(team.server(), "POST", team.base()).isEmpty());

    // Once the queue has drained, the same request goes through.
    team.server().clearFaults();
    m.synchronize();
    QVERIFY(quiet(m, [&m] { return m.pending() == 0; }));
    m.createPeriod(QStringLiteral("2024-06-01"), QStringLiteral("2024-06-30"));
    QVERIFY(quiet(m, [&m] { return code(m) == u"period_created"; }));
}

// The situation chooses the setup, and the blocker is the one code the preview must then report.
void TestTimesheetsEndToEnd::blockersPreventSubmitting_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("blocker");

    QTest::newRow("a timer runs in the period") << "running"
                                                << "RUNNING_TIMER";
    QTest::newRow("a sync conflict awaits review") << "conflict"
                                                   << "UNRESOLVED_SYNC";
    QTest::newRow("an entry crosses into an approved period") << "neighbour"
                                                              << "NEIGHBOR_PERIOD_LOCKED";
    QTest::newRow("an entry crosses the boundary with a fraction of a second") << "fraction"
                                                                               << "BOUNDARY_PRECISION_REVIEW";
}

void TestTimesheetsEndToEnd::blockersPreventSubmitting()
{
    QFETCH(QString, situation);
    QFETCH(QString, blocker);

    ReviewTeam team;
    // An ordinary entry is present in each row, so the period is never empty and the situation
    // under test is the only thing that can block it.
    team.seedEntry(
        QStringLiteral("2024-03-04T07:00:00Z"), QStringLiteral("2024-03-04T09:00:00Z"), QStringLiteral("Design"));
    if (situation == u"running") {
        // An entry without an end is a running timer. Its start on 5 March puts it inside the
        // period.
        team.seedEntry(QStringLiteral("2024-03-05T09:00:00Z"), QString(), QStringLiteral("Still going"));
    } else if (situation == u"conflict") {
        // The conflict is written straight into the store, so no second device has to produce one.
        // No real entry needs to lie behind it.
        QVERIFY(team.server().store().recordMutation(QStringLiteral("5d0b2a52-0f43-4e67-9d44-1f8f0c3d0a11"),
            team.memberId, team.workspaceId, QStringLiteral("5d0b2a52-0f43-4e67-9d44-1f8f0c3d0a12"),
            QStringLiteral("entry.update"), QStringLiteral("conflict"), QJsonObject()));
    } else if (situation == u"neighbour") {
        // The approved period covers February and ends where March begins. The night shift below
        // runs one hour on each side of that point, so splitting it would change time that is
        // already approved.
        QJsonObject february = team.seedPeriod(team.memberId, QStringLiteral("approved"));
        february.insert(QStringLiteral("from_date"), QStringLiteral("2024-02-01"));
        february.insert(QStringLiteral("to_date"), QStringLiteral("2024-02-29"));
        february.insert(QStringLiteral("start_at"), QStringLiteral("2024-01-31T22:00:00Z"));
        february.insert(QStringLiteral("end_at"), marchStart);
        QVERIFY(team.server().store().putPeriod(february));
        team.seedEntry(
            QStringLiteral("2024-02-29T21:00:00Z"), QStringLiteral("2024-02-29T23:00:00Z"), QStringLiteral("Night"));
    } else {
        // The period ends at 21:00Z. The part before that would last 3,599.5 seconds, so the entry
        // cannot be split into whole seconds there.
        team.seedEntry(
            QStringLiteral("2024-03-31T20:00:00.500Z"), QStringLiteral("2024-03-31T22:00:00Z"), QStringLiteral("Late"));
    }
    QVERIFY(team.signIn());
    Controller &m = *team.member;

    m.createPeriod(QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"));
    QVERIFY(quiet(m, [&m] { return code(m) == u"period_created"; }));
    m.previewPeriod();
    QVERIFY(quiet(m));
    QCOMPARE(code(m), QStringLiteral("preview_ready"));
    const QJsonObject preview = json(m.periodPreview());
    // The default of true makes a missing field fail the check as well.
    QCOMPARE(preview.value(QStringLiteral("can_submit")).toBool(true), false);
    // Without a checksum there is nothing that a submission could be tied to.
    QVERIFY(!preview.contains(QStringLiteral("entries_checksum")));
    QStringList codes;
    for (const QJsonValue &value : preview.value(QStringLiteral("blockers")).toArray())
        codes << value.toObject().value(QStringLiteral("code")).toString();
    // Compares the whole list, so an additional blocker fails the test too.
    QCOMPARE(codes, QStringList { blocker });

    // Giving both confirmations does not override a blocker. The call below must come to the same
    // answer and send nothing.
    QVERIFY(!m.canSubmitPeriod(true, true));
    team.server().clearRequestLog();
    m.submitPeriod(true, true);
    QCOMPARE(code(m), QStringLiteral("not_allowed"));
    QVERIFY(E2E::waitForQuiet(m));
    QVERIFY(sent(team.server(), "POST", team.base()).isEmpty());
}

// Owner and status decide whose period it is and what may be done with it, while the expected code
// also tells the test whether a request should go out. The last two rows are accepted and mark the
// limits of the refusals above them.
void TestTimesheetsEndToEnd::decisionsRefusedBeforeSending_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("expected");

    // One code point that takes two UTF-16 units. The size of a QString counts units, so this
    // character shows which of the two the length limit uses.
    const QString astral = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("reject with blanks only") << "member"
                                             << "submitted" << 2 << "reject"
                                             << "   " << false << "reason_required";
    QTest::newRow("reopen without a reason") << "member"
                                             << "submitted" << 2 << "reopen"
                                             << "" << false << "reason_required";
    // A reason is optional when approving, but the length limit still holds for one that is given.
    QTest::newRow("approve with 2,001 code points")
        << "member"
        << "submitted" << 2 << "approve" << astral.repeated(2001) << false << "reason_too_long";
    // Actions are matched exactly, including case.
    QTest::newRow("capitalised action") << "member"
                                        << "submitted" << 2 << "Approve"
                                        << "" << false << "not_allowed";
    QTest::newRow("approve a draft") << "member"
                                     << "draft" << 2 << "approve"
                                     << "" << false << "not_allowed";
    // The period belongs to the reviewer, who may normally approve. Owning it is what rules the
    // decision out.
    QTest::newRow("approve one's own period") << "reviewer"
                                              << "submitted" << 2 << "approve"
                                              << "" << false << "not_allowed";
    QTest::newRow("reject one's own period") << "reviewer"
                                             << "submitted" << 2 << "reject"
                                             << "Late" << false << "not_allowed";
    // A version of 0 counts as having no period to decide on, because the request would have no
    // version to guard it with.
    QTest::newRow("period without a version") << "member"
                                              << "submitted" << 0 << "approve"
                                              << "" << false << "no_period";
    QTest::newRow("read-only probe") << "member"
                                     << "submitted" << 2 << "approve"
                                     << "" << true << "not_allowed";
    // Accepted: 2,000 code points outside the Basic Multilingual Plane are 4,000 UTF-16 units.
    QTest::newRow("reject with 2,000 code points")
        << "member"
        << "submitted" << 2 << "reject" << astral.repeated(2000) << false << "reject_done";
    // Reopening one's own period is allowed, unlike approving or rejecting it.
    QTest::newRow("reopen one's own period") << "reviewer"
                                             << "approved" << 2 << "reopen"
                                             << "Typo" << false << "reopen_done";
}

void TestTimesheetsEndToEnd::decisionsRefusedBeforeSending()
{
    QFETCH(QString, owner);
    QFETCH(QString, status);
    QFETCH(int, version);
    QFETCH(QString, action);
    QFETCH(QString, reason);
    QFETCH(bool, readOnly);
    QFETCH(QString, expected);

    ReviewTeam team;
    const QJsonObject period = team.seedPeriod(owner == u"member" ? team.memberId : team.reviewerId, status, version);
    QVERIFY(team.signIn());
    Controller &r = *team.reviewer;
    QVERIFY(ReviewTeam::open(r, idOf(period)));
    // What is offered has to agree with what is refused: approving is missing from the list for
    // one's own period.
    if (owner == u"reviewer")
        QVERIFY(!r.reviewActions().contains(QStringLiteral("approve")));
    team.server().clearRequestLog();

    // Switched on only for the call itself, after the period has been opened, and off again before
    // waiting, so nothing but the decision meets it.
    r.setReadOnly(readOnly);
    r.reviewAction(action, reason);
    r.setReadOnly(false);
    // The expected code says whether the row goes through: reject_done does, while reason_required
    // stops on the device.
    const bool sends = expected.endsWith(QStringLiteral("_done"));
    if (sends)
        QVERIFY(quiet(r));
    QCOMPARE(code(r), expected);
    QCOMPARE(r.reviewStatus().value(QStringLiteral("ok")).toBool(), sends);
    QVERIFY(E2E::waitForQuiet(r));
    QCOMPARE(sent(team.server(), "POST", team.base()).size(), sends ? 1 : 0);
    // Neither a refusal nor an accepted decision closes the opened period or puts another in its
    // place.
    QCOMPARE(idOf(openedPeriod(r)), idOf(period));
    // The longest permitted reason, 4,000 UTF-16 units, has to come back whole.
    if (sends && action == u"reject")
        QCOMPARE(openedPeriod(r).value(QStringLiteral("last_reason")).toString(), reason);
}

// The first four answers mean that the reviewer's copy is out of date, and they cause one reload
// of the list. The last two say nothing about the period, so the list is left alone.
void TestTimesheetsEndToEnd::staleDecisionReloadsTheList_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("expectedCode");
    QTest::addColumn<QString>("expectedDetail");
    QTest::addColumn<bool>("reloads");
    QTest::addColumn<bool>("stillOpen");

    QTest::newRow("version moved on (412)")
        << "version"
        << "server"
        << "This item changed since it was loaded; reload it and try again." << true << true;
    QTest::newRow("submitted again (409)")
        << "revision"
        << "server"
        << "This period was submitted again since it was opened; reload it." << true << true;
    // The list shows only submitted periods, so after the reload an approved one is no longer in
    // it and is closed.
    QTest::newRow("decided by someone else (409)") << "decided"
                                                   << "server"
                                                   << "This period is no longer awaiting review." << true << false;
    // Only the answer says that the period is gone. It is still in the store, so the reload finds
    // it and it stays open.
    QTest::newRow("gone (404)") << "gone"
                                << "server"
                                << "No such timesheet period in this workspace." << true << true;
    // With no message in the body, the detail falls back to the HTTP status.
    QTest::newRow("server error without a message (500)") << "error"
                                                          << "server"
                                                          << "HTTP 500" << false << true;
    // An HTML page cannot be read as an answer of the server, so it is reported as a network
    // failure without detail.
    QTest::newRow("no JSON answer") << "garbage"
                                    << "network"
                                    << "" << false << true;
}

void TestTimesheetsEndToEnd::staleDecisionReloadsTheList()
{
    QFETCH(QString, trouble);
    QFETCH(QString, expectedCode);
    QFETCH(QString, expectedDetail);
    QFETCH(bool, reloads);
    QFETCH(bool, stillOpen);

    ReviewTeam team;
    QJsonObject period = team.seedPeriod(team.memberId, QStringLiteral("submitted"));
    QVERIFY(team.signIn());
    Controller &r = *team.reviewer;
    r.loadReviews();
    QVERIFY(quiet(r));
    QVERIFY(ReviewTeam::open(r, idOf(period)));

    const QString action = team.base() + "/" + idOf(period) + "/approve";
    DevFault fault;
    // The fault covers only the approval, so reloading the list and the period still gets real
    // answers.
    fault.path = action;
    if (trouble == u"version") {
        // Changed in the store after the reviewer opened the period, which leaves the copy on the
        // device one step behind.
        period.insert(QStringLiteral("version"), 3);
        QVERIFY(team.server().store().putPeriod(period));
    } else if (trouble == u"revision") {
        // The version is left as it was, so the If-Match check passes and the refusal comes from
        // the submission revision alone.
        period.insert(QStringLiteral("submission_revision"), 2);
        QVERIFY(team.server().store().putPeriod(period));
    } else if (trouble == u"decided") {
        // Version and revision both still match here, so only the status can cause the refusal.
        period.insert(QStringLiteral("status"), QStringLiteral("approved"));
        QVERIFY(team.server().store().putPeriod(period));
    } else if (trouble == u"gone") {
        fault.status = 404;
        fault.content
            = R"({"error":{"code":"PERIOD_NOT_FOUND","message":"No such timesheet period in this workspace."}})";
        team.server().addFault(fault);
    } else if (trouble == u"error") {
        fault.status = 500;
        fault.content = "{}";
        team.server().addFault(fault);
    } else {
        fault.status = 502;
        fault.body = DevFault::Body::Html;
        // As in the two branches above, the fault is used up by the first attempt. The second
        // approval at the end of this test succeeds without the faults being cleared.
        team.server().addFault(fault);
    }
    team.server().clearRequestLog();

    r.reviewAction(QStringLiteral("approve"), QString());
    QVERIFY(quiet(r));
    QCOMPARE(code(r), expectedCode);
    QCOMPARE(detailText(r), expectedDetail);
    QCOMPARE(r.reviewStatus().value(QStringLiteral("ok")).toBool(), false);
    // Exactly one list request where a reload is expected, so an answer must not set off repeated
    // reloads.
    QCOMPARE(sent(team.server(), "GET", team.base() + "?scope=review").size(), reloads ? 1 : 0);
    QCOMPARE(idOf(openedPeriod(r)).isEmpty(), !stillOpen);
    if (!stillOpen) {
        QVERIFY(r.reviewPeriods().isEmpty());
        return;
    }
    // The reloaded period is the server's, and a second attempt on it goes through.
    QCOMPARE(openedPeriod(r).value(QStringLiteral("version")).toInteger(),
        team.server().store().period(idOf(period)).value(QStringLiteral("version")).toInteger());
    r.reviewAction(QStringLiteral("approve"), QString());
    QVERIFY(quiet(r));
    QCOMPARE(code(r), QStringLiteral("approve_done"));
    QCOMPARE(team.server().store().period(idOf(period)).value(QStringLiteral("status")).toString(),
        QStringLiteral("approved"));
}

// A row names the request whose reply comes late. The last two rows switch the workspace instead
// of clearing the review state.
void TestTimesheetsEndToEnd::replyAfterTheReviewStateWasCleared_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("workspaceChanged"); // instead of clearing the review state

    QTest::newRow("create") << "create" << false;
    QTest::newRow("preview") << "preview" << false;
    QTest::newRow("submit") << "submit" << false;
    QTest::newRow("list") << "list" << false;
    QTest::newRow("open") << "open" << false;
    QTest::newRow("decision on one's own period") << "reopen" << false;
    QTest::newRow("preview, then another workspace") << "preview" << true;
    QTest::newRow("decision, then another workspace") << "reopen" << true;
}

// A request is held up on the server, the state it belongs to is cleared or replaced, and the
// reply then arrives. It must end the busy state and change nothing else.
void TestTimesheetsEndToEnd::replyAfterTheReviewStateWasCleared()
{
    QFETCH(QString, request);
    QFETCH(bool, workspaceChanged);

    ReviewTeam team;
    // For the decision, the member is also an owner and reopens a submitted period of their own:
    // a decision that, applied, would reload the workspace.
    const bool decision = request == u"reopen";
    const QJsonObject period = decision ? team.seedPeriod(team.memberId, QStringLiteral("submitted"))
                                        : team.seedPeriod(team.memberId, QStringLiteral("draft"), 1, 0);
    // Given before signing in, so the member's device knows the role from its first load and
    // allows the decision.
    if (decision)
        QVERIFY(team.server().addMember(team.workspaceId, team.memberId, QStringLiteral("owner")));
    QVERIFY(team.signIn());
    Controller &m = *team.member;
    const QString periodId = idOf(period);
    if (request == u"list") {
        // The member's own periods, drafts included, so the dropped answer would have held a row.
        m.setReviewScope(QStringLiteral("mine"));
        QVERIFY(quiet(m));
        m.setReviewOnlySubmitted(false);
        QVERIFY(quiet(m, [&m] { return m.reviewPeriods().size() == 1; }));
    } else if (request != u"create") {
        // Preview, submit and reopen act on the opened period. The row for opening also starts
        // with it open, so that the same period is requested again.
        QVERIFY(ReviewTeam::open(m, periodId));
    }
    // Submitting needs a preview. It is made before the fault is added, so the delay falls on the
    // submission.
    if (request == u"submit") {
        m.previewPeriod();
        QVERIFY(quiet(m, [&m] { return code(m) == u"preview_ready"; }));
    }

    // The server still does the work and gives its real answer, only 300 ms later. That leaves
    // time to clear the state while the reply is on its way.
    DevFault slow;
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 300;
    if (request == u"create" || request == u"list")
        slow.path = team.base();
    else if (request == u"open")
        slow.path = team.base() + "/" + periodId;
    else
        slow.path = team.base() + "/" + periodId + "/" + request;
    team.server().addFault(slow);
    const int readyBefore = team.memberReady;
    team.server().clearRequestLog();

    if (request == u"create")
        m.createPeriod(QStringLiteral("2024-04-01"), QStringLiteral("2024-04-30"));
    else if (request == u"preview")
        m.previewPeriod();
    else if (request == u"submit")
        m.submitPeriod(true, true);
    else if (request == u"list")
        m.loadReviews();
    else if (request == u"open")
        m.openReview(periodId);
    else
        m.reviewAction(QStringLiteral("reopen"), QStringLiteral("Typo"));
    // Proves that a request is under way. Had the call been refused, the checks below could pass
    // without testing a late reply.
    QVERIFY(m.busy());
    // Kept for the workspace rows, where the opened period must stay as it is. Clearing the review
    // state empties it instead.
    const QJsonObject opened = json(m.reviewDetail());
    if (workspaceChanged)
        ControllerProbe::setWorkspace(m, QStringLiteral("9b2f5c1e-3a47-4d8e-b6c0-5e1f2a3b4c5d"));
    else
        ControllerProbe::clearReview(m);
    // Clearing the state does not end the request. The Controller stays busy until the reply is
    // in.
    QVERIFY(m.busy());

    // Created after the state was cleared, so it counts only later signals. A dropped reply still
    // has to announce that the Controller is no longer busy.
    QSignalSpy changes(&m, &Controller::changed);
    QVERIFY(quiet(m));
    QVERIFY(changes.count() > 0);
    QVERIFY(m.reviewStatus().isEmpty());
    QVERIFY(m.periodPreview().isEmpty());
    // The reply was not applied: the opened period is what it was before (nothing after a clear).
    QCOMPARE(json(m.reviewDetail()), workspaceChanged ? opened : QJsonObject());
    if (!workspaceChanged)
        QVERIFY(m.reviewPeriods().isEmpty());
    // Nothing followed the dropped reply: no list, no period, no snapshot.
    QCOMPARE(sent(team.server(), "GET", team.base()).size() + sent(team.server(), "POST", team.base()).size(), 1);
    QVERIFY(sent(team.server(), "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty());
    // No reload of the member's device was completed, which agrees with the missing snapshot
    // request above.
    QCOMPARE(team.memberReady, readyBefore);
}

// The scope decides whose periods are listed, the filter which of them are shown. Three periods
// keep the two apart: one approved and one submitted of the member, and a draft of the reviewer.
void TestTimesheetsEndToEnd::scopeAndFilter()
{
    ReviewTeam team;
    const QJsonObject approvedOne = team.seedPeriod(team.memberId, QStringLiteral("approved"));
    QJsonObject submittedOne = team.seedPeriod(team.memberId, QStringLiteral("submitted"));
    // Moved to April, because the approved period of the same member already covers March.
    submittedOne.insert(QStringLiteral("from_date"), QStringLiteral("2024-04-01"));
    submittedOne.insert(QStringLiteral("to_date"), QStringLiteral("2024-04-30"));
    submittedOne.insert(QStringLiteral("start_at"), marchEnd);
    submittedOne.insert(QStringLiteral("end_at"), QStringLiteral("2024-04-30T21:00:00Z"));
    QVERIFY(team.server().store().putPeriod(submittedOne));
    const QJsonObject ownOne = team.seedPeriod(team.reviewerId, QStringLiteral("draft"), 1, 0);
    QVERIFY(team.signIn());
    Controller &r = *team.reviewer;
    team.server().clearRequestLog();

    // Only submitted rows by default; the filter keeps the opened period open when it is still listed.
    r.loadReviews();
    QVERIFY(quiet(r));
    QCOMPARE(r.reviewPeriods().size(), 1);
    QCOMPARE(r.reviewPeriods().first().toMap().value(QStringLiteral("id")).toString(), idOf(submittedOne));
    QVERIFY(ReviewTeam::open(r, idOf(submittedOne)));
    r.setReviewOnlySubmitted(false);
    // Both periods of the member are now listed. The reviewer's own draft stays out, since it does
    // not belong to this scope.
    QVERIFY(quiet(r, [&r] { return r.reviewPeriods().size() == 2; }));
    QCOMPARE(idOf(openedPeriod(r)), idOf(submittedOne));
    QVERIFY(ReviewTeam::open(r, idOf(approvedOne)));
    r.setReviewOnlySubmitted(true);
    QVERIFY(quiet(r, [&r] { return r.reviewPeriods().size() == 1; }));
    // The opened period is approved and drops out of the filtered list, so it is closed. The
    // submitted one above stayed open because it was still listed.
    QVERIFY(r.reviewDetail().isEmpty());

    // The same scope, or one spelled otherwise, changes nothing and sends nothing.
    const int lists = sent(team.server(), "GET", team.base()).size();
    r.setReviewScope(QStringLiteral("review"));
    // Neither case nor blanks are forgiven. An unknown scope is ignored, and the current one stays
    // in place with its rows.
    r.setReviewScope(QStringLiteral("Mine"));
    r.setReviewScope(QStringLiteral("mine "));
    QCOMPARE(r.reviewScope(), QStringLiteral("review"));
    QCOMPARE(r.reviewPeriods().size(), 1);
    QVERIFY(E2E::waitForQuiet(r));
    QCOMPARE(sent(team.server(), "GET", team.base()).size(), lists);

    // "mine" clears the review state and lists the reviewer's own periods.
    r.setReviewScope(QStringLiteral("mine"));
    // Checked before the reply can arrive, so rows of the old scope are never shown under the new
    // one.
    QVERIFY(r.reviewPeriods().isEmpty());
    QVERIFY(quiet(r));
    // The target holds the scope but no filter, although only submitted rows are shown, so the
    // filter is not part of the request.
    QCOMPARE(sent(team.server(), "GET", team.base()).last().target, team.base() + QStringLiteral("?scope=mine"));
    QCOMPARE(r.reviewPeriods().size(), 0); // only submitted rows, and the own one is a draft
    r.setReviewOnlySubmitted(false);
    QVERIFY(quiet(r, [&r] { return r.reviewPeriods().size() == 1; }));
    QCOMPARE(r.reviewPeriods().first().toMap().value(QStringLiteral("id")).toString(), idOf(ownOne));

    // A member reviews nobody.
    Controller &m = *team.member;
    m.loadReviews();
    QVERIFY(quiet(m));
    // The member gets an empty list and no error code, so asking is not treated as a failure.
    QCOMPARE(code(m), QString());
    QVERIFY(m.reviewPeriods().isEmpty());
}

// Supplies main() with an application object and runs the slots above. The class is declared in
// this source file, so the moc output has to be included after it.
QTEST_MAIN(TestTimesheetsEndToEnd)
#include "tst_timesheets_e2e.moc"
