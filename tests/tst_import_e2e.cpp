// CSV import end to end: a real Controller with its real Vault previews a file on the stand-in
// server, drives the chunk loop to the end, pauses, resumes, reconciles and lists the jobs; the
// imported entries reach the snapshot and the entry list, and a second import of the same file
// writes nothing twice. Also the guards of the chunk loop: a server that stops making progress, a
// busy turn between two chunks, a pause asked for between two chunks, a connection that moved on,
// and a job switched while its chunk was on the way; and the failure report of every request.
#include "controllerprobe.h"
#include "e2e.h"
#include "importtesting.h"
#include "livecontroller.h"
#include "reports/importrules.h"

#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace ImportTesting;

namespace {

// QJsonObject keeps its keys sorted, so two equal objects give the same bytes whatever order they
// were built in. That makes the result fit for comparing bodies and for use as a canned server
// answer.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// An object without an id, such as an empty job, gives an empty string rather than an error.
QString idOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("id")).toString();
}

// Counts on the server rather than in the controller's list, so the number shows what was really
// written even before the controller has reloaded.
qint64 serverEntryCount(LiveController &live)
{
    return live.serverEntries().size();
}

// Waits until the job has settled in that state with nothing left running.
bool waitForJobState(LiveController &live, const QString &wanted, int timeoutMs = 30000)
{
    // Both halves are needed. The state can reach "completed" while the snapshot reload that
    // follows still keeps the controller busy, and between two chunks the controller can be free
    // while the job is still "running".
    return E2E::waitUntil([&] { return state(live.controller()) == wanted && !live.controller().busy(); }, timeoutMs);
}

} // namespace

// Each test function connects a LiveController of its own, so jobs, logs and faults do not carry
// over through the controller; only the temporary directory is shared. The timing tests hook into
// Controller::changed and recognise the gap after the first chunk by its progress text, "Import:
// running · 25 / 60". A change to that wording or to the chunk size would keep those hooks from
// firing.
class TestImportEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs initTestCase before the tests, and takes the rows for a test from the slot of
    // the same name ending in _data.
    void initTestCase();
    void previewApplyReconcileAndHistory();
    void secondImportWritesNothingTwice();
    void byteOrderMarkAccepted();
    void pauseStopsAfterTheCurrentChunk_data();
    void pauseStopsAfterTheCurrentChunk();
    void resumeAndCancel();
    void busyTurnBetweenChunks();
    void confirmingAgainBetweenChunksRunsOneLoop();
    void connectionMovedOnBetweenChunks();
    void stalledServerEndsTheLoop();
    void jobSwitchedWhileAChunkWasOnItsWay();
    void failuresReported_data();
    void failuresReported();
    void historyDroppedAfterWorkspaceChange();

private:
    // The directory is removed with the test object, so the CSV files written into it last through
    // all test functions.
    QTemporaryDir m_dir;
};

void TestImportEndToEnd::initTestCase()
{
    // Qt derives the default places for settings and application data from these names, so they
    // are set before the first controller is built.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // A failure here makes QtTest skip the test functions, which could not write their CSV files.
    QVERIFY(m_dir.isValid());
}

