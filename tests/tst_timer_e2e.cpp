// The timer end to end: a real Controller with its real Vault, connected to the stand-in server over
// loopback, starts, pauses, resumes and stops a timer through the offline queue, and the server's
// entry ends up equal to what the window is shown. Then the timer fence and the stop guards on a
// real Controller: every refusal leaves the queue and the timer as they were.
#include "controllerprobe.h"
#include "e2e.h"
#include "livecontroller.h"
#include "store.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

const QString kStale
    = QStringLiteral("Account, server or workspace changed since this action was shown; nothing was changed.");
const QString kChanged = QStringLiteral("The timer changed since this action was shown; nothing was changed.");
const QString kOtherWorkspace = QStringLiteral("Select the running timer's workspace before changing it.");
const QString kOtherWorkspaceStop = QStringLiteral("Select the running timer's workspace before stopping it.");
const QString kBlocked
    = QStringLiteral("This timer has a blocked change. Inspect or export it in Settings first; nothing was changed.");

QByteArray text(const QJsonValue &value)
{
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Every key the server gives its entry must read the same in the projection.
QString differences(const QJsonObject &projected, const QJsonObject &server)
{
    QStringList keys;
    for (auto it = server.begin(); it != server.end(); ++it) {
        if (projected.value(it.key()) != it.value())
            keys.append(it.key());
    }
    return keys.join(QLatin1String(", "));
}

} // namespace

class TestTimerEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startPauseResumeStop();
    void earningsFromTheServersProject();
    void stopInTheStartsSecond_data();
    void stopInTheStartsSecond();
    void fenceRefusals_data();
    void fenceRefusals();

private:
    QString createProject(LiveController &live, const QString &name);
};

void TestTimerEndToEnd::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

QString TestTimerEndToEnd::createProject(LiveController &live, const QString &name)
{
    Controller &c = live.controller();
    const int before = live.readyCount();
    c.createCatalog(QStringLiteral("projects"), name, QString(), QStringLiteral("#2E7D32"), true);
    if (!c.busy() || !live.settle(before))
        return QString();
    for (const QVariant &project : c.projects()) {
        if (project.toMap().value(QStringLiteral("name")).toString() == name)
            return project.toMap().value(QStringLiteral("id")).toString();
    }
    return QString();
}

