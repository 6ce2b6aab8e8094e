// The stand-in server's sync push over real loopback HTTP: every operation with its acceptance,
// conflicts and rejections (a table), period locks, the resume shift and a stop while paused,
// replays by Idempotency-Key and by mutation id, a lost acknowledgement, and closing a conflict.
#include "devserverfixture.h"
#include "store.h"

#include <QRegularExpression>
#include <QtTest>
#include <QUuid>

namespace {

// The \A and \z anchors make the whole string match, so a fraction of a second, a numeric offset
// or a trailing newline fails. It checks shape only: "2025-99-99T99:99:99Z" would pass.
const QString instantPattern = QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\z");

// Returns a random UUID in its plain 36-character form. Besides naming new records, the tests use
// it for ids that must match nothing the server holds, such as an unknown project or conflict.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Builds one mutation in wire form. The default argument is evaluated at every call, so two calls
// without an explicit id give two different mutations; a test that replays a change must send the
// same returned object again instead of building it twice. The device id is fixed, so all pushes
// appear to come from one device.
QJsonObject mutation(const QString &workspace, const QString &entity, const QString &operation, qint64 baseVersion,
    const QJsonObject &payload, const QString &mutationId = newId())
{
    return { { QStringLiteral("mutation_id"), mutationId },
        { QStringLiteral("device_id"), QStringLiteral("8a2f1c3e-0000-4000-8000-000000000001") },
        { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("entity_id"), entity },
        { QStringLiteral("base_version"), baseVersion }, { QStringLiteral("operation"), operation },
        { QStringLiteral("payload"), payload } };
}

// Wraps one item into the one-element array that a push has to carry. pushEnvelope() starts from
// this valid body and overwrites or removes one of its two members to get the malformed shapes.
QJsonObject pushBody(const QString &userId, const QJsonValue &item)
{
    return { { QStringLiteral("expected_user_id"), userId }, { QStringLiteral("mutations"), QJsonArray { item } } };
}

// The conversion to Latin-1 loses nothing here because the values passed in are UUID text, which
// is pure ASCII.
HeaderList key(const QString &value)
{
    return { { QByteArrayLiteral("Idempotency-Key"), value.toLatin1() } };
}

// The state a push row starts from.
struct Scene
{
    // Owner of the session: the push is sent with this account's token and user id in every scene,
    // also where the entry or the workspace belongs to someone else.
    DevServerFixture::TestAccount ada;
    QString entity; // the entry the row's mutation concerns
    QString workspace; // the workspace the mutation names
    // Created in the account's own workspace and put in place of "$project" by resolved(); tagId
    // does the same for "$tag".
    QString projectId;
    QString tagId;
};

// Fills a fresh server with the state that a row's setup text names. The account, the two catalog
// items and an unused entity id exist in every scene; the branches add to that. "none" matches no
// branch, so it leaves the entity id without a stored entry, and a misspelled setup would silently
// act the same way.
Scene makeScene(DevServerFixture &fixture, const QString &setup)
{
    DevServer &server = fixture.server();
    Scene scene;
    scene.ada = fixture.addAccount();
    scene.workspace = scene.ada.workspaceId;
    scene.entity = newId();
    scene.projectId = server
                          .addCatalogItem(QStringLiteral("projects"),
                              { { QStringLiteral("workspace_id"), scene.workspace },
                                  { QStringLiteral("name"), QStringLiteral("Website") } })
                          .value(QStringLiteral("id"))
                          .toString();
    scene.tagId = server
                      .addCatalogItem(QStringLiteral("tags"),
                          { { QStringLiteral("workspace_id"), scene.workspace },
                              { QStringLiteral("name"), QStringLiteral("design") } })
                      .value(QStringLiteral("id"))
                      .toString();
    // Stores an entry under scene.entity, so that it is the one the mutation will hit. Workspace
    // and user are filled in only where the caller gave none, which lets a scene place the entry
    // with another user or in another workspace. The fields arrive by value, so the shared
    // "stopped" object stays unchanged.
    const auto entry = [&](QJsonObject fields) {
        fields.insert(QStringLiteral("id"), scene.entity);
        if (!fields.contains(QStringLiteral("workspace_id")))
            fields.insert(QStringLiteral("workspace_id"), scene.workspace);
        if (!fields.contains(QStringLiteral("user_id")))
            fields.insert(QStringLiteral("user_id"), scene.ada.userId);
        server.addEntry(fields);
    };
    // Adds a period for the scene's own user and workspace. Only status and range differ between
    // scenes.
    const auto period = [&](const QString &status, const QString &start, const QString &end) {
        server.addPeriod({ { QStringLiteral("workspace_id"), scene.workspace },
            { QStringLiteral("user_id"), scene.ada.userId }, { QStringLiteral("status"), status },
            { QStringLiteral("start_at"), start }, { QStringLiteral("end_at"), end } });
    };
    // One closed hour, 08:00 to 09:00 on 3 March. The rows count on these instants: moving the end
    // to 09:30, for instance, must give 5400 seconds.
    const QJsonObject stopped { { QStringLiteral("start_at"), QStringLiteral("2025-03-03T08:00:00Z") },
        { QStringLiteral("stop_at"), QStringLiteral("2025-03-03T09:00:00Z") } };

    if (setup == QLatin1String("running")) {
        // Without a stop_at the entry counts as a running timer.
        entry({ { QStringLiteral("start_at"), QStringLiteral("2025-03-04T09:00:00Z") } });
    } else if (setup == QLatin1String("paused")) {
        // Paused exactly one hour after its start, which is where the 3600 seconds in the stop row
        // and the shifted start in the resume row come from.
        entry({ { QStringLiteral("start_at"), QStringLiteral("2025-03-04T09:00:00Z") },
            { QStringLiteral("paused_at"), QStringLiteral("2025-03-04T10:00:00Z") } });
    } else if (setup == QLatin1String("stopped")) {
        entry(stopped);
    } else if (setup == QLatin1String("deleted")) {
        QJsonObject fields = stopped;
        fields.insert(QStringLiteral("deleted_at"), QStringLiteral("2025-03-03T12:00:00Z"));
        entry(fields);
    } else if (setup == QLatin1String("merged")) {
        // Differs from the "deleted" scene only in merged_into_id, so the different answer to
        // entry.restore must come from that field. The target id is random and names no stored
        // entry.
        QJsonObject fields = stopped;
        fields.insert(QStringLiteral("deleted_at"), QStringLiteral("2025-03-03T12:00:00Z"));
        fields.insert(QStringLiteral("merged_into_id"), newId());
        entry(fields);
    } else if (setup == QLatin1String("locked")) {
        // The period covers both the timer start on 4 March and the manual entry on 3 March used
        // by the rows. No entry is stored, so operations that create one can be tried against the
        // lock.
        period(QStringLiteral("submitted"), QStringLiteral("2025-03-02T22:00:00Z"),
            QStringLiteral("2025-03-09T22:00:00Z"));
    } else if (setup == QLatin1String("running in a submitted period")) {
        entry({ { QStringLiteral("start_at"), QStringLiteral("2025-03-04T09:00:00Z") } });
        // The timer's start at 09:00 on 4 March already lies inside this range, so any stop soon
        // after it would close time within the submitted period.
        period(QStringLiteral("submitted"), QStringLiteral("2025-03-02T22:00:00Z"),
            QStringLiteral("2025-03-09T22:00:00Z"));
    } else if (setup == QLatin1String("locked stopped")) {
        entry(stopped);
        // Uses "approved" where the scenes above use "submitted", so that both statuses are shown
        // to lock.
        period(
            QStringLiteral("approved"), QStringLiteral("2025-03-02T22:00:00Z"), QStringLiteral("2025-03-09T22:00:00Z"));
    } else if (setup == QLatin1String("stopped, later week locked")) {
        entry(stopped);
        // The stored entry on 3 March lies outside this range, so only a change that moves it to
        // 10 March or later can meet the lock.
        period(
            QStringLiteral("approved"), QStringLiteral("2025-03-10T00:00:00Z"), QStringLiteral("2025-03-17T00:00:00Z"));
    } else if (setup == QLatin1String("stopped, draft period")) {
        entry(stopped);
        // Same range as the locked scenes, so the status alone decides that edits are allowed.
        period(QStringLiteral("draft"), QStringLiteral("2025-03-02T22:00:00Z"), QStringLiteral("2025-03-09T22:00:00Z"));
    } else if (setup == QLatin1String("other user's entry")) {
        const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
        // Bob becomes a member of the same workspace, so the entry is refused because of its owner
        // and not because of where it lies.
        server.addMember(scene.workspace, bob.userId, QStringLiteral("member"));
        QJsonObject fields = stopped;
        fields.insert(QStringLiteral("user_id"), bob.userId);
        entry(fields);
    } else if (setup == QLatin1String("entry in another workspace")) {
        // The second workspace also belongs to Ada, while scene.workspace keeps naming the first.
        // The mutation therefore names a workspace she may use, but one that does not hold the
        // entry.
        const QString second = server.createWorkspace(QStringLiteral("Second"), scene.ada.userId);
        QJsonObject fields = stopped;
        fields.insert(QStringLiteral("workspace_id"), second);
        entry(fields);
    } else if (setup == QLatin1String("foreign workspace")) {
        const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
        // Replaced only after the catalog items were created, so those stay in Ada's workspace.
        // The push then goes out with Ada's token but names Bob's workspace.
        scene.workspace = bob.workspaceId;
    } else if (setup == QLatin1String("another timer running")) {
        // Calls the server directly instead of the entry helper, which would store it under
        // scene.entity. That id has to stay free so the refused timer.start fails because of the
        // other timer and not because the id exists.
        server.addEntry(
            { { QStringLiteral("workspace_id"), scene.workspace }, { QStringLiteral("user_id"), scene.ada.userId },
                { QStringLiteral("start_at"), QStringLiteral("2025-03-04T07:00:00Z") } });
    }
    return scene;
}

// "$project" and "$tag" in a payload stand for the scene's catalog items.
QJsonValue resolved(const QJsonValue &value, const Scene &scene)
{
    // The placeholders are needed because the data table is built before the row's server exists,
    // when the catalog ids are not yet known.
    if (value.isString() && value.toString() == QLatin1String("$project"))
        return scene.projectId;
    if (value.isString() && value.toString() == QLatin1String("$tag"))
        return scene.tagId;
    // Arrays are resolved element by element, which covers tag_ids; objects are not searched. A
    // value that is not a placeholder, including a random id that is meant to be unknown, passes
    // through as it is.
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(resolved(element, scene));
        return array;
    }
    return value;
}

} // namespace

