// The Controller's dictation members on a real Controller connected to the stand-in server, with a
// stand-in for the dictation program that prints the outcome each test needs: the transcript written
// into a new or the running timer through the offline queue, review when the timer or the draft
// moved, rejection when the account, server or workspace moved, and the refusals with their
// messages. Probing and the model download are in tst_dictation_model.cpp.
#include "controllerprobe.h"
#include "dictationtesting.h"
#include "livecontroller.h"

#include <QSignalSpy>
#include <QtTest>

using namespace DictationTesting;

namespace {

// Plain text with no outer spaces, so the tests can compare it directly with the description that
// ends up in the timer, the queue and the server.
const QString kTranscript = QStringLiteral("Prepare the budget review");
// Expected both when a connected Controller loses one of its requirements (startRefusals) and when
// it never connected (startNeedsAConnection).
const QString kNotReady
    = QStringLiteral("Connect, unlock secure storage and select a workspace before dictating; nothing was recorded.");
const QString kStale = QStringLiteral("Account, server or workspace changed; dictation was not started.");
const QString kLocked = QStringLiteral("This time is submitted or approved; reopen its period first.");

} // namespace

// Most tests follow one order: install a helper script, probe until the state is ready, listen,
// then answer the result with completeDictation. That answer comes either from a dictationResult
// handler, which takes the run straight to applied, or by hand once the state rests at result,
// which leaves room to change something in between. ControllerProbe reaches state the public
// interface does not offer. Each test builds its own Controller, while the helper path is shared
// and is reset in cleanup.
class TestDictationController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void transcriptStartsATimer();
    void transcriptRenamesTheRunningTimer();
    void changesWhileSpeakingGoToReview_data();
    void changesWhileSpeakingGoToReview();
    void busyGoesToReview();
    void scopeChangeRejects_data();
    void scopeChangeRejects();
    void reviewRejectedAfterScopeChange();
    void reviewRefusals();
    void lockedPeriodStaysInReview();
    void startRefusals_data();
    void startRefusals();
    void startNeedsAConnection();
    void runOutcomes_data();
    void runOutcomes();
    void blankTranscript();
    void longTranscriptCutBetweenLetters();
    void cancelAndClear();

private:
    // Starts listening with the window's current generation and waits for the state.
    bool listenUntil(
        Controller &c, const QString &draft, const QString &projectId, bool billable, const QString &until);
    // Starts a timer and waits until the server has it; returns its id.
    QString runTimer(LiveController &live, const QString &description);
};