void TestTimerEndToEnd::startPauseResumeStop()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    QVERIFY(c.secureStorage());
    QVERIFY(c.canManageCatalog());

    const QString projectId = createProject(live, QStringLiteral("Website"));
    QVERIFY(!projectId.isEmpty());
    const QDateTime t0 = live.now();

    // Start: the projection shows the timer at once, before the server has seen it.
    int before = live.readyCount();
    auto messages = std::make_unique<E2E::MessageLog>(c);
    const int results = c.resultSerial();
    c.startTimerWithMetadata(
        c.scopeGeneration(), QStringLiteral("Design review"), projectId, true, { QStringLiteral(" "), QString() });
    QCOMPARE(c.pending(), 1);
    const QString id = c.timer().value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());
    QCOMPARE(c.timer().value(QStringLiteral("start_at")).toString(), live.stamp());
    QVERIFY(messages->waitFor(QStringLiteral("Saved securely on this device")));
    // The stored write is a result of its own, told apart from an earlier one that read the same.
    QCOMPARE(c.resultSerial(), results + 1);
    QVERIFY(live.settle(before));
    QJsonObject server = live.server().runningTimer(live.userId());
    QCOMPARE(server.value(QStringLiteral("id")).toString(), id);
    QCOMPARE(server.value(QStringLiteral("project_id")).toString(), projectId);
    QCOMPARE(server.value(QStringLiteral("description")).toString(), QStringLiteral("Design review"));
    QCOMPARE(server.value(QStringLiteral("start_at")).toString(), live.stamp());
    QCOMPARE(server.value(QStringLiteral("version")).toInteger(), 1);
    QCOMPARE(text(server.value(QStringLiteral("tag_ids"))), QByteArray("[]"));

    live.advance(30);
    QCOMPARE(c.elapsed(), QStringLiteral("00:00:30"));

    // Pause at one minute.
    live.advance(30);
    before = live.readyCount();
    c.pauseTimer(c.scopeGeneration(), id, 1);
    QCOMPARE(c.timer().value(QStringLiteral("paused_at")).toString(), live.stamp());
    QVERIFY(live.settle(before));
    server = live.server().entry(id);
    QCOMPARE(server.value(QStringLiteral("paused_at")).toString(), SyncState::utcStamp(t0.addSecs(60)));
    QCOMPARE(server.value(QStringLiteral("version")).toInteger(), 2);

    // A paused clock stands still.
    live.advance(45);
    QCOMPARE(c.elapsed(), QStringLiteral("00:01:00"));

    // Resume at two minutes: the paused minute moves the start forward.
    live.advance(15);
    before = live.readyCount();
    c.resumeTimer(c.scopeGeneration(), id, 2);
    QVERIFY(live.settle(before));
    server = live.server().entry(id);
    QVERIFY(server.value(QStringLiteral("paused_at")).isNull());
    QCOMPARE(server.value(QStringLiteral("start_at")).toString(), SyncState::utcStamp(t0.addSecs(60)));
    QCOMPARE(server.value(QStringLiteral("version")).toInteger(), 3);
    QCOMPARE(c.elapsed(), QStringLiteral("00:01:00"));

    // Stop at five minutes: four minutes of running time.
    live.advance(180);
    before = live.readyCount();
    c.stopTimer(c.scopeGeneration(), id, 3);
    QVERIFY(c.timer().isEmpty());
    QVERIFY(live.settle(before));
    QVERIFY(live.server().runningTimer(live.userId()).isEmpty());
    server = live.server().entry(id);
    QCOMPARE(server.value(QStringLiteral("stop_at")).toString(), SyncState::utcStamp(t0.addSecs(300)));
    QCOMPARE(server.value(QStringLiteral("duration_seconds")).toInteger(), 240);
    QCOMPARE(server.value(QStringLiteral("version")).toInteger(), 4);

    // The window's view after the reload is the server's entry.
    QVERIFY(c.timer().isEmpty());
    QCOMPARE(c.elapsed(), QStringLiteral("00:00:00"));
    const QJsonObject projected = live.projected(id);
    QCOMPARE(differences(projected, server), QString());
    QCOMPARE(c.entries().size(), 1);
    const QVariantMap row = c.entries().first().toMap();
    QCOMPARE(row.value(QStringLiteral("id")).toString(), id);
    QCOMPARE(row.value(QStringLiteral("duration_text")).toString(), QStringLiteral("00:04:00"));

    // Every change went through one push each, with its mutation id as the key.
    int pushes = 0;
    for (const LoggedRequest &request : live.server().requestLog()) {
        if (request.target != QLatin1String("/v1/sync/push"))
            continue;
        ++pushes;
        const QJsonObject mutation = request.json().value(QStringLiteral("mutations")).toArray().first().toObject();
        QCOMPARE(QString::fromUtf8(request.header("Idempotency-Key")),
            mutation.value(QStringLiteral("mutation_id")).toString());
    }
    QCOMPARE(pushes, 4);
}

void TestTimerEndToEnd::earningsFromTheServersProject()
{
    LiveController live;
    const QString workspace = live.server()
                                  .store()
                                  .workspacesOf(live.server().developmentUserId())
                                  .first()
                                  .toObject()
                                  .value(QStringLiteral("id"))
                                  .toString();
    const QJsonObject project = live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("name"), QStringLiteral("Retainer") },
            { QStringLiteral("hourly_rate"), QStringLiteral("150.5") },
            { QStringLiteral("currency"), QStringLiteral("USD") } });
    QVERIFY(!project.isEmpty());
    QVERIFY(live.connect());
    Controller &c = live.controller();
    QCOMPARE(c.earnings().value(QStringLiteral("status")).toString(), QStringLiteral("none"));

    const int before = live.readyCount();
    c.startTimerWithMetadata(
        c.scopeGeneration(), QStringLiteral("Support"), project.value(QStringLiteral("id")).toString(), true, {});
    QVERIFY(live.settle(before));
    live.advance(5400);
    const QVariantMap earnings = c.earnings();
    QCOMPARE(earnings.value(QStringLiteral("status")).toString(), QStringLiteral("estimate"));
    QCOMPARE(earnings.value(QStringLiteral("amount")).toString(), QStringLiteral("225.75"));
    QCOMPARE(earnings.value(QStringLiteral("rate")).toString(), QStringLiteral("150.5"));
    QCOMPARE(earnings.value(QStringLiteral("currency")).toString(), QStringLiteral("USD"));
}