// Checks the server through its HTTP interface and then looks into its stored state to see what
// really happened. Qt Test calls the private slots one by one, and once per row for the two with a
// matching _data slot. Each run creates its own DevServerFixture and seeds it directly, then
// pushes one or more mutations, so no test depends on state or order left by another. The central
// rule is that an accepted change is applied exactly once and a refused one leaves the entry as it
// was.
class TestDevServerSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void push_data();
    void push();
    void pushEnvelope_data();
    void pushEnvelope();
    void pushReplaySameKey();
    void pushReplaySameMutationNewKey();
    void lostAcknowledgementIsReplayed();
    void acknowledgeConflict();
};

// Builds the rows for push(). The values of a row must follow the order of the columns below, and
// push() fetches them by these names. An empty expected canonical object is not a demand for an
// empty entry: push() then checks only the entry's identity.
void TestDevServerSync::push_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("baseVersion"); // -1: the entry's current version
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("code");
    // Separate from the status, because a refusal may also return the stored entry: stopping a
    // stopped entry is rejected with it, while a rejected creation or an entity that is not found
    // comes without one.
    QTest::addColumn<bool>("hasCanonical");
    QTest::addColumn<QJsonObject>("canonical"); // fields the canonical entry must hold

    // In an expected entry this demands a field that is present and null. A missing key reads as
    // Undefined, which does not equal Null, so the server may not simply leave the field out.
    const QJsonValue null = QJsonValue::Null;
    const QString t = QStringLiteral("timer.start"), stop = QStringLiteral("timer.stop"),
                  pause = QStringLiteral("timer.pause"), resume = QStringLiteral("timer.resume"),
                  create = QStringLiteral("entry.create"), update = QStringLiteral("entry.update"),
                  del = QStringLiteral("entry.delete"), restore = QStringLiteral("entry.restore");
    const QString accepted = QStringLiteral("accepted"), conflict = QStringLiteral("conflict"),
                  rejected = QStringLiteral("rejected");
    // A complete, valid start. The following rows copy it and change one thing each, so the
    // expected error can be traced to that one change.
    const QJsonObject start { { "start_at", "2025-03-04T09:00:00Z" }, { "description", "Write" },
        { "project_id", null }, { "tag_ids", QJsonArray() }, { "billable", true } };
    // A closed entry of 90 minutes, so the stored duration must be 90 * 60 = 5400 seconds.
    const QJsonObject manual { { "start_at", "2025-03-03T08:00:00Z" }, { "stop_at", "2025-03-03T09:30:00Z" },
        { "description", "Call" }, { "project_id", null }, { "tag_ids", QJsonArray() }, { "billable", false } };

    QTest::newRow("timer.start creates a running entry")
        << "none" << t << 0 << start << accepted << "" << true
        << QJsonObject { { "stop_at", null }, { "paused_at", null }, { "duration_seconds", null }, { "version", 1 },
               { "description", "Write" }, { "billable", true }, { "start_at", "2025-03-04T09:00:00Z" },
               { "deleted_at", null } };
    QJsonObject withCatalog = start;
    withCatalog.insert("project_id", "$project");
    withCatalog.insert("tag_ids", QJsonArray { "$tag" });
    // The expected entry does not list the project or tag, since their real ids are known only
    // once push() has made the scene.
    QTest::newRow("timer.start with catalog project and tag")
        << "none" << t << 0 << withCatalog << accepted << "" << true << QJsonObject { { "version", 1 } };
    QJsonObject unknownProject = start;
    // A well-formed id that is not in the catalog, so the refusal comes from the lookup and not
    // from the format.
    unknownProject.insert("project_id", newId());
    QTest::newRow("timer.start with unknown project")
        << "none" << t << 0 << unknownProject << rejected << "INVALID_PAYLOAD" << false << QJsonObject();
    QJsonObject unknownTag = start;
    unknownTag.insert("tag_ids", QJsonArray { newId() });
    QTest::newRow("timer.start with unknown tag")
        << "none" << t << 0 << unknownTag << rejected << "INVALID_PAYLOAD" << false << QJsonObject();
    QJsonObject noStart = start;
    noStart.remove("start_at");
    QTest::newRow("timer.start without start_at")
        << "none" << t << 0 << noStart << rejected << "INVALID_PAYLOAD" << false << QJsonObject();
    QJsonObject fraction = start;
    fraction.insert("start_at", "2025-03-04T09:00:00.500Z");
    QTest::newRow("timer.start with a fraction of a second")
        << "none" << t << 0 << fraction << rejected << "INVALID_PAYLOAD" << false << QJsonObject();
    QJsonObject offset = start;
    // 11:00 at +02:00 is the same instant as 09:00 UTC, and the server must store and return the
    // latter.
    offset.insert("start_at", "2025-03-04T11:00:00+02:00");
    QTest::newRow("timer.start with an offset is stored in UTC")
        << "none" << t << 0 << offset << accepted << "" << true
        << QJsonObject { { "start_at", "2025-03-04T09:00:00Z" } };
    QJsonObject noOffset = start;
    noOffset.insert("start_at", "2025-03-04T09:00:00");
    QTest::newRow("timer.start without an offset")
        << "none" << t << 0 << noOffset << rejected << "INVALID_PAYLOAD" << false << QJsonObject();
    QTest::newRow("timer.start while another timer runs")
        << "another timer running" << t << 0 << start << rejected << "TIMER_ALREADY_RUNNING" << false << QJsonObject();
    QTest::newRow("timer.start in a submitted period")
        << "locked" << t << 0 << start << rejected << "PERIOD_LOCKED" << false << QJsonObject();
    // A mutation that creates an entry has no earlier version to build on, so its base must be 0.
    // The 3 is reported as INVALID_MUTATION, unlike the field errors above, which are
    // INVALID_PAYLOAD.
    QTest::newRow("timer.start with a base version")
        << "none" << t << 3 << start << rejected << "INVALID_MUTATION" << false << QJsonObject();

    // 09:00 to 10:30 is 90 minutes, so 5400 seconds; the accepted change raises the version from 1
    // to 2.
    QTest::newRow("timer.stop closes the entry")
        << "running" << stop << -1 << QJsonObject { { "stop_at", "2025-03-04T10:30:00Z" } } << accepted << "" << true
        << QJsonObject { { "stop_at", "2025-03-04T10:30:00Z" }, { "duration_seconds", 5400 }, { "version", 2 },
               { "paused_at", null } };
    // The request says 11:00, but the timer has been paused since 10:00. The entry ends at the
    // pause, with 3600 seconds, so paused time is never counted.
    QTest::newRow("timer.stop of a paused timer ends at the pause")
        << "paused" << stop << -1 << QJsonObject { { "stop_at", "2025-03-04T11:00:00Z" } } << accepted << "" << true
        << QJsonObject { { "stop_at", "2025-03-04T10:00:00Z" }, { "duration_seconds", 3600 }, { "version", 2 },
               { "paused_at", null } };
    // The 0 is sent as it is, because only a negative base is replaced by the current version. It
    // lies behind the stored version 1 and gives a conflict, with the untouched entry returned.
    QTest::newRow("timer.stop against an old version")
        << "running" << stop << 0 << QJsonObject { { "stop_at", "2025-03-04T10:30:00Z" } } << conflict
        << "VERSION_CONFLICT" << true << QJsonObject { { "stop_at", null }, { "version", 1 } };
    // The base version matches here, so this is a rejection because of the entry's state and not a
    // conflict. The first stop time stays.
    QTest::newRow("timer.stop of a stopped entry")
        << "stopped" << stop << -1 << QJsonObject { { "stop_at", "2025-03-03T10:00:00Z" } } << rejected
        << "TIMER_NOT_RUNNING" << true << QJsonObject { { "stop_at", "2025-03-03T09:00:00Z" }, { "version", 1 } };
    QTest::newRow("timer.stop before its start")
        << "running" << stop << -1 << QJsonObject { { "stop_at", "2025-03-04T08:00:00Z" } } << rejected
        << "INVALID_PAYLOAD" << true << QJsonObject { { "stop_at", null } };
    QTest::newRow("timer.stop closing time in a submitted period")
        << "running in a submitted period" << stop << -1 << QJsonObject { { "stop_at", "2025-03-04T10:00:00Z" } }
        << rejected << "PERIOD_LOCKED" << true << QJsonObject { { "stop_at", null } };
    // The base is given explicitly since there is no stored entry to read a version from.
    QTest::newRow("timer.stop of an unknown entry")
        << "none" << stop << 1 << QJsonObject { { "stop_at", "2025-03-04T10:00:00Z" } } << rejected
        << "ENTITY_NOT_FOUND" << false << QJsonObject();

    QTest::newRow("timer.pause sets paused_at")
        << "running" << pause << -1 << QJsonObject { { "pause_at", "2025-03-04T10:00:00Z" } } << accepted << "" << true
        << QJsonObject { { "paused_at", "2025-03-04T10:00:00Z" }, { "stop_at", null }, { "version", 2 },
               { "start_at", "2025-03-04T09:00:00Z" } };
    // The first pause instant must survive; a second pause may not move it to 10:30.
    QTest::newRow("timer.pause of a paused timer")
        << "paused" << pause << -1 << QJsonObject { { "pause_at", "2025-03-04T10:30:00Z" } } << rejected
        << "TIMER_ALREADY_PAUSED" << true << QJsonObject { { "paused_at", "2025-03-04T10:00:00Z" } };
    QTest::newRow("timer.pause before the start")
        << "running" << pause << -1 << QJsonObject { { "pause_at", "2025-03-04T08:00:00Z" } } << rejected
        << "INVALID_PAYLOAD" << true << QJsonObject { { "paused_at", null } };

    // Paused at 10:00 and resumed at 10:05, so the start moves five minutes, from 09:00 to 09:05.
    // At the moment of resuming, the time since the start is again the 60 minutes worked before
    // the pause.
    QTest::newRow("timer.resume moves the start by the pause")
        << "paused" << resume << -1 << QJsonObject { { "resume_at", "2025-03-04T10:05:00Z" } } << accepted << "" << true
        << QJsonObject { { "start_at", "2025-03-04T09:05:00Z" }, { "paused_at", null }, { "stop_at", null },
               { "version", 2 } };
    // Lower limit of the allowed range: a pause of zero seconds is valid and leaves the start
    // where it was. The next row lies one second earlier and is refused.
    QTest::newRow("timer.resume at the pause second")
        << "paused" << resume << -1 << QJsonObject { { "resume_at", "2025-03-04T10:00:00Z" } } << accepted << "" << true
        << QJsonObject { { "start_at", "2025-03-04T09:00:00Z" }, { "paused_at", null } };
    QTest::newRow("timer.resume before the pause")
        << "paused" << resume << -1 << QJsonObject { { "resume_at", "2025-03-04T09:59:59Z" } } << rejected
        << "RESUME_BEFORE_PAUSE" << true << QJsonObject { { "paused_at", "2025-03-04T10:00:00Z" } };
    QTest::newRow("timer.resume of a running timer")
        << "running" << resume << -1 << QJsonObject { { "resume_at", "2025-03-04T10:05:00Z" } } << rejected
        << "TIMER_NOT_PAUSED" << true << QJsonObject { { "paused_at", null } };

    QTest::newRow("entry.create stores a closed entry")
        << "none" << create << 0 << manual << accepted << "" << true
        << QJsonObject { { "duration_seconds", 5400 }, { "version", 1 }, { "deleted_at", null },
               { "description", "Call" }, { "billable", false } };
    QJsonObject backwards = manual;
    // The end equals the start, so this pins the limit: an entry of zero length is refused, not
    // just one with a negative length.
    backwards.insert("stop_at", "2025-03-03T08:00:00Z");
    QTest::newRow("entry.create ending at its start")
        << "none" << create << 0 << backwards << rejected << "INVALID_PAYLOAD" << false << QJsonObject();
    QJsonObject open = manual;
    open.remove("stop_at");
    QTest::newRow("entry.create without stop_at")
        << "none" << create << 0 << open << rejected << "INVALID_PAYLOAD" << false << QJsonObject();
    // The payload would end at 09:30. The returned 09:00 shows that the stored entry was not
    // overwritten, and the status is a conflict instead of a rejection.
    QTest::newRow("entry.create of an existing id") << "stopped" << create << 0 << manual << conflict << "ENTITY_EXISTS"
                                                    << true << QJsonObject { { "stop_at", "2025-03-03T09:00:00Z" } };
    QTest::newRow("entry.create in an approved period")
        << "locked" << create << 0 << manual << rejected << "PERIOD_LOCKED" << false << QJsonObject();
    QJsonObject touching = manual;
    // Ends at 22:00, the very second the locked period begins. Touching the boundary is no
    // overlap, so the hour is accepted with 3600 seconds.
    touching.insert("start_at", "2025-03-02T21:00:00Z");
    touching.insert("stop_at", "2025-03-02T22:00:00Z");
    QTest::newRow("entry.create touching a period's start") << "locked" << create << 0 << touching << accepted << ""
                                                            << true << QJsonObject { { "duration_seconds", 3600 } };

    // Fields missing from the payload keep their stored value: the start stays 08:00, and with the
    // new end at 09:30 the duration is recomputed from 3600 to 5400 seconds.
    QTest::newRow("entry.update changes the given fields")
        << "stopped" << update << -1
        << QJsonObject { { "description", "Edited" }, { "stop_at", "2025-03-03T09:30:00Z" } } << accepted << "" << true
        << QJsonObject { { "description", "Edited" }, { "duration_seconds", 5400 }, { "version", 2 },
               { "start_at", "2025-03-03T08:00:00Z" } };
    QTest::newRow("entry.update to a project and no task")
        << "stopped" << update << -1 << QJsonObject { { "project_id", "$project" }, { "task_id", null } } << accepted
        << "" << true << QJsonObject { { "task_id", null }, { "version", 2 } };
    // A field that the server maintains makes the whole update invalid; it is not skipped
    // silently.
    QTest::newRow("entry.update of a server-owned field")
        << "stopped" << update << -1 << QJsonObject { { "version", 9 } } << rejected << "INVALID_PAYLOAD" << true
        << QJsonObject { { "version", 1 } };
    // Only the start is sent, so the check must run on the payload combined with the stored entry:
    // 09:00 to the stored end at 09:00 has no length and is refused.
    QTest::newRow("entry.update making it end before it starts")
        << "stopped" << update << -1 << QJsonObject { { "start_at", "2025-03-03T09:00:00Z" } } << rejected
        << "INVALID_PAYLOAD" << true << QJsonObject { { "start_at", "2025-03-03T08:00:00Z" } };
    QTest::newRow("entry.update of a deleted entry")
        << "deleted" << update << -1 << QJsonObject { { "description", "x" } } << rejected << "ENTRY_DELETED" << true
        << QJsonObject();
    // A base ahead of the stored version is a conflict as well, not only one that lags behind: 3
    // against 1.
    QTest::newRow("entry.update against a newer version")
        << "stopped" << update << 3 << QJsonObject { { "description", "x" } } << conflict << "VERSION_CONFLICT" << true
        << QJsonObject { { "version", 1 } };
    // The lock covers the whole entry, even a change that leaves its times alone.
    QTest::newRow("entry.update of a locked entry")
        << "locked stopped" << update << -1 << QJsonObject { { "description", "x" } } << rejected << "PERIOD_LOCKED"
        << true << QJsonObject { { "description", "" } };
    // The entry's present time is free and only its new time is locked. Together with the row
    // above this shows that both the old and the new range are checked.
    QTest::newRow("entry.update moving into a locked week")
        << "stopped, later week locked" << update << -1
        << QJsonObject { { "start_at", "2025-03-11T08:00:00Z" }, { "stop_at", "2025-03-11T09:00:00Z" } } << rejected
        << "PERIOD_LOCKED" << true << QJsonObject { { "start_at", "2025-03-03T08:00:00Z" } };
    QTest::newRow("entry.update inside a draft period")
        << "stopped, draft period" << update << -1 << QJsonObject { { "description", "fine" } } << accepted << ""
        << true << QJsonObject { { "description", "fine" } };
    // A running timer cannot be closed through entry.update; that takes timer.stop. The next row
    // shows that its description may still be edited.
    QTest::newRow("entry.update stopping a running timer")
        << "running" << update << -1 << QJsonObject { { "stop_at", "2025-03-04T10:00:00Z" } } << rejected
        << "ENTRY_RUNNING" << true << QJsonObject { { "stop_at", null } };
    QTest::newRow("entry.update of a running timer's description")
        << "running" << update << -1 << QJsonObject { { "description", "Dictated" } } << accepted << "" << true
        << QJsonObject { { "description", "Dictated" }, { "stop_at", null }, { "version", 2 } };

    // The table holds no value for deleted_at here; push() checks its form separately for this
    // operation.
    QTest::newRow("entry.delete marks it deleted")
        << "stopped" << del << -1 << QJsonObject() << accepted << "" << true << QJsonObject { { "version", 2 } };
    QTest::newRow("entry.delete of a deleted entry")
        << "deleted" << del << -1 << QJsonObject() << rejected << "ENTRY_ALREADY_DELETED" << true << QJsonObject();
    QTest::newRow("entry.delete of a running timer")
        << "running" << del << -1 << QJsonObject() << rejected << "ENTRY_RUNNING" << true
        << QJsonObject { { "deleted_at", null } };
    QTest::newRow("entry.delete of a locked entry")
        << "locked stopped" << del << -1 << QJsonObject() << rejected << "PERIOD_LOCKED" << true
        << QJsonObject { { "deleted_at", null } };

    // The seeded entry has version 1 although it is already deleted, so restoring it gives 2.
    QTest::newRow("entry.restore clears deleted_at")
        << "deleted" << restore << -1 << QJsonObject() << accepted << "" << true
        << QJsonObject { { "deleted_at", null }, { "version", 2 } };
    QTest::newRow("entry.restore of a live entry")
        << "stopped" << restore << -1 << QJsonObject() << rejected << "ENTRY_NOT_DELETED" << true << QJsonObject();
    QTest::newRow("entry.restore of a merged source")
        << "merged" << restore << -1 << QJsonObject() << rejected << "MERGED_SOURCE" << true << QJsonObject();

    // The answer is the same as for an id that does not exist, and no entry comes with it, even
    // though both users share the workspace.
    QTest::newRow("another user's entry")
        << "other user's entry" << update << 1 << QJsonObject { { "description", "mine" } } << rejected
        << "ENTITY_NOT_FOUND" << false << QJsonObject();
    QTest::newRow("own entry of another workspace") << "entry in another workspace" << del << 1 << QJsonObject()
                                                    << rejected << "ENTITY_NOT_FOUND" << false << QJsonObject();
    QTest::newRow("workspace of another account")
        << "foreign workspace" << t << 0 << start << rejected << "WORKSPACE_FORBIDDEN" << false << QJsonObject();
    // The entry exists and the base version matches, yet no canonical entry is returned: the
    // operation name alone decides the answer.
    QTest::newRow("unknown operation") << "stopped"
                                       << "timer.explode" << -1 << QJsonObject() << rejected << "UNKNOWN_OPERATION"
                                       << false << QJsonObject();
}