// Follows one job of 60 rows through its whole life: preview, three chunks, reconciliation,
// history and reopening. The steps build on each other, since the job id and checksum taken from
// the preview are what the later requests are checked against.
void TestImportEndToEnd::previewApplyReconcileAndHistory()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // Progress texts replace each other quickly, so they are collected as they appear; c.message()
    // alone would show just the last one.
    MessageLog messages(c);
    // Cleared after connecting, so that what the log holds from here on was caused by the import.
    live.server().clearRequestLog();
    const qint64 entriesBefore = serverEntryCount(live);

    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("sixty.csv"), detailedCsv(60))));
    QCOMPARE(chooser.calls, 1);
    QCOMPARE(chooser.title, QStringLiteral("Select detailed CSV"));
    QCOMPARE(chooser.filter, QStringLiteral("CSV (*.csv)"));
    QCOMPARE(c.message(), QStringLiteral("Preview only: no time entries have been written"));

    // The upload: the whole file as text, for the selected workspace, and nothing written yet.
    const LoggedRequest upload = previewRequests(live.server()).first();
    QCOMPARE(upload.method, QByteArray("POST"));
    QCOMPARE(
        upload.target, QStringLiteral("/v1/workspaces/") + live.workspaceId() + QStringLiteral("/imports/csv/preview"));
    QCOMPARE(upload.json().value(QStringLiteral("content")).toString().toUtf8(), detailedCsv(60));
    QCOMPARE(upload.json().value(QStringLiteral("timezone")).toString(), QString::fromLatin1(kZone));
    QCOMPARE(upload.json().value(QStringLiteral("source_namespace")).toString(), QString::fromLatin1(kSource));
    QCOMPARE(upload.json().value(QStringLiteral("assign_to_me")), QJsonValue(true));
    // The upload carries a key of its own against being carried out twice, but no If-Match, as it
    // changes no existing version of anything.
    QVERIFY(!upload.header("Idempotency-Key").isEmpty());
    QVERIFY(!upload.hasHeader("If-Match"));
    QCOMPARE(serverEntryCount(live), entriesBefore);

    // A copy from before applying: the id and checksum are read from it, so the chunk requests are
    // compared with what the preview announced and not with a later answer.
    QJsonObject preview = job(c);
    QCOMPARE(preview.value(QStringLiteral("total")).toInteger(), 60);
    QCOMPARE(preview.value(QStringLiteral("invalid")).toInteger(), 0);
    QCOMPARE(c.importActions(), QStringList({ QStringLiteral("apply"), QStringLiteral("cancel") }));
    const QString jobId = idOf(preview);
    const QString checksum = preview.value(QStringLiteral("checksum")).toString();
    QVERIFY(!checksum.isEmpty());

    // Three chunks of at most 25 rows, each answer shown as progress, then the snapshot reload.
    const int readyBefore = live.readyCount();
    c.applyImport();
    // Checked with no event loop turn in between, so applyImport must have taken the busy state
    // before it returned.
    QVERIFY(c.busy());
    QVERIFY(waitForJobState(live, QStringLiteral("completed")));
    QVERIFY(live.settle(readyBefore));
    // 60 rows at 25 a chunk make 25 + 25 + 10, hence the progress marks 25, 50 and 60.
    QVERIFY(messages.texts.contains(QString::fromUtf8("Import: running · 25 / 60")));
    QVERIFY(messages.texts.contains(QString::fromUtf8("Import: running · 50 / 60")));
    QVERIFY(messages.texts.contains(QString::fromUtf8("Import: completed · 60 / 60")));
    // The result outlives the reload that follows it.
    QCOMPARE(c.message(), QString::fromUtf8("Import: completed · 60 / 60"));
    // indexOf gives -1 for a missing text, which would pass this comparison; the contains checks
    // above rule that out.
    QVERIFY(messages.texts.indexOf(QString::fromUtf8("Import: running · 25 / 60"))
        < messages.texts.indexOf(QString::fromUtf8("Import: completed · 60 / 60")));
    const QList<LoggedRequest> chunks = jobRequests(live.server(), QStringLiteral("apply"));
    QCOMPARE(chunks.size(), 3);
    // A set drops duplicates, so it reaches three members only if each chunk was sent with a
    // different key. A key used again could make the server repeat an old answer instead of
    // writing the next rows.
    QSet<QByteArray> keys;
    for (const LoggedRequest &chunk : chunks) {
        QCOMPARE(chunk.target, QStringLiteral("/v1/imports/") + jobId + QStringLiteral("/apply"));
        // Comparing the whole body also catches extra fields. The checksum ties each chunk to the
        // content that was previewed.
        QCOMPARE(compact(chunk.json()),
            compact(QJsonObject { { QStringLiteral("preview_checksum"), checksum }, { QStringLiteral("limit"), 25 } }));
        QVERIFY(!chunk.hasHeader("If-Match"));
        keys.insert(chunk.header("Idempotency-Key"));
    }
    QCOMPARE(keys.size(), 3);
    QCOMPARE(c.importActions(), QStringList({ QStringLiteral("reconcile") }));

    // The entries are the server's, in the zone given, and the reloaded list shows them.
    QCOMPARE(serverEntryCount(live), entriesBefore + 60);
    // Start times identify the rows here, as the entry ids are given by the server.
    QStringList starts;
    for (const QVariant &row : c.entries())
        starts.append(row.toMap().value(QStringLiteral("start_at")).toString());
    // Rows taken in order at 25 a chunk put 0 and 1 in the first chunk, 30 in the second and 59 in
    // the last, so each chunk is sampled.
    for (int i : { 0, 1, 30, 59 })
        QVERIFY2(starts.contains(expectedStart(i)), qPrintable(expectedStart(i)));
    // Row 3 has a comma and quotation marks in its description, so it shows that quoted CSV fields
    // arrive whole. The flag stays false if no entry has the expected start.
    bool described = false;
    for (const QVariant &row : c.entries()) {
        const QVariantMap entry = row.toMap();
        if (entry.value(QStringLiteral("start_at")).toString() == expectedStart(3)) {
            described = entry.value(QStringLiteral("description")).toString() == QStringLiteral("Task 3, part \"A\"")
                && entry.value(QStringLiteral("stop_at")).toString() == QStringLiteral("2024-01-04T08:30:00Z")
                && entry.value(QStringLiteral("billable")).toBool() == false;
        }
    }
    QVERIFY(described);

    // Reconciling the completed job.
    live.server().clearRequestLog();
    c.reconcileImport();
    QVERIFY(c.busy());
    QVERIFY(E2E::waitUntil([&] { return !c.busy(); }));
    QCOMPARE(c.message(), QString::fromUtf8("Reconciliation: 60 matched · 0 mismatched · 0 invalid"));
    const QJsonObject reconciliation = QJsonObject::fromVariantMap(c.importReconciliation());
    // 60 rows of 5400 seconds, an hour and a half each, make 324000 seconds. The totals of source
    // and target must agree.
    QCOMPARE(reconciliation.value(QStringLiteral("source_duration_seconds")).toInteger(), 60 * 5400);
    QCOMPARE(reconciliation.value(QStringLiteral("unique_target_duration_seconds")).toInteger(), 60 * 5400);
    QVERIFY(!reconciliation.value(QStringLiteral("run_id")).toString().isEmpty());
    QCOMPARE(jobRequests(live.server(), QStringLiteral("reconcile")).size(), 1);
    QCOMPARE(compact(jobRequests(live.server(), QStringLiteral("reconcile")).first().json()), QByteArray("{}"));

    // The history lists the job with its label; it neither needs nor sets busy.
    c.loadImportHistory();
    QVERIFY(!c.busy());
    // Busy says nothing about this request, so the wait is for the list itself to fill.
    QVERIFY(E2E::waitUntil([&] { return !c.importHistory().isEmpty(); }));
    const QVariantMap row = c.importHistory().first().toMap();
    QCOMPARE(row.value(QStringLiteral("id")).toString(), jobId);
    const QString created = row.value(QStringLiteral("created_at")).toString();
    // The first 16 characters of the timestamp end at the minute: "2024-01-04T08:30:00Z" would
    // become "2024-01-04 08:30". The source and the state follow.
    QCOMPARE(row.value(QStringLiteral("label")).toString(),
        created.left(16).replace(QLatin1Char('T'), QLatin1Char(' ')) + QString::fromUtf8(" · csv-export · completed"));
    // The log was last cleared before the reconciliation, so a single request also shows that
    // reconciling did not reload the history.
    QVERIFY(E2E::requests(live.server(), "GET",
                QStringLiteral("/v1/workspaces/") + live.workspaceId() + QStringLiteral("/imports"))
                .size()
        == 1);

    // Opening the job again shows it and drops the reconciliation shown for it.
    c.openImport(jobId);
    QVERIFY(E2E::waitUntil([&] { return !c.busy(); }));
    QCOMPARE(c.message(), QString::fromUtf8("Import: completed · 60 / 60"));
    QVERIFY(c.importReconciliation().isEmpty());
}