// A timer started by mistake is stopped at once, in the second it started: the stop is queued and
// the server keeps an entry of no duration. Only a stop before the start is refused.
void TestTimerEndToEnd::stopInTheStartsSecond_data()
{
    QTest::addColumn<bool>("fenced");
    QTest::newRow("fenced stop") << true;
    QTest::newRow("tray stop") << false;
}

void TestTimerEndToEnd::stopInTheStartsSecond()
{
    QFETCH(bool, fenced);
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();

    int before = live.readyCount();
    c.startTimerWithMetadata(c.scopeGeneration(), QStringLiteral("Oops"), QString(), false, {});
    QVERIFY(live.settle(before));
    const QString id = c.timer().value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());

    before = live.readyCount();
    auto messages = std::make_unique<E2E::MessageLog>(c);
    if (fenced)
        c.stopTimer(c.scopeGeneration(), id, 1);
    else
        c.stop();
    QVERIFY(messages->waitFor(QStringLiteral("Saved securely on this device")));
    QVERIFY(c.timer().isEmpty());
    QVERIFY(live.settle(before));
    QVERIFY(live.server().runningTimer(live.userId()).isEmpty());
    const QJsonObject server = live.server().entry(id);
    QCOMPARE(server.value(QStringLiteral("start_at")).toString(), live.stamp());
    QCOMPARE(server.value(QStringLiteral("stop_at")).toString(), live.stamp());
    QCOMPARE(server.value(QStringLiteral("duration_seconds")).toInteger(), 0);
    QCOMPARE(c.pending(), 0);
}

void TestTimerEndToEnd::fenceRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("generationShift");
    QTest::addColumn<int>("versionShift");
    QTest::addColumn<bool>("otherTimer");
    QTest::addColumn<int>("clockShift");
    QTest::addColumn<QString>("expected");

    const QString running = QStringLiteral("running"), blocked = QStringLiteral("blocked"),
                  elsewhere = QStringLiteral("other_workspace");
    const QString pause = QStringLiteral("pause"), resume = QStringLiteral("resume"), stop = QStringLiteral("stop"),
                  trayStop = QStringLiteral("tray_stop"), trayPause = QStringLiteral("tray_pause");

    QTest::newRow("stale generation, pause") << running << pause << -1 << 0 << false << 30 << kStale;
    QTest::newRow("stale generation, stop") << running << stop << -1 << 0 << false << 30 << kStale;
    QTest::newRow("next generation, resume") << running << resume << 1 << 0 << false << 30 << kStale;
    QTest::newRow("version moved on, pause") << running << pause << 0 << 1 << false << 30 << kChanged;
    QTest::newRow("older version, stop") << running << stop << 0 << -1 << false << 30 << kChanged;
    QTest::newRow("another timer, pause") << running << pause << 0 << 0 << true << 30 << kChanged;
    QTest::newRow("resume of a running timer")
        << running << resume << 0 << 0 << false << 30 << QStringLiteral("The timer is not paused.");
    QTest::newRow("pause in the first second")
        << running << pause << 0 << 0 << false << 0 << QStringLiteral("Wait at least one second before pausing.");
    QTest::newRow("pause with the clock set back")
        << running << pause << 0 << 0 << false << -10
        << QStringLiteral("The device clock is behind the timer's start; check the device clock.");
    QTest::newRow("tray pause with the clock set back")
        << running << trayPause << 0 << 0 << false << -10
        << QStringLiteral("The device clock is behind the timer's start; check the device clock.");
    QTest::newRow("tray stop with the clock set back")
        << running << trayStop << 0 << 0 << false << -10
        << QStringLiteral("Stop cannot precede the start; check the device clock.");
    QTest::newRow("blocked timer, pause") << blocked << pause << 0 << 0 << false << 60 << kBlocked;
    QTest::newRow("blocked timer, fenced stop") << blocked << stop << 0 << 0 << false << 60 << kBlocked;
    QTest::newRow("blocked timer, tray stop") << blocked << trayStop << 0 << 0 << false << 60 << kBlocked;
    QTest::newRow("blocked timer, tray pause") << blocked << trayPause << 0 << 0 << false << 60 << kBlocked;
    QTest::newRow("other workspace, pause") << elsewhere << pause << 0 << 0 << false << 30 << kOtherWorkspace;
    QTest::newRow("other workspace, fenced stop") << elsewhere << stop << 0 << 0 << false << 30 << kOtherWorkspace;
    QTest::newRow("other workspace, tray pause") << elsewhere << trayPause << 0 << 0 << false << 30 << kOtherWorkspace;
    QTest::newRow("other workspace, tray stop")
        << elsewhere << trayStop << 0 << 0 << false << 30 << kOtherWorkspaceStop;
}