// Runs one row: sets the scene, sends a single mutation, checks the acknowledgement and then
// compares the stored entry with its state before the push. Reading the server directly catches an
// answer that claims something else than what was stored.
void TestDevServerSync::push()
{
    QFETCH(QString, setup);
    QFETCH(QString, operation);
    QFETCH(int, baseVersion);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, status);
    QFETCH(QString, code);
    QFETCH(bool, hasCanonical);
    QFETCH(QJsonObject, canonical);

    DevServerFixture fixture;
    QVERIFY(fixture.isListening());
    const Scene scene = makeScene(fixture, setup);
    // Taken before the push for two uses: it supplies the current version for rows with base -1,
    // and it is what a refused mutation must leave behind.
    const QJsonObject before = fixture.server().entry(scene.entity);
    QJsonObject resolvedPayload;
    for (auto it = payload.begin(); it != payload.end(); ++it)
        resolvedPayload.insert(it.key(), resolved(it.value(), scene));
    const qint64 base = baseVersion >= 0 ? baseVersion : before.value(QStringLiteral("version")).toInteger();
    const QJsonObject sent = mutation(scene.workspace, scene.entity, operation, base, resolvedPayload);

    // The mutation id doubles as the Idempotency-Key.
    const auto reply = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(scene.ada.userId, sent),
        scene.ada.token, key(sent.value(QStringLiteral("mutation_id")).toString()));
    // Conflicts and rejections also arrive as HTTP 200. The transport status only says that the
    // push was processed; the verdict is in the acknowledgement.
    QCOMPARE(reply.status, 200);
    const QJsonArray results = reply.json.value(QStringLiteral("results")).toArray();
    QCOMPARE(results.size(), 1);
    const QJsonObject ack = results.first().toObject();
    QCOMPARE(ack.value(QStringLiteral("mutation_id")), sent.value(QStringLiteral("mutation_id")));
    QCOMPARE(ack.value(QStringLiteral("status")).toString(), status);
    // An acknowledgement without an error turns into an empty object and then an empty string,
    // which is what accepted rows expect as their code.
    QCOMPARE(ack.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(), code);

    const QJsonObject returned = ack.value(QStringLiteral("canonical")).toObject();
    // A missing canonical entry and a null one both read as an empty object, so either counts as
    // none.
    QCOMPARE(!returned.isEmpty(), hasCanonical);
    if (hasCanonical) {
        // The canonical entry is always the mutation's own entity, in its workspace, of this user.
        QCOMPARE(returned.value(QStringLiteral("id")).toString(), scene.entity);
        QCOMPARE(returned.value(QStringLiteral("workspace_id")).toString(), scene.workspace);
        QCOMPARE(returned.value(QStringLiteral("user_id")).toString(), scene.ada.userId);
        // Only the fields a row lists are compared, and a failure prints the name of the field.
        // Other fields may hold anything.
        for (auto it = canonical.begin(); it != canonical.end(); ++it)
            QVERIFY2(returned.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    const QJsonObject after = fixture.server().entry(scene.entity);
    if (status == QLatin1String("accepted")) {
        // The whole object is compared, so the answer must show the entry as it is after the
        // change, including the new version and updated_at.
        QCOMPARE(after, returned);
        QVERIFY(
            QRegularExpression(instantPattern).match(after.value(QStringLiteral("updated_at")).toString()).hasMatch());
        if (operation == QLatin1String("entry.delete"))
            QVERIFY(QRegularExpression(instantPattern)
                        .match(after.value(QStringLiteral("deleted_at")).toString())
                        .hasMatch());
    } else {
        QCOMPARE(after, before); // a refusal changes nothing
    }
}

// Unlike in push_data(), the status column is the HTTP status and the code is the error of the
// whole request. The last row has an empty code because its refusal sits in the acknowledgement.
void TestDevServerSync::pushEnvelope_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("another account's changes") << "other user" << 409 << "ACCOUNT_MISMATCH";
    QTest::newRow("no expected user") << "no user" << 400 << "INVALID_REQUEST";
    QTest::newRow("two mutations") << "two" << 400 << "ONE_MUTATION_PER_REQUEST";
    QTest::newRow("no mutation") << "none" << 400 << "ONE_MUTATION_PER_REQUEST";
    QTest::newRow("mutations not an array") << "object" << 400 << "ONE_MUTATION_PER_REQUEST";
    QTest::newRow("without a session") << "anonymous" << 401 << "AUTHENTICATION_REQUIRED";
    QTest::newRow("a mutation without an id is rejected inside a 200") << "no id" << 200 << "";
}