// Imports the same file as two separate jobs. The second must run to "completed" like the first,
// yet leave the number of entries alone and count its rows as duplicates.
void TestImportEndToEnd::secondImportWritesNothingTwice()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QString path = writeFile(m_dir, QStringLiteral("twice.csv"), detailedCsv(30));
    // Read once, before the loop, so both runs are held to the same total of 30 more entries.
    const qint64 entriesBefore = serverEntryCount(live);

    for (int run = 0; run < 2; ++run) {
        Chooser chooser;
        QVERIFY(previewFile(live, chooser, path));
        // Read afresh in each run and before applying, so that settle waits for the reload of this
        // run and not for an earlier one.
        const int readyBefore = live.readyCount();
        c.applyImport();
        QVERIFY(waitForJobState(live, QStringLiteral("completed")));
        QVERIFY(live.settle(readyBefore));
        QCOMPARE(serverEntryCount(live), entriesBefore + 30);
        const QJsonObject done = job(c);
        // The first run gives 30 imported and 0 skipped, the second 0 imported and 30 skipped.
        QCOMPARE(done.value(QStringLiteral("imported")).toInteger(), run == 0 ? 30 : 0);
        QCOMPARE(done.value(QStringLiteral("skipped_duplicate")).toInteger(), run == 0 ? 0 : 30);
    }
    QCOMPARE(c.entries().size(), int(entriesBefore + 30));

    // The second job reconciles against the entries the first one wrote.
    c.reconcileImport();
    // The second job wrote nothing itself, yet all 30 of its rows must be found again.
    QVERIFY(E2E::waitUntil([&] { return !c.busy(); }));
    QCOMPARE(c.message(), QString::fromUtf8("Reconciliation: 30 matched · 0 mismatched · 0 invalid"));
}