void TestDictationController::initTestCase()
{
    // Qt derives default settings and per-application storage paths from these two names, so they
    // are set once before any test constructs a Controller.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestDictationController::cleanup()
{
    // Qt Test runs this after every test function and every data row, failed ones included. The
    // helper path is static, so without the reset a later test would inherit the previous script.
    Dictation::setHelperPath(QString());
}

// Returns false at once if the start was refused, since an accepted start shows "starting" before
// startDictation returns. Otherwise it runs the event loop for up to 10000 ms until the state
// equals until. The culture is fixed to he-IL, so the Controller must already have been probed for
// it. Wait for a state that lasts: one that is left again within the same signal is not seen by
// the polling.
bool TestDictationController::listenUntil(
    Controller &c, const QString &draft, const QString &projectId, bool billable, const QString &until)
{
    c.startDictation(c.scopeGeneration(), draft, projectId, billable, QStringLiteral("he-IL"));
    if (stateOf(c) != QLatin1String("starting"))
        return false;
    return QTest::qWaitFor([&c, until] { return stateOf(c) == until; }, 10000);
}

// An empty id means that the start did not settle, so callers check it before going on. The ready
// count is read before the action because settle measures progress from that number.
QString TestDictationController::runTimer(LiveController &live, const QString &description)
{
    Controller &c = live.controller();
    const int before = live.readyCount();
    c.startTimerWithMetadata(c.scopeGeneration(), description, QString(), false, {});
    if (!live.settle(before))
        return QString();
    return c.timer().value(QStringLiteral("id")).toString();
}

void TestDictationController::transcriptStartsATimer()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));

    // The new project's id is not handed back here, so after the sync it is looked up by name in
    // the Controller's own list.
    int before = live.readyCount();
    c.createCatalog(QStringLiteral("projects"), QStringLiteral("Budget"), QString(), QStringLiteral("#2E7D32"), true);
    QVERIFY(live.settle(before));
    QString projectId;
    for (const QVariant &project : c.projects()) {
        if (project.toMap().value(QStringLiteral("name")).toString() == QLatin1String("Budget"))
            projectId = project.toMap().value(QStringLiteral("id")).toString();
    }
    QVERIFY(!projectId.isEmpty());

    QVERIFY(probeUntilReady(c));
    // The whole map is compared, so an extra key such as a transcript would fail here too.
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("ready") },
            { QStringLiteral("culture"), QStringLiteral("he-IL") }, { QStringLiteral("reason"), QString() } }));
    // The window answers dictationResult with what it shows at that moment: nothing changed.
    int results = 0;
    // The handler answers from inside the signal, so the state moves from result to applied before
    // the signal returns. That is why listenUntil waits for "applied" below. A failed QCOMPARE
    // leaves only this lambda, in which case completeDictation is not called and the wait runs
    // out.
    connect(&c, &Controller::dictationResult, this, [&] {
        ++results;
        QCOMPARE(stateOf(c), QStringLiteral("result"));
        QCOMPARE(c.dictation().value(QStringLiteral("transcript")).toString(), kTranscript);
        c.completeDictation(QStringLiteral("draft"), projectId, true);
    });
    // Created after the probe, so the trail begins with "starting" and holds nothing from probing.
    StateTrail trail(c);
    before = live.readyCount();
    QVERIFY(listenUntil(c, QStringLiteral("draft"), projectId, true, QStringLiteral("applied")));
    QCOMPARE(results, 1);
    QCOMPARE(trail.states,
        (QStringList { QStringLiteral("starting"), QStringLiteral("listening"), QStringLiteral("processing"),
            QStringLiteral("result"), QStringLiteral("applied") }));
    // Once applied, the transcript, culture and reason are gone from the map and the captured
    // scope is released, so nothing is left to apply a second time.
    QCOMPARE(c.dictation(), (QVariantMap { { QStringLiteral("state"), QStringLiteral("applied") } }));
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());

    // A new timer with the transcript, the project and the billable flag captured when listening began.
    QCOMPARE(c.timer().value(QStringLiteral("description")).toString(), kTranscript);
    // The local timer already carries the text before this wait. Only after it can the server be
    // expected to have the same values.
    QVERIFY(live.settle(before));
    const QJsonObject server = live.server().runningTimer(live.userId());
    QCOMPARE(server.value(QStringLiteral("description")).toString(), kTranscript);
    QCOMPARE(server.value(QStringLiteral("project_id")).toString(), projectId);
    QCOMPARE(server.value(QStringLiteral("billable")).toBool(), true);
}

void TestDictationController::transcriptRenamesTheRunningTimer()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QString id = runTimer(live, QStringLiteral("Old words"));
    QVERIFY(!id.isEmpty());
    // Read before dictating, because the queued update must name the version it was based on.
    const qint64 version = c.timer().value(QStringLiteral("version")).toLongLong();
    FakeHelper helper;
    // Padded with spaces on both sides. The payload below expects the bare transcript, which shows
    // that it is trimmed before it is written.
    QVERIFY(helper.install(answering(speaking(QStringLiteral("  ") + kTranscript + QStringLiteral(" ")))));
    // The queue right after the text was applied; its push to the server follows at once.
    QJsonArray queue;
    // The queue is copied inside the handler because by the time listenUntil returns the push may
    // already have emptied it.
    connect(&c, &Controller::dictationResult, this, [&c, &queue] {
        c.completeDictation(QStringLiteral("Old words"), QString(), false);
        queue = ControllerProbe::queue(c);
    });

    QVERIFY(probeUntilReady(c));
    const int before = live.readyCount();
    // The draft equals the running timer's description and the handler passes the same values
    // back, so nothing counts as changed and the text is applied without review.
    QVERIFY(listenUntil(c, QStringLiteral("Old words"), QString(), false, QStringLiteral("applied")));
    QCOMPARE(queue.size(), 1);
    const QJsonObject mutation = queue.first().toObject().value(QStringLiteral("mutation")).toObject();
    QCOMPARE(mutation.value(QStringLiteral("operation")).toString(), QStringLiteral("entry.update"));
    QCOMPARE(mutation.value(QStringLiteral("entity_id")).toString(), id);
    QCOMPARE(mutation.value(QStringLiteral("base_version")).toInteger(), version);
    // Comparing the complete payload shows that a rename sends the description alone; project and
    // billable are not sent along.
    QCOMPARE(mutation.value(QStringLiteral("payload")).toObject(),
        (QJsonObject { { QStringLiteral("description"), kTranscript } }));
    QVERIFY(live.settle(before));
    QCOMPARE(live.server().runningTimer(live.userId()).value(QStringLiteral("description")).toString(), kTranscript);
}