// Spoils one otherwise regular request in one way per row. No Idempotency-Key is passed, so none
// of these answers depends on one.
void TestDevServerSync::pushEnvelope()
{
    QFETCH(QString, shape);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const QJsonObject one = mutation(ada.workspaceId, newId(), QStringLiteral("entry.create"), 0,
        { { "start_at", "2025-03-03T08:00:00Z" }, { "stop_at", "2025-03-03T09:00:00Z" } });
    QJsonObject body = pushBody(ada.userId, one);
    if (shape == QLatin1String("other user"))
        body.insert("expected_user_id", newId());
    else if (shape == QLatin1String("no user"))
        body.remove("expected_user_id");
    else if (shape == QLatin1String("two"))
        body.insert("mutations", QJsonArray { one, one });
    else if (shape == QLatin1String("none"))
        body.insert("mutations", QJsonArray());
    else if (shape == QLatin1String("object"))
        body.insert("mutations", one);
    else if (shape == QLatin1String("no id")) {
        // The id is removed from a copy, and the array is then built anew around it, because the
        // body already holds the mutation by value.
        QJsonObject bare = one;
        bare.remove("mutation_id");
        body.insert("mutations", QJsonArray { bare });
    }
    const auto reply = fixture.call(
        "POST", QStringLiteral("/v1/sync/push"), body, shape == QLatin1String("anonymous") ? QString() : ada.token);
    // Both columns are compared for every shape; for the 200 row the empty code means that the
    // request as a whole carried no error.
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    if (status == 200) {
        const QJsonObject ack = reply.json.value("results").toArray().first().toObject();
        QCOMPARE(ack.value("status").toString(), QStringLiteral("rejected"));
    }
    // The fixture starts without entries, so a count of zero proves that no shape created one,
    // including the mutation that was answered inside a 200.
    QCOMPARE(fixture.server().entries(ada.workspaceId).size(), 0);
}