void TestImportEndToEnd::byteOrderMarkAccepted()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // These three bytes are the UTF-8 byte order mark, which some spreadsheet programs put at the
    // front of a CSV file. Left in the text, it would become part of the first column's name.
    const QByteArray withMark = QByteArray("\xEF\xBB\xBF") + detailedCsv(3);
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("bom.csv"), withMark)));
    QCOMPARE(c.message(), QStringLiteral("Preview only: no time entries have been written"));
    QCOMPARE(job(c).value(QStringLiteral("total")).toInteger(), 3);
    QCOMPARE(job(c).value(QStringLiteral("invalid")).toInteger(), 0);
    // The mark is not part of the text: the first column is still "User".
    const QString sent = previewRequests(live.server()).last().json().value(QStringLiteral("content")).toString();
    QVERIFY(sent.startsWith(QStringLiteral("User,")));

    const int readyBefore = live.readyCount();
    c.applyImport();
    QVERIFY(waitForJobState(live, QStringLiteral("completed")));
    QVERIFY(live.settle(readyBefore));
    QCOMPARE(job(c).value(QStringLiteral("imported")).toInteger(), 3);
}

// The rows differ in when and through which method the pause is asked for; the outcome checked is
// the same for all of them.
void TestImportEndToEnd::pauseStopsAfterTheCurrentChunk_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("pauseImport while the chunk is on its way") << "pauseImport";
    QTest::newRow("controlImport pause while the chunk is on its way") << "controlImport";
    QTest::newRow("pauseImport between two chunks") << "between";
}

// However the pause is asked for, the chunk already under way is finished and committed, and only
// then is the pause sent. The job therefore ends at checkpoint 25 with 25 entries written, after
// one apply and one pause request.
void TestImportEndToEnd::pauseStopsAfterTheCurrentChunk()
{
    QFETCH(QString, how);
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("pause.csv"), detailedCsv(60))));
    const QString jobId = idOf(job(c));
    const qint64 entriesBefore = serverEntryCount(live);
    live.server().clearRequestLog();

    MessageLog messages(c);
    bool paused = false;
    if (how == u"between") {
        // After the first chunk's answer has been handled, before the loop's next turn.
        QObject::connect(&c, &Controller::changed, &c, [&] {
            // The changed signal can come more than once while the same text is shown; the flag
            // keeps the pause to a single call.
            if (!paused && c.message() == QString::fromUtf8("Import: running · 25 / 60")) {
                paused = true;
                // The zero timer puts the call into a later event loop turn, so it runs after the
                // answer's handling has returned instead of inside the signal.
                QTimer::singleShot(0, &c, [&c] { c.pauseImport(); });
            }
        });
    } else {
        // The request still reaches the server and is carried out, only later. The delay
        // guarantees that the chunk is unanswered when the pause is asked for a few lines on.
        DevFault slow;
        slow.path = QStringLiteral("/v1/imports/") + jobId + QStringLiteral("/apply");
        slow.kind = DevFault::Kind::PassThrough;
        slow.delayMs = 300;
        live.server().addFault(slow);
    }

    c.applyImport();
    QVERIFY(c.busy());
    if (how == u"pauseImport")
        c.pauseImport();
    else if (how == u"controlImport")
        c.controlImport(QStringLiteral("pause"));
    // For these rows the effect shows at once: the text changes, the controller stays busy with
    // the chunk, and no pause request has gone out yet.
    if (how != u"between") {
        QCOMPARE(c.message(), QStringLiteral("Pausing after the current committed chunk"));
        QVERIFY(c.busy());
        QCOMPARE(jobRequests(live.server(), QStringLiteral("pause")).size(), 0);
    }

    QVERIFY(waitForJobState(live, QStringLiteral("paused")));
    // By now later texts have replaced this one, so it is looked up in the collected messages.
    QVERIFY(messages.texts.contains(QStringLiteral("Pausing after the current committed chunk")));
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 1);
    QCOMPARE(jobRequests(live.server(), QStringLiteral("pause")).size(), 1);
    // One committed chunk of the 60 rows: the checkpoint and the entries on the server must agree
    // on 25.
    QCOMPARE(job(c).value(QStringLiteral("checkpoint")).toInteger(), 25);
    QCOMPARE(c.importActions(), QStringList({ QStringLiteral("resume"), QStringLiteral("cancel") }));
    QCOMPARE(serverEntryCount(live), entriesBefore + 25);
    // After the pause the job was read again and the history reloaded.
    QVERIFY(E2E::waitUntil([&] { return !c.importHistory().isEmpty(); }));
    QCOMPARE(E2E::requests(live.server(), "GET", QStringLiteral("/v1/imports/") + jobId).size(), 1);
    QVERIFY(E2E::waitForQuiet(c));
    // Counted again once everything is quiet, as a chunk sent late would have escaped the first
    // count.
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 1);
    // The request to pause stays set after the job has paused; resuming is what clears it.
    QVERIFY(ControllerProbe::importPauseRequested(c));
}