// The first three rows change what the window passes to completeDictation. The last two leave
// those values alone and change the timer itself, through its version or by ending it.
void TestDictationController::changesWhileSpeakingGoToReview_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("draft edited") << QStringLiteral("draft");
    QTest::newRow("project chosen") << QStringLiteral("project");
    QTest::newRow("billable switched") << QStringLiteral("billable");
    QTest::newRow("timer paused (new version)") << QStringLiteral("version");
    QTest::newRow("timer stopped") << QStringLiteral("stopped");
}

// No handler is connected to dictationResult here, so the run rests at result until the test calls
// completeDictation itself. That pause stands for the time in which the user changes something.
void TestDictationController::changesWhileSpeakingGoToReview()
{
    QFETCH(QString, change);

    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QString id = runTimer(live, QStringLiteral("Before"));
    QVERIFY(!id.isEmpty());
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QStringLiteral("Before"), QString(), false, QStringLiteral("result")));

    QString draft = QStringLiteral("Before");
    QString project;
    bool billable = false;
    if (change == QLatin1String("draft"))
        draft = QStringLiteral("Before, edited");
    else if (change == QLatin1String("project"))
        project = QStringLiteral("a-project");
    else if (change == QLatin1String("billable"))
        billable = true;
    else {
        // Time passes while the user speaks; the change reaches the server and comes back.
        live.advance(60);
        const int before = live.readyCount();
        const int version = int(c.timer().value(QStringLiteral("version")).toLongLong());
        if (change == QLatin1String("version"))
            c.pauseTimer(c.scopeGeneration(), id, version);
        else
            c.stopTimer(c.scopeGeneration(), id, version);
        QVERIFY(live.settle(before));
        // The sync that brought the timer change back must not disturb the waiting result.
        QCOMPARE(stateOf(c), QStringLiteral("result"));
    }
    // Pausing or stopping may have left its own count, so the check after completion is that this
    // number did not move, not that it is zero.
    const int queued = c.pending();

    c.completeDictation(draft, project, billable);
    QCOMPARE(stateOf(c), QStringLiteral("review"));
    QCOMPARE(reasonOf(c), QStringLiteral("changed"));
    QCOMPARE(c.dictation().value(QStringLiteral("transcript")).toString(), kTranscript);
    QCOMPARE(c.dictation().value(QStringLiteral("culture")).toString(), QStringLiteral("he-IL"));
    // Review keeps the captured scope, unlike applied and rejected, because the text can still be
    // written later and must then be held against the same account, server and workspace.
    QVERIFY(!ControllerProbe::dictationScope(c).isEmpty());
    QCOMPARE(c.pending(), queued);

    // The user applies it to the timer that runs now.
    QVERIFY(live.waitIdle());
    // With no timer left there is no id to name, and an empty id must leave the text in review.
    // The remaining steps need a timer, so this row ends here.
    if (change == QLatin1String("stopped")) {
        QVERIFY(c.timer().isEmpty());
        c.applyReviewedDictation(c.scopeGeneration(), QString(), 0);
        QCOMPARE(stateOf(c), QStringLiteral("review"));
        return;
    }
    // Read again because pausing gave the timer a new version; the one from before the change
    // would be refused as stale.
    const int version = int(c.timer().value(QStringLiteral("version")).toLongLong());
    const int before = live.readyCount();
    c.applyReviewedDictation(c.scopeGeneration(), id, version);
    QCOMPARE(stateOf(c), QStringLiteral("applied"));
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());
    QVERIFY(live.settle(before));
    // Looked up by id and not as the running timer, so the same check also serves the row in which
    // the timer was paused.
    QCOMPARE(live.server().entry(id).value(QStringLiteral("description")).toString(), kTranscript);
}