// Sends the identical request twice under one key. The second answer must repeat the first one's
// bytes and carry the replay header.
void TestDevServerSync::pushReplaySameKey()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const QJsonObject entry = fixture.server().addEntry({ { "workspace_id", ada.workspaceId },
        { "user_id", ada.userId }, { "start_at", "2025-03-03T08:00:00Z" }, { "stop_at", "2025-03-03T09:00:00Z" } });
    const QJsonObject sent = mutation(ada.workspaceId, entry.value("id").toString(), QStringLiteral("entry.update"), 1,
        { { "description", "Once" } });
    const QString mutationId = sent.value("mutation_id").toString();
    const auto first
        = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(ada.userId, sent), ada.token, key(mutationId));
    const auto replay
        = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(ada.userId, sent), ada.token, key(mutationId));
    QCOMPARE(first.status, 200);
    QCOMPARE(replay.status, 200);
    QCOMPARE(replay.body, first.body);
    QCOMPARE(replay.header("Idempotent-Replayed"), QByteArray("true"));
    // The entry started at version 1 and one update makes it 2. A second application would have
    // given 3 or a conflict.
    QCOMPARE(fixture.server().entry(entry.value("id").toString()).value("version"), QJsonValue(2));
}

// Here each request has its own key, so the second cannot be recognised by its key and the server
// has to find the mutation id.
void TestDevServerSync::pushReplaySameMutationNewKey()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const QJsonObject entry = fixture.server().addEntry(
        { { "workspace_id", ada.workspaceId }, { "user_id", ada.userId }, { "start_at", "2025-03-04T09:00:00Z" } });
    const QJsonObject sent = mutation(ada.workspaceId, entry.value("id").toString(), QStringLiteral("timer.pause"), 1,
        { { "pause_at", "2025-03-04T10:00:00Z" } });
    const auto first
        = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(ada.userId, sent), ada.token, key(newId()));
    const auto again
        = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(ada.userId, sent), ada.token, key(newId()));
    // The acknowledgements are compared, not the raw bodies or the replay header, because a new
    // key makes this a new request.
    const QJsonObject firstAck = first.json.value("results").toArray().first().toObject();
    const QJsonObject againAck = again.json.value("results").toArray().first().toObject();
    QCOMPARE(firstAck.value("status").toString(), QStringLiteral("accepted"));
    QCOMPARE(againAck, firstAck); // the recorded acknowledgement, not a conflict against version 2
    QCOMPARE(fixture.server().entry(entry.value("id").toString()).value("version"), QJsonValue(2));

    // Another account cannot take over a mutation id.
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    // The workspace is changed to Bob's own, so he is allowed to push there and the reused
    // mutation id remains the reason for the refusal.
    QJsonObject stolen = sent;
    stolen.insert("workspace_id", bob.workspaceId);
    const auto theirs
        = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(bob.userId, stolen), bob.token, key(newId()));
    QCOMPARE(
        theirs.json.value("results").toArray().first().toObject().value("error").toObject().value("code").toString(),
        QStringLiteral("MUTATION_ID_REUSED"));
}