void TestImportEndToEnd::resumeAndCancel()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("resume.csv"), detailedCsv(60))));
    const QString jobId = idOf(job(c));
    const qint64 entriesBefore = serverEntryCount(live);

    // Actions the job does not allow send nothing; unknown actions change nothing.
    live.server().clearRequestLog();
    // A job in preview offers "apply" and "cancel", so "resume" is refused. "apply" is offered,
    // but starting is the task of applyImport, and controlImport sends nothing for it.
    c.controlImport(QStringLiteral("resume"));
    c.controlImport(QStringLiteral("apply"));
    c.controlImport(QStringLiteral("delete"));
    QVERIFY(!c.busy());
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(live.server().requestLog().isEmpty());

    // Pause after the first chunk, then resume: the loop does not restart by itself.
    bool paused = false;
    QObject::connect(&c, &Controller::changed, &c, [&] {
        if (!paused && c.message() == QString::fromUtf8("Import: running · 25 / 60")) {
            paused = true;
            // Called inside the signal, unlike the zero timer used in the pause test, so a pause
            // from within a changed handler is covered too.
            c.pauseImport();
        }
    });
    c.applyImport();
    QVERIFY(waitForJobState(live, QStringLiteral("paused")));
    c.controlImport(QStringLiteral("resume"));
    // The flag is cleared by the call itself, before the server has answered; if it stayed set, a
    // later applyImport would meet an old request to pause.
    QVERIFY(!ControllerProbe::importPauseRequested(c));
    QVERIFY(waitForJobState(live, QStringLiteral("running")));
    QVERIFY(E2E::waitForQuiet(c));
    // Still the one chunk from before the pause: the job is "running" on the server, but the next
    // chunk waits for another applyImport, which is why "apply" is among the actions below.
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 1);
    QCOMPARE(
        c.importActions(), QStringList({ QStringLiteral("apply"), QStringLiteral("pause"), QStringLiteral("cancel") }));

    // Cancelling keeps what was written.
    c.controlImport(QStringLiteral("cancel"));
    QVERIFY(waitForJobState(live, QStringLiteral("cancelled")));
    // A cancelled job is final and offers no further action.
    QVERIFY(c.importActions().isEmpty());
    QCOMPARE(serverEntryCount(live), entriesBefore + 25);
    QCOMPARE(jobRequests(live.server(), QStringLiteral("cancel")).first().target,
        QStringLiteral("/v1/imports/") + jobId + QStringLiteral("/cancel"));
}

// When the loop's next turn comes and something else holds the controller, the loop must wait and
// then go on. Giving up would leave the job half done; sending anyway would run two requests
// beside each other.
void TestImportEndToEnd::busyTurnBetweenChunks()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("busy.csv"), detailedCsv(60))));
    live.server().clearRequestLog();

    // A slow snapshot reload takes the turn right after the first chunk's answer.
    DevFault slow;
    // The reload has to last long enough for the loop's next turn to find the controller busy.
    slow.path = QStringLiteral("/v1/sync/snapshot");
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 400;
    live.server().addFault(slow);
    bool reloaded = false;
    QObject::connect(&c, &Controller::changed, &c, [&] {
        if (!reloaded && c.message() == QString::fromUtf8("Import: running · 25 / 60")) {
            reloaded = true;
            c.refresh();
            // A failing QVERIFY inside a lambda leaves only the lambda; the test is still marked
            // as failed, but its body runs on.
            QVERIFY(c.busy());
        }
    });

    c.applyImport();
    QVERIFY(waitForJobState(live, QStringLiteral("completed")));
    QVERIFY(reloaded);
    // The interruption neither loses a chunk nor sends one twice.
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 3);
    // The second chunk waited for the reload's answer.
    int firstSnapshot = -1;
    // Both positions start at -1 for "not found", and the checks after the loop rely on that.
    int secondChunk = -1;
    int chunks = 0;
    const QList<LoggedRequest> log = live.server().requestLog();
    for (int i = 0; i < log.size(); ++i) {
        if (firstSnapshot < 0 && log.at(i).target.startsWith(QLatin1String("/v1/sync/snapshot")))
            firstSnapshot = i;
        // The order of the two conditions matters: the counter goes up only for apply requests,
        // since && skips the right side for other targets.
        if (log.at(i).target.endsWith(QLatin1String("/apply")) && ++chunks == 2)
            secondChunk = i;
    }
    QVERIFY(firstSnapshot >= 0);
    // The first snapshot in the log is the one asked for by the handler; the reload at the end of
    // the import comes later and is not looked at.
    QVERIFY(secondChunk > firstSnapshot);
}