void TestDictationController::busyGoesToReview()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QString(), QString(), false, QStringLiteral("result")));

    // Draft, project and billable are the same as at the start, so being busy is the only thing
    // that can send this text to review. The reason is therefore "busy" and not "changed".
    ControllerProbe::setBusy(c, true);
    c.completeDictation(QString(), QString(), false);
    QCOMPARE(stateOf(c), QStringLiteral("review"));
    QCOMPARE(reasonOf(c), QStringLiteral("busy"));
    QCOMPARE(c.pending(), 0);
    // Still busy: applying waits.
    c.applyReviewedDictation(c.scopeGeneration(), QStringLiteral("x"), 1);
    QCOMPARE(stateOf(c), QStringLiteral("review"));
    ControllerProbe::setBusy(c, false);
}

void TestDictationController::scopeChangeRejects_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("workspace switched") << QStringLiteral("workspace");
    QTest::newRow("request generation moved") << QStringLiteral("generation");
    QTest::newRow("signed-in identity changed") << QStringLiteral("identity");
    QTest::newRow("signed out") << QStringLiteral("signed out");
    QTest::newRow("server changed") << QStringLiteral("server");
}

void TestDictationController::scopeChangeRejects()
{
    QFETCH(QString, change);

    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QString(), QString(), false, QStringLiteral("result")));

    if (change == QLatin1String("workspace")) {
        ControllerProbe::setWorkspace(c, QStringLiteral("00000000-0000-4000-8000-000000000001"));
    } else if (change == QLatin1String("generation")) {
        ControllerProbe::raiseGeneration(c);
    } else if (change == QLatin1String("server")) {
        ControllerProbe::setServer(c, QStringLiteral("https://api.tallyway.example"));
    } else {
        // Serves two rows: the rest of the identity stays and only its id is replaced, by another
        // id for a changed identity or by an empty one for signed out.
        QJsonObject me = ControllerProbe::me(c);
        me.insert(QStringLiteral("id"),
            change == QLatin1String("identity") ? QStringLiteral("00000000-0000-4000-8000-000000000002") : QString());
        ControllerProbe::setMe(c, me);
    }
    ControllerProbe::touchScope(c);
    // The draft values match those given at the start, so the scope is the only difference. A
    // changed draft would lead to review, where the text is kept; a changed scope ends in
    // rejection.
    c.completeDictation(QString(), QString(), false);
    // The exact map shows that the transcript is dropped along with the old scope and is not
    // offered in the new one.
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("rejected") },
            { QStringLiteral("reason"), QStringLiteral("scope") } }));
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());
    QCOMPARE(c.pending(), 0);
    QVERIFY(c.timer().isEmpty());
}

void TestDictationController::reviewRejectedAfterScopeChange()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QStringLiteral("draft"), QString(), false, QStringLiteral("result")));
    // The edited draft parks the text in review first, so the scope moves between review and
    // applying, a later point than in scopeChangeRejects.
    c.completeDictation(QStringLiteral("another draft"), QString(), false);
    QCOMPARE(stateOf(c), QStringLiteral("review"));

    ControllerProbe::setWorkspace(c, QStringLiteral("00000000-0000-4000-8000-000000000003"));
    ControllerProbe::touchScope(c);
    // The generation is read after the change and is therefore current. The rejection must come
    // from comparing the workspace with the captured scope, not from a stale generation.
    c.applyReviewedDictation(c.scopeGeneration(), QStringLiteral("timer"), 1);
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("rejected") },
            { QStringLiteral("reason"), QStringLiteral("scope") } }));
    QCOMPARE(c.pending(), 0);
}