void TestDevServerSync::lostAcknowledgementIsReplayed()
{
    // The server applies the push but the answer is lost (a proxy's 502); the retry with the same
    // key gets the stored acknowledgement and the change is not applied twice.
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const QJsonObject entry = fixture.server().addEntry(
        { { "workspace_id", ada.workspaceId }, { "user_id", ada.userId }, { "start_at", "2025-03-04T09:00:00Z" } });
    // With apply set, the server carries out the push and then sends the 502 with an HTML body in
    // place of the real answer. The fault is used up by one request: the retry to the same path
    // gets through with 200.
    DevFault lost;
    lost.path = QStringLiteral("/v1/sync/push");
    lost.status = 502;
    lost.body = DevFault::Body::Html;
    lost.apply = true;
    fixture.server().addFault(lost);
    const QJsonObject sent = mutation(ada.workspaceId, entry.value("id").toString(), QStringLiteral("timer.stop"), 1,
        { { "stop_at", "2025-03-04T10:00:00Z" } });
    const QString mutationId = sent.value("mutation_id").toString();
    const auto first
        = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(ada.userId, sent), ada.token, key(mutationId));
    QCOMPARE(first.status, 502);
    // The client has seen only a failure, yet the stored entry has already moved from version 1 to
    // 2.
    QCOMPARE(fixture.server().entry(entry.value("id").toString()).value("version"), QJsonValue(2));
    const auto retry
        = fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(ada.userId, sent), ada.token, key(mutationId));
    QCOMPARE(retry.status, 200);
    const QJsonObject ack = retry.json.value("results").toArray().first().toObject();
    QCOMPARE(ack.value("status").toString(), QStringLiteral("accepted"));
    QCOMPARE(ack.value("canonical").toObject().value("stop_at").toString(), QStringLiteral("2025-03-04T10:00:00Z"));
    // Still 2 after the retry, and the stop at 10:00 holds, so the user has no running timer left.
    QCOMPARE(fixture.server().entry(entry.value("id").toString()).value("version"), QJsonValue(2));
    QVERIFY(fixture.server().runningTimer(ada.userId).isEmpty());
}