// The member confirms the import again right after a chunk's answer, before the loop's next turn:
// the new confirmation carries the loop on, and the turn it overtook does nothing. Two loops would
// send chunks beside each other and reload the workspace twice at the end.
void TestImportEndToEnd::confirmingAgainBetweenChunksRunsOneLoop()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // A sync started by the timer could add a snapshot request and spoil the count of exactly one
    // below.
    ControllerProbe::stopSyncTimer(c);
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("twice.csv"), detailedCsv(60))));
    const qint64 entriesBefore = serverEntryCount(live);
    DevFault slow;
    slow.path = QStringLiteral("/v1/imports/") + idOf(job(c)) + QStringLiteral("/apply");
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 250;
    // Zero puts no limit on the number of uses, so every chunk is slow and two loops would have
    // time to overlap visibly.
    slow.times = 0;
    live.server().addFault(slow);
    live.server().clearRequestLog();

    bool confirmedAgain = false;
    QObject::connect(&c, &Controller::changed, &c, [&] {
        // The text can already be shown while the controller is still busy. Waiting for it to be
        // free makes sure the second confirmation is accepted and falls between two chunks.
        if (!confirmedAgain && c.message() == QString::fromUtf8("Import: running · 25 / 60") && !c.busy()) {
            confirmedAgain = true;
            c.applyImport();
            QVERIFY(c.busy());
        }
    });

    c.applyImport();
    QVERIFY(waitForJobState(live, QStringLiteral("completed")));
    QVERIFY(confirmedAgain);
    // A second loop would wait for the reload and then act again: both are over once all is quiet.
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(!c.busy());
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 3);
    // One reload at the end means one loop came to its end.
    QCOMPARE(E2E::requests(live.server(), "GET", QStringLiteral("/v1/sync/snapshot")).size(), 1);
    QCOMPARE(serverEntryCount(live), entriesBefore + 60);
    live.server().clearFaults();
}

// Once the connection's generation has moved on, the loop must not send the next chunk on its
// behalf. It stops with the interrupted text and leaves the job as the first answer showed it.
void TestImportEndToEnd::connectionMovedOnBetweenChunks()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("moved.csv"), detailedCsv(60))));
    live.server().clearRequestLog();
    bool moved = false;
    QObject::connect(&c, &Controller::changed, &c, [&] {
        if (!moved && c.message() == QString::fromUtf8("Import: running · 25 / 60")) {
            moved = true;
            // Raised in a later turn, so the first answer still counts as belonging to the old
            // generation and is accepted.
            QTimer::singleShot(0, &c, [&c] { ControllerProbe::raiseGeneration(c); });
        }
    });
    c.applyImport();
    QVERIFY(E2E::waitUntil([&] { return c.message() == QString::fromUtf8(ImportRules::interruptedText); }));
    QVERIFY(E2E::waitForQuiet(c));
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 1);
    // The job is not marked as failed or paused: on the server it is still running and can be
    // taken up again.
    QCOMPARE(state(c), QStringLiteral("running"));
    QVERIFY(!c.busy());
}

// The loop goes on only while the checkpoint moves. Without that rule, a server that keeps
// answering "has more" would be asked for ever.
void TestImportEndToEnd::stalledServerEndsTheLoop()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("stall.csv"), detailedCsv(60))));
    const QJsonObject preview = job(c);
    live.server().clearRequestLog();

    // Every chunk answers the same: rows remain, the checkpoint stays at 25.
    QJsonObject stuck = preview;
    stuck.insert(QStringLiteral("state"), QStringLiteral("running"));
    stuck.insert(QStringLiteral("checkpoint"), 25);
    stuck.insert(QStringLiteral("has_more"), true);
    DevFault fault;
    fault.path = QStringLiteral("/v1/imports/") + idOf(preview) + QStringLiteral("/apply");
    // No limit on uses: the second chunk has to get the same answer as the first.
    fault.times = 0;
    fault.status = 200;
    fault.content = compact(stuck);
    live.server().addFault(fault);

    const int readyBefore = live.readyCount();
    c.applyImport();
    QVERIFY(E2E::waitUntil([&] { return c.message() == QString::fromUtf8(ImportRules::stalledText); }));
    // A stalled loop also ends with a reload of the snapshot, so the test waits for that too.
    QVERIFY(live.settle(readyBefore));
    QVERIFY(E2E::waitForQuiet(c));
    // The first answer moved from 0 to 25; the second did not move, and no third was asked for.
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 2);
    // Looked at a second time because the reload must not replace the explanation with a text of
    // its own.
    QCOMPARE(c.message(), QString::fromUtf8(ImportRules::stalledText));
    live.server().clearFaults();
}