void TestDictationController::reviewRefusals()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QString id = runTimer(live, QStringLiteral("Running"));
    QVERIFY(!id.isEmpty());
    // The edited draft below does not touch the timer, so this version stays valid for the whole
    // test and serves as the correct fence at the end.
    const int version = int(c.timer().value(QStringLiteral("version")).toLongLong());
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QStringLiteral("Running"), QString(), false, QStringLiteral("result")));
    c.completeDictation(QStringLiteral("Running, edited"), QString(), false);
    QCOMPARE(stateOf(c), QStringLiteral("review"));

    // No timer named: nothing happens.
    c.applyReviewedDictation(c.scopeGeneration(), QString(), version);
    QCOMPARE(stateOf(c), QStringLiteral("review"));
    // A stale fence: the timer's own refusal, and the text stays for the user.
    c.applyReviewedDictation(c.scopeGeneration(), id, version + 1);
    QCOMPARE(stateOf(c), QStringLiteral("review"));
    QCOMPARE(c.message(), QStringLiteral("The timer changed since this action was shown; nothing was changed."));
    // The id and version are right and only the generation is one behind. This leaves the text in
    // review, whereas a real change of scope rejects it.
    c.applyReviewedDictation(c.scopeGeneration() - 1, id, version);
    QCOMPARE(stateOf(c), QStringLiteral("review"));
    // Counted after all three refused calls, so none of them queued anything.
    QCOMPARE(c.pending(), 0);
    QCOMPARE(c.dictation().value(QStringLiteral("transcript")).toString(), kTranscript);

    // The current fence writes it.
    c.applyReviewedDictation(c.scopeGeneration(), id, version);
    QCOMPARE(stateOf(c), QStringLiteral("applied"));
    // Read without returning to the event loop, so the mutation is still in the queue. The second
    // call must leave the count at 1, since a repeated click may not queue the rename twice.
    QCOMPARE(c.pending(), 1);
    // Applying again does nothing.
    c.applyReviewedDictation(c.scopeGeneration(), id, version);
    QCOMPARE(c.pending(), 1);
}

void TestDictationController::lockedPeriodStaysInReview()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QString id = runTimer(live, QStringLiteral("Locked"));
    QVERIFY(!id.isEmpty());
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QStringLiteral("Locked"), QString(), false, QStringLiteral("result")));

    // The running timer now lies in a submitted period.
    QJsonObject snapshot = ControllerProbe::snapshot(c);
    QJsonArray periods = snapshot.value(QStringLiteral("timesheet_periods")).toArray();
    periods.append(QJsonObject { { QStringLiteral("id"), QStringLiteral("00000000-0000-4000-8000-00000000000a") },
        { QStringLiteral("workspace_id"), c.workspace() }, { QStringLiteral("user_id"), live.userId() },
        { QStringLiteral("status"), QStringLiteral("submitted") }, { QStringLiteral("start_at"), live.stamp(-3600) },
        { QStringLiteral("end_at"), live.stamp(3600) } });
    snapshot.insert(QStringLiteral("timesheet_periods"), periods);
    ControllerProbe::setSnapshot(c, snapshot);

    // Called directly after the snapshot was replaced, with no event loop in between that could
    // sync it away. The draft still matches, so the reason is "not_saved" and not "changed".
    c.completeDictation(QStringLiteral("Locked"), QString(), false);
    QCOMPARE(stateOf(c), QStringLiteral("review"));
    QCOMPARE(reasonOf(c), QStringLiteral("not_saved"));
    QCOMPARE(c.message(), kLocked);
    QCOMPARE(c.pending(), 0);
    QCOMPARE(c.dictation().value(QStringLiteral("transcript")).toString(), kTranscript);
}

// ---- Refusals to start ----

void TestDictationController::startRefusals_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QString>("message");

    QTest::newRow("busy") << QStringLiteral("busy") << kNotReady;
    QTest::newRow("read-only") << QStringLiteral("read-only") << kNotReady;
    QTest::newRow("no workspace") << QStringLiteral("no workspace") << kNotReady;
    QTest::newRow("no signed-in identity") << QStringLiteral("no identity") << kNotReady;
    QTest::newRow("stale generation") << QStringLiteral("stale") << kStale;
    QTest::newRow("other culture") << QStringLiteral("culture") << QString();
    QTest::newRow("not ready") << QStringLiteral("not ready") << QString();
    QTest::newRow("a run already going") << QStringLiteral("running") << QString();
}