void TestDevServerSync::acknowledgeConflict()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    const QJsonObject entry = fixture.server().addEntry({ { "workspace_id", ada.workspaceId },
        { "user_id", ada.userId }, { "start_at", "2025-03-03T08:00:00Z" }, { "stop_at", "2025-03-03T09:00:00Z" } });
    // Pushes an update under a new mutation id and returns that id, since a conflict is addressed
    // by the mutation that caused it. The reply is not checked here; the conflict count and the
    // later acknowledgements show how each push ended.
    const auto pushOne = [&](qint64 base) {
        const QJsonObject sent = mutation(ada.workspaceId, entry.value("id").toString(), QStringLiteral("entry.update"),
            base, { { "description", "x" } });
        fixture.call("POST", QStringLiteral("/v1/sync/push"), pushBody(ada.userId, sent), ada.token,
            key(sent.value("mutation_id").toString()));
        return sent.value("mutation_id").toString();
    };
    // Base 7 does not match the stored version 1 and leaves a conflict open. A refused push does
    // not change the entry, so the next one with base 1 still matches and is accepted.
    const QString refused = pushOne(7);
    const QString accepted = pushOne(1);
    // Two pushes but one open conflict: the accepted one must not be counted.
    QCOMPARE(fixture.server().store().openConflicts(ada.workspaceId, ada.userId), 1);

    const QJsonObject reason {
        { "reason",
            "Discarded explicitly in the desktop app; the original change is kept in this device's recovery journal." },
        { "local_queue_empty", true }
    };
    // Each call uses a new key. With a repeated key the second attempt below could be answered as
    // a replay of the first, and the 409 would not be seen.
    const auto acknowledge = [&](const QString &id, const QString &token) {
        return fixture.call("POST", QStringLiteral("/v1/sync/conflicts/") + id + QStringLiteral("/acknowledge"), reason,
            token, key(newId()));
    };
    // Another account gets 404, as if the conflict did not exist, and its attempt must not close
    // it: the owner's call right after still succeeds.
    QCOMPARE(acknowledge(refused, bob.token).status, 404);
    auto reply = acknowledge(refused, ada.token);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json.value("status").toString(), QStringLiteral("acknowledged"));
    QCOMPARE(fixture.server().store().openConflicts(ada.workspaceId, ada.userId), 0);
    // Closing is a one-time step; repeating it is an error and not a silent success.
    reply = acknowledge(refused, ada.token);
    QCOMPARE(reply.status, 409);
    QCOMPARE(reply.errorCode(), QStringLiteral("REVIEW_ALREADY_CLOSED"));
    // This mutation is known to the server but was accepted, so the answer differs from the one
    // for an id it has never seen, checked next.
    QCOMPARE(acknowledge(accepted, ada.token).errorCode(), QStringLiteral("NOT_A_CONFLICT"));
    reply = acknowledge(newId(), ada.token);
    QCOMPARE(reply.status, 404);
    QCOMPARE(reply.errorCode(), QStringLiteral("CONFLICT_NOT_FOUND"));
}

// Runs the tests on a QCoreApplication, which gives the sockets an event loop without needing a
// display. The moc file has to be included here because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestDevServerSync)
#include "tst_devserver_sync.moc"