// A chunk's answer belongs to the job it was sent for. If another job has become current by then,
// the answer must neither overwrite that job nor carry the loop on.
void TestImportEndToEnd::jobSwitchedWhileAChunkWasOnItsWay()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    Chooser chooser;
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("switch.csv"), detailedCsv(60))));
    const QString jobId = idOf(job(c));
    live.server().clearRequestLog();

    DevFault slow;
    slow.path = QStringLiteral("/v1/imports/") + jobId + QStringLiteral("/apply");
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 300;
    // The delay leaves time for both the refused preview and the switch below to happen before the
    // answer arrives.
    live.server().addFault(slow);
    c.applyImport();
    QVERIFY(c.busy());

    // Choosing another file while the chunk is on its way uploads nothing.
    c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), true);
    QCOMPARE(c.message(), QString::fromUtf8(ImportRules::busyText));
    // One call came from the first preview and one from this attempt: the file dialog still opens,
    // and the busy controller refuses only after a file is chosen.
    QCOMPARE(chooser.calls, 2);
    QVERIFY(previewRequests(live.server()).isEmpty());

    // Another job becomes the current one before the chunk answers.
    const QJsonObject other { { QStringLiteral("id"), QStringLiteral("0b7e1c1e-0000-4000-8000-000000000001") },
        { QStringLiteral("state"), QStringLiteral("preview") }, { QStringLiteral("invalid"), 0 },
        { QStringLiteral("checksum"), QStringLiteral("sha256:other") } };
    // Set directly in the controller, as the regular ways to change the job are closed while it is
    // busy.
    ControllerProbe::setImportJob(c, other);
    QVERIFY(E2E::waitUntil([&] { return !c.busy(); }));
    QVERIFY(E2E::waitForQuiet(c));
    QCOMPARE(compact(job(c)), compact(other));
    // No further chunk is sent, neither for the old job nor for the new one.
    QCOMPARE(jobRequests(live.server(), QStringLiteral("apply")).size(), 1);
    // Progress of the old job would begin with this prefix and read as if it were about the job
    // now shown.
    QVERIFY(!c.message().startsWith(QStringLiteral("Import: ")));
}

// Each row names a request, the state of the job it needs, the path made to fail and the text the
// member should see. The state has to allow the operation, such as "paused" for "resume";
// otherwise nothing would be sent and the expected text would never appear.
void TestImportEndToEnd::failuresReported_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("jobState");
    QTest::addColumn<QString>("path"); // %1: the job id, %2: the workspace id
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    // A body without an error message makes the controller use its own text for the operation; the
    // worded one below must be shown as the server wrote it.
    const QByteArray plain = "{}";
    const QByteArray worded = R"({"error":{"code":"IMPORT_BROKEN","message":"The import store is offline."}})";
    QTest::newRow("preview without a message")
        << "preview"
        << ""
        << "/v1/workspaces/%2/imports/csv/preview" << plain << "Import preview failed";
    QTest::newRow("preview with the server's words")
        << "preview"
        << ""
        << "/v1/workspaces/%2/imports/csv/preview" << worded << "The import store is offline.";
    QTest::newRow("open") << "open"
                          << ""
                          << "/v1/imports/%1" << plain << "Import unavailable";
    QTest::newRow("history") << "history"
                             << ""
                             << "/v1/workspaces/%2/imports" << plain << "Import history unavailable";
    QTest::newRow("apply") << "apply"
                           << "preview"
                           << "/v1/imports/%1/apply" << plain << "Import failed";
    QTest::newRow("apply with the server's words")
        << "apply"
        << "running"
        << "/v1/imports/%1/apply" << worded << "The import store is offline.";
    QTest::newRow("pause") << "pause"
                           << "running"
                           << "/v1/imports/%1/pause" << plain << "Import control failed";
    QTest::newRow("resume") << "resume"
                            << "paused"
                            << "/v1/imports/%1/resume" << plain << "Import control failed";
    QTest::newRow("cancel") << "cancel"
                            << "preview"
                            << "/v1/imports/%1/cancel" << plain << "Import control failed";
    QTest::newRow("reconcile") << "reconcile"
                               << "completed"
                               << "/v1/imports/%1/reconcile" << plain << "Reconciliation failed";
}