void TestDictationController::startRefusals()
{
    QFETCH(QString, condition);
    QFETCH(QString, message);

    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    // The script hangs after its listening line, so the run started in the last row is still going
    // when startDictation is called.
    QVERIFY(helper.install(answering(printingThenHanging({ kListeningLine }))));
    QVERIFY(probeUntilReady(c));
    // A known text, so that a silent refusal can be told apart from one that writes or clears the
    // message.
    ControllerProbe::setMessage(c, QStringLiteral("before"));
    int generation = c.scopeGeneration();
    QString culture = QStringLiteral("he-IL");
    // The condition is set only after a successful probe, so each row takes away one requirement
    // from a Controller that could otherwise start.
    if (condition == QLatin1String("busy")) {
        ControllerProbe::setBusy(c, true);
    } else if (condition == QLatin1String("read-only")) {
        c.setReadOnly(true);
    } else if (condition == QLatin1String("no workspace")) {
        ControllerProbe::setWorkspace(c, QString());
    } else if (condition == QLatin1String("no identity")) {
        ControllerProbe::setMe(c, QJsonObject());
    } else if (condition == QLatin1String("stale")) {
        generation -= 1;
    } else if (condition == QLatin1String("culture")) {
        culture = QStringLiteral("en-US");
    } else if (condition == QLatin1String("not ready")) {
        c.clearDictation();
    } else {
        // Starts the client directly, past the Controller, so no scope is captured. The empty
        // scope checked below therefore holds for this row as well.
        ControllerProbe::dictationClient(c).listen(QStringLiteral("he-IL"));
    }
    // Taken after the condition was set, because clearing empties the map. The running flag is
    // likewise compared with its earlier value and not with false, as the last row has a run of
    // its own.
    const QVariantMap stateBefore = c.dictation();
    const bool wasRunning = ControllerProbe::dictationClient(c).running();

    c.startDictation(generation, QString(), QString(), false, culture);
    QCOMPARE(c.dictation(), stateBefore);
    QCOMPARE(c.message(), message.isEmpty() ? QStringLiteral("before") : message);
    QCOMPARE(ControllerProbe::dictationClient(c).running(), wasRunning);
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());
    ControllerProbe::setBusy(c, false);
}

void TestDictationController::startNeedsAConnection()
{
    // A Controller that never connected: no store, no workspace, no identity.
    Controller c;
    FakeHelper helper;
    QVERIFY(helper.install(answering(speaking(kTranscript))));
    QVERIFY(probeUntilReady(c));
    c.startDictation(c.scopeGeneration(), QString(), QString(), false, QStringLiteral("he-IL"));
    QCOMPARE(c.message(), kNotReady);
    QCOMPARE(stateOf(c), QStringLiteral("ready"));
    QVERIFY(!ControllerProbe::dictationClient(c).running());
}

// ---- Other outcomes of a run ----

void TestDictationController::runOutcomes_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("reason");

    QTest::newRow("no speech") << printing({ kListeningLine, QStringLiteral(R"({"status":"no_speech"})") })
                               << QStringLiteral("no_speech") << QString();
    QTest::newRow("microphone error") << printing(
        { kListeningLine, QStringLiteral(R"({"status":"error","reason":"microphone"})") })
                                      << QStringLiteral("error") << QStringLiteral("microphone");
    QTest::newRow("unavailable while listening")
        << printing({ QStringLiteral(R"({"status":"unavailable","reason":"no_microphone"})") })
        << QStringLiteral("unavailable") << QStringLiteral("no_microphone");
    QTest::newRow("program ends without a result")
        << printing({ kListeningLine }) << QStringLiteral("error") << QStringLiteral("no_result");
    QTest::newRow("time limit") << printingThenHanging({ kListeningLine }) << QStringLiteral("timeout")
                                << QStringLiteral("limit");
}

void TestDictationController::runOutcomes()
{
    QFETCH(QString, body);
    QFETCH(QString, state);
    QFETCH(QString, reason);

    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // The time limit row hangs until the client gives up, which has to happen within the 10000 ms
    // that listenUntil waits. The limit of 500 fits in that; 20000 would not.
    ControllerProbe::dictationClient(c).setTimeLimits(20000, 500);
    FakeHelper helper;
    QVERIFY(helper.install(answering(body)));
    QSignalSpy results(&c, &Controller::dictationResult);
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QString(), QString(), false, state));
    // These endings keep the culture in the map, but they release the scope, announce no result
    // and queue nothing.
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), state }, { QStringLiteral("culture"), QStringLiteral("he-IL") },
            { QStringLiteral("reason"), reason } }));
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());
    QCOMPARE(results.count(), 0);
    QCOMPARE(c.pending(), 0);
}

void TestDictationController::blankTranscript()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    // No-break spaces mixed with an ordinary one: text that is not empty as sent but has nothing
    // left after trimming.
    QVERIFY(helper.install(answering(speaking(QString::fromUtf8("\u00a0\u00a0 \u00a0")))));
    QSignalSpy results(&c, &Controller::dictationResult);
    QVERIFY(probeUntilReady(c));
    // The state stays at "final" and does not go on to "result", so the window is never asked to
    // complete an empty dictation.
    QVERIFY(listenUntil(c, QString(), QString(), false, QStringLiteral("final")));
    QCOMPARE(results.count(), 0);
    QVERIFY(!c.dictation().contains(QStringLiteral("transcript")));
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());
}