void TestTimerEndToEnd::fenceRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, action);
    QFETCH(int, generationShift);
    QFETCH(int, versionShift);
    QFETCH(bool, otherTimer);
    QFETCH(int, clockShift);
    QFETCH(QString, expected);

    LiveController live;
    const QString otherWorkspace
        = live.server().createWorkspace(QStringLiteral("Other"), live.server().developmentUserId());
    QVERIFY(!otherWorkspace.isEmpty());
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QString home = c.workspace();
    QVERIFY(home != otherWorkspace);

    int before = live.readyCount();
    c.startTimerWithMetadata(c.scopeGeneration(), QStringLiteral("Fenced"), QString(), false, {});
    QVERIFY(live.settle(before));
    const QString id = c.timer().value(QStringLiteral("id")).toString();
    QVERIFY(!id.isEmpty());

    if (situation == u"blocked") {
        // Someone else changes the entry on the server; the pause made from the older version is
        // refused there and blocks the queue at its head.
        QJsonObject entry = live.server().entry(id);
        entry.insert(QStringLiteral("version"), 2);
        QVERIFY(live.server().store().putEntry(entry));
        live.advance(30);
        before = live.readyCount();
        c.pauseTimer(c.scopeGeneration(), id, 1);
        QTRY_VERIFY_WITH_TIMEOUT(live.readyCount() > before && live.waitIdle(), 30000);
        QCOMPARE(c.pending(), 1);
        QVERIFY(ControllerProbe::entityBlocked(c, id));
        QCOMPARE(c.timer().value(QStringLiteral("version")).toLongLong(), 2);
    } else if (situation == u"other_workspace") {
        before = live.readyCount();
        c.selectWorkspace(otherWorkspace);
        QVERIFY(live.settle(before));
        QCOMPARE(c.workspace(), otherWorkspace);
        QCOMPARE(c.timer().value(QStringLiteral("id")).toString(), id);
    }
    live.advance(clockShift);

    const int version = int(c.timer().value(QStringLiteral("version")).toLongLong()) + versionShift;
    const int generation = c.scopeGeneration() + generationShift;
    const QString timerId = otherTimer ? QStringLiteral("00000000-0000-4000-8000-000000000000") : id;
    const QByteArray queueBefore = text(ControllerProbe::queue(c));
    const QVariantMap timerBefore = c.timer();

    if (action == u"pause")
        c.pauseTimer(generation, timerId, version);
    else if (action == u"resume")
        c.resumeTimer(generation, timerId, version);
    else if (action == u"stop")
        c.stopTimer(generation, timerId, version);
    else if (action == u"tray_stop")
        c.stop();
    else if (action == u"tray_pause")
        c.pauseOrResumeCurrent();

    QCOMPARE(c.message(), expected);
    // A clock behind the start cannot tell the running time; it does not pretend the timer just began.
    if (clockShift < 0)
        QCOMPARE(c.elapsed(), QStringLiteral("--:--:--"));
    QCOMPARE(text(ControllerProbe::queue(c)), queueBefore);
    QCOMPARE(c.timer(), timerBefore);
    QVERIFY(!c.busy());
}

QTEST_MAIN(TestTimerEndToEnd)
#include "tst_timer_e2e.moc"