// Makes a single request fail with status 503, then checks three things: the right text is shown,
// the request is not repeated, and the job on display is unchanged.
void TestImportEndToEnd::failuresReported()
{
    QFETCH(QString, operation);
    QFETCH(QString, jobState);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // The server does not need to know this job, as the fault answers in its place.
    const QString jobId = QStringLiteral("5d1f7a40-1111-4000-8000-00000000abcd");
    const QJsonObject shown { { QStringLiteral("id"), jobId }, { QStringLiteral("state"), jobState },
        { QStringLiteral("checkpoint"), 0 }, { QStringLiteral("total"), 10 }, { QStringLiteral("has_more"), true },
        { QStringLiteral("checksum"), QStringLiteral("sha256:x") } };
    // Rows without a state start with no job at all; preview, open and history do not depend on
    // one.
    if (!jobState.isEmpty())
        ControllerProbe::setImportJob(c, shown);

    DevFault fault;
    // Replaced by name rather than with arg(), which fills the lowest marker present: in a path
    // holding only %2 it would put the job id where the workspace id belongs. The copy keeps the
    // fetched path as it is.
    fault.path = QString(path).replace(QLatin1String("%1"), jobId).replace(QLatin1String("%2"), live.workspaceId());
    fault.status = 503;
    fault.content = body;
    live.server().addFault(fault);
    live.server().clearRequestLog();

    Chooser chooser;
    chooser.path = writeFile(m_dir, QStringLiteral("failing.csv"), detailedCsv(2));
    // Only the preview opens a file dialog, but attaching the chooser for every row keeps the
    // setup the same.
    chooser.attach(c);
    if (operation == u"preview")
        c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), true);
    else if (operation == u"open")
        c.openImport(jobId);
    else if (operation == u"history")
        c.loadImportHistory();
    else if (operation == u"apply")
        c.applyImport();
    else if (operation == u"reconcile")
        c.reconcileImport();
    else
        c.controlImport(operation);
    QVERIFY(E2E::waitUntil([&] { return c.message() == expected; }));
    // Not waited for: by the time the text is shown, the controller must already be free again.
    QVERIFY(!c.busy());
    QVERIFY(E2E::waitForQuiet(c));
    // A failure is reported once and nothing retries by itself.
    int sent = 0;
    // Whole targets are compared, so a request to a longer path below the same job is not counted.
    for (const LoggedRequest &request : live.server().requestLog())
        sent += request.target == fault.path ? 1 : 0;
    QCOMPARE(sent, 1);
    // The failed request leaves state, checkpoint and checksum alone, so the member can try the
    // same step again.
    if (!jobState.isEmpty())
        QCOMPARE(compact(job(c)), compact(shown));
}

// A history answer counts only for the workspace it was asked for. If the selection has changed in
// the meantime, it is dropped instead of showing one workspace's jobs under another.
void TestImportEndToEnd::historyDroppedAfterWorkspaceChange()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    Chooser chooser;
    // Gives the workspace a job to list; with an empty history on the server, the check for an
    // empty list would prove nothing.
    QVERIFY(previewFile(live, chooser, writeFile(m_dir, QStringLiteral("history.csv"), detailedCsv(2))));

    DevFault slow;
    slow.path = QStringLiteral("/v1/workspaces/") + live.workspaceId() + QStringLiteral("/imports");
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 200;
    live.server().addFault(slow);
    c.loadImportHistory();
    // Follows directly on the request, while its answer is still held back by the delay.
    ControllerProbe::setWorkspace(c, QStringLiteral("a-workspace-selected-meanwhile"));
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(c.importHistory().isEmpty());
    // Shows that the request did go out, so the list is empty because the answer was dropped.
    QCOMPARE(E2E::requests(live.server(), "GET", slow.path).size(), 1);

    // Without a workspace nothing is asked.
    live.server().clearRequestLog();
    ControllerProbe::setWorkspace(c, QString());
    c.loadImportHistory();
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(live.server().requestLog().isEmpty());
}

// Supplies main() with an application object and the event loop that timers and requests need. The
// include after it is required because a class with Q_OBJECT is defined in this source file rather
// than in a header.
QTEST_MAIN(TestImportEndToEnd)
#include "tst_import_e2e.moc"