void TestDictationController::longTranscriptCutBetweenLetters()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    // The script only holds the run at listening. The test then emits the client's finished signal
    // itself, which gives it exact control over the text.
    QVERIFY(helper.install(answering(printingThenHanging({ kListeningLine }))));
    QVERIFY(probeUntilReady(c));
    QVERIFY(listenUntil(c, QString(), QString(), false, QStringLiteral("listening")));

    // Trimmed first, then cut to 4,096 UTF-16 units, where the cut would fall inside a letter
    // outside the basic plane: the letter goes whole.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    QSignalSpy results(&c, &Controller::dictationResult);
    // After trimming, the text is 4095 letters, 2 units of emoji and 4 of "more", 4101 in all. A
    // cut at 4096 would keep the first half of the emoji, so that half goes too and 4095 remain.
    // Cutting before trimming would spend 2 units on the spaces and leave only 4094 letters.
    Q_EMIT ControllerProbe::dictationClient(c).finished(QStringLiteral("final"),
        QStringLiteral("  ") + QString(4095, QLatin1Char('a')) + emoji + QStringLiteral("more"), QString());
    QCOMPARE(stateOf(c), QStringLiteral("result"));
    QCOMPARE(results.count(), 1);
    const QString transcript = c.dictation().value(QStringLiteral("transcript")).toString();
    QCOMPARE(transcript, QString(4095, QLatin1Char('a')));
    QVERIFY(!transcript.back().isHighSurrogate());
    // The script is still hanging, so the run is ended here.
    c.clearDictation();
}

void TestDictationController::cancelAndClear()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    FakeHelper helper;
    QVERIFY(helper.install(answering(printingThenHanging({ kListeningLine }))));
    QVERIFY(probeUntilReady(c));

    // Nothing running: nothing changes.
    QSignalSpy changes(&c, &Controller::changed);
    c.cancelDictation();
    QCOMPARE(changes.count(), 0);
    QCOMPARE(stateOf(c), QStringLiteral("ready"));

    QVERIFY(listenUntil(c, QString(), QString(), false, QStringLiteral("listening")));
    // Cancelling a run returns to ready, so the next listenUntil can start without another probe.
    c.cancelDictation();
    QCOMPARE(stateOf(c), QStringLiteral("ready"));
    QCOMPARE(reasonOf(c), QString());
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());
    // The process ends some time after the call, so its death is polled for, while the
    // Controller's own state is checked at once.
    QTRY_VERIFY(!helper.lastRunAlive());

    QVERIFY(listenUntil(c, QString(), QString(), false, QStringLiteral("listening")));
    // Saved before clearing, so the check afterwards follows exactly this process.
    const qint64 listener = helper.lastPid();
    c.clearDictation();
    // Clearing goes further than cancelling: the map is empty, not ready, and a new start is
    // refused until a probe succeeds again.
    QVERIFY(c.dictation().isEmpty());
    QVERIFY(ControllerProbe::dictationScope(c).isEmpty());
    QVERIFY(!ControllerProbe::dictationClient(c).running());
    QTRY_VERIFY(!FakeHelper::alive(listener));

    // A probe that is cancelled is an unsuccessful one.
    QVERIFY(helper.install(QStringLiteral("exec sleep 600")));
    c.probeDictation(QStringLiteral("en-US"));
    // Waits until the script runs, so that the cancel meets a live probe and not one still being
    // launched.
    QTRY_VERIFY(helper.lastRunAlive());
    c.cancelDictation();
    // A cancelled run goes back to ready, but a cancelled probe never showed that the culture
    // works, so it ends as unavailable with an empty reason.
    QCOMPARE(c.dictation(),
        (QVariantMap { { QStringLiteral("state"), QStringLiteral("unavailable") },
            { QStringLiteral("culture"), QStringLiteral("en-US") }, { QStringLiteral("reason"), QString() } }));
}

// The moc output is included below because the Q_OBJECT class is declared in this .cpp and not in
// a header.
QTEST_MAIN(TestDictationController)
#include "tst_dictation_controller.moc"
