// The stand-in server's API over real loopback HTTP: the reply conventions, the connection road
// (sign-in options, identity, workspaces, snapshot, timer), creating a workspace, Idempotency-Key
// and If-Match, seeding and a persistent database. The sync push has its own test.
#include "devserverfixture.h"
#include "store.h"

#include <QRegularExpression>
#include <QtTest>
#include <QUuid>

namespace {

// Anchored with \A and \z so that the whole string must match; a closing $ would also accept a
// trailing newline. Only lower-case hex without braces passes, the form newId() makes.
const QString uuidPattern = QStringLiteral("\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z");
// Whole seconds in UTC with a literal Z: "2025-03-03T08:00:00Z" matches, while fractional seconds
// or an offset such as +00:00 do not. Only the digits' places are checked, so an impossible month
// would still pass.
const QString instantPattern = QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\z");

// A random UUID, so it is well formed yet names nothing the server holds. snapshotScope relies on
// that for its unknown workspace, which must fail because it is missing and not because of its
// form.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The extra-header list for one request. toLatin1() keeps ASCII as it is, so a malformed key such
// as "has space" reaches the server unchanged; characters outside Latin-1 would be replaced.
HeaderList key(const QString &value)
{
    return { { QByteArrayLiteral("Idempotency-Key"), value.toLatin1() } };
}

} // namespace

// Each test function builds its own server, so accounts and workspaces made in one test or data
// row do not show up in the counts of another. Qt Test pairs a function with its table by name:
// X_data() fills the rows and X() runs once for each, so the two must be renamed together.
class TestDevServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void conventionsOfErrors_data();
    void conventionsOfErrors();
    void authInfoFollowsSettings();
    void identityNeedsSession_data();
    void identityNeedsSession();
    void openModeAnswersAsDevelopmentUser();
    void workspacesList();
    void snapshotScope_data();
    void snapshotScope();
    void snapshotShapes();
    void timerShape();
    void createWorkspace_data();
    void createWorkspace();
    void createWorkspaceReplaysKey();
    void idempotencyKeyReusedForAnotherBody();
    void ifMatch_data();
    void ifMatch();
    void demoSeed();
    void fixtureSeed();
    void persistentDatabase();
    void serversOfOneProcessNeverShareAPort();
};

// Qt Test stores a bare string literal in a row as a QString. The QByteArray columns therefore
// need an explicit QByteArray, or the row's type does not match its column. The values must follow
// the order in which the columns were added.
void TestDevServer::conventionsOfErrors_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown path") << QByteArray("GET") << "/v1/nothing/here" << QByteArray() << 404 << "NOT_FOUND";
    // /v1/me exists for GET, so the server has to tell a known path with another method (405) from
    // a path it does not know at all (404, the row above).
    QTest::newRow("known path, wrong method")
        << QByteArray("DELETE") << "/v1/me" << QByteArray() << 405 << "METHOD_NOT_ALLOWED";
    QTest::newRow("body not json") << QByteArray("POST") << "/v1/workspaces" << QByteArray("name=x") << 400
                                   << "INVALID_JSON";
    // Valid JSON, but an array where an object is expected: it gets the same code as text that
    // does not parse at all.
    QTest::newRow("body a json array") << QByteArray("POST") << "/v1/sync/push" << QByteArray("[1]") << 400
                                       << "INVALID_JSON";
    QTest::newRow("no session") << QByteArray("GET") << "/v1/workspaces" << QByteArray() << 401
                                << "AUTHENTICATION_REQUIRED";
}

// Sends one bad request per row and checks the status, the machine-readable code, a message and
// the content type.
void TestDevServer::conventionsOfErrors()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    // A failed QVERIFY returns from the test function, so a server that could not listen ends the
    // test here instead of showing up as a puzzling status mismatch below.
    QVERIFY(fixture.isListening());
    const auto ada = fixture.addAccount();
    // The expected code decides whether a session is sent. The other rows need a valid token, or a
    // 401 could hide the 404, 405 or 400 they are about.
    const QString token = code == QLatin1String("AUTHENTICATION_REQUIRED") ? QString() : ada.token;
    // callRaw sends the bytes as given; call() takes a JSON object and so could not send "name=x"
    // or "[1]".
    const auto reply = fixture.callRaw(method, path, body, token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    // The wording of the message is free, but it must not be empty. A missing error object also
    // fails here, since each missing step reads as an empty value.
    QVERIFY(
        !reply.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString().isEmpty());
    // A prefix check, so that a parameter such as a charset may follow the media type.
    QVERIFY(reply.header("Content-Type").startsWith("application/json"));
}

// Asks the same running server twice, before and after setAuthSettings, so the settings have to
// take effect without a restart.
void TestDevServer::authInfoFollowsSettings()
{
    DevServerFixture fixture;
    auto reply = fixture.call("GET", QStringLiteral("/v1/auth/info"));
    QCOMPARE(reply.status, 200);
    // Compared as QJsonValue and not through toBool() or toInt(), so the type counts too: a
    // missing field is Undefined, which is not equal to false, and the text "15" is not equal to
    // the number 15.
    QCOMPARE(reply.json.value(QStringLiteral("registration")), QJsonValue(true));
    QCOMPARE(reply.json.value(QStringLiteral("password_minimum_characters")), QJsonValue(15));
    QCOMPARE(reply.json.value(QStringLiteral("norvel_central_mode")), QJsonValue(false));
    for (const char *key : { "norvel_accounts_enabled", "norvel_signin_available", "norvel_native_available",
             "norvel_global_logout_enabled" })
        QCOMPARE(reply.json.value(QLatin1String(key)), QJsonValue(false));

    // Each value differs from what the first reply showed (registration true to false, the minimum
    // 15 to 22, the five flags false to true), so a setting that did not reach the reply fails its
    // own check.
    AuthSettings settings;
    settings.centralMode = true;
    settings.registrationOpen = false;
    settings.passwordMinimum = 22;
    settings.norvelAccountsEnabled = settings.norvelSigninAvailable = settings.norvelNativeAvailable = true;
    settings.norvelGlobalLogout = true;
    fixture.server().setAuthSettings(settings);
    reply = fixture.call("GET", QStringLiteral("/v1/auth/info"));
    QCOMPARE(reply.json.value(QStringLiteral("registration")), QJsonValue(false));
    QCOMPARE(reply.json.value(QStringLiteral("password_minimum_characters")), QJsonValue(22));
    for (const char *key : { "norvel_central_mode", "norvel_accounts_enabled", "norvel_signin_available",
             "norvel_native_available", "norvel_global_logout_enabled" })
        QCOMPARE(reply.json.value(QLatin1String(key)), QJsonValue(true));
}

// "valid" and "revoked" are placeholders, because a real token exists only once the test has made
// its account. Other texts are sent as the Authorization header word for word, and the empty one
// means no header. A missing header and an unusable one have different codes.
void TestDevServer::identityNeedsSession_data()
{
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("valid token") << "valid" << 200 << "";
    QTest::newRow("no header") << "" << 401 << "AUTHENTICATION_REQUIRED";
    QTest::newRow("unknown token") << "Bearer aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" << 401
                                   << "SESSION_INVALID";
    QTest::newRow("not a bearer") << "Basic YWRhOnB3" << 401 << "SESSION_INVALID";
    QTest::newRow("revoked token") << "revoked" << 401 << "SESSION_INVALID";
}

void TestDevServer::identityNeedsSession()
{
    QFETCH(QString, authorization);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    HeaderList headers;
    if (authorization == QLatin1String("valid") || authorization == QLatin1String("revoked"))
        headers.append({ "Authorization", "Bearer " + ada.token.toLatin1() });
    else if (!authorization.isEmpty())
        headers.append({ "Authorization", authorization.toLatin1() });
    // Ends the session through the server's own logout. The header built above still carries the
    // same token, which is now dead. The 200 is checked because a failed logout would leave this
    // row testing a live session.
    if (authorization == QLatin1String("revoked"))
        QCOMPARE(fixture.call("POST", QStringLiteral("/v1/auth/logout"), {}, ada.token).status, 200);
    // The token argument stays empty, so the session comes only from the header built above and
    // the row controls exactly what is sent.
    const auto reply = fixture.call("GET", QStringLiteral("/v1/me"), {}, QString(), headers);
    QCOMPARE(reply.status, status);
    // On the 200 row the expected code is empty, so this also checks that a successful reply
    // carries no error.
    QCOMPARE(reply.errorCode(), code);
    if (status == 200) {
        QCOMPARE(reply.json.value(QStringLiteral("id")).toString(), ada.userId);
        QCOMPARE(reply.json.value(QStringLiteral("email")).toString(), QStringLiteral("ada@tallyway.example"));
        QCOMPARE(reply.json.value(QStringLiteral("display_name")).toString(), QStringLiteral("ada"));
        QCOMPARE(reply.json.value(QStringLiteral("timezone")).toString(), QStringLiteral("Asia/Jerusalem"));
    }
}

// Walks the connection road without a token: identity, workspaces, a snapshot of the first
// workspace listed, and the timer, each answered for the development user.
void TestDevServer::openModeAnswersAsDevelopmentUser()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.open = true;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    const QString developer = fixture.server().developmentUserId();
    // Without this check, an empty id on both sides would make the comparison of ids below pass.
    QVERIFY(!developer.isEmpty());
    auto reply = fixture.call("GET", QStringLiteral("/v1/me"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json.value(QStringLiteral("id")).toString(), developer);
    QCOMPARE(reply.json.value(QStringLiteral("email")).toString(), DevServer::demoEmail());
    reply = fixture.call("GET", QStringLiteral("/v1/workspaces"));
    QCOMPARE(reply.status, 200);
    const QString workspace
        = reply.json.value(QStringLiteral("items")).toArray().first().toObject().value(QStringLiteral("id")).toString();
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + workspace).status, 200);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me/timer")).status, 200);

    // A real session still counts as its own user, and a dead token is refused, not mapped.
    const auto ada = fixture.addAccount();
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, ada.token).json.value(QStringLiteral("id")).toString(),
        ada.userId);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, QStringLiteral("x").repeated(43)).status, 401);
}

// ada owns one workspace and is added to bob's as a member, so her list must hold two items, each
// with her own role in it and not its owner's.
void TestDevServer::workspacesList()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    fixture.server().addMember(bob.workspaceId, ada.userId, QStringLiteral("member"));
    const auto reply = fixture.call("GET", QStringLiteral("/v1/workspaces"), {}, ada.token);
    QCOMPARE(reply.status, 200);
    const QJsonArray items = reply.json.value(QStringLiteral("items")).toArray();
    QCOMPARE(items.size(), 2);
    QStringList roles;
    for (const QJsonValue &item : items) {
        const QJsonObject workspace = item.toObject();
        QVERIFY(QRegularExpression(uuidPattern).match(workspace.value(QStringLiteral("id")).toString()).hasMatch());
        QVERIFY(!workspace.value(QStringLiteral("name")).toString().isEmpty());
        roles << workspace.value(QStringLiteral("role")).toString();
    }
    // Sorted so that the test does not depend on the order in which the server lists workspaces.
    roles.sort();
    QCOMPARE(roles, (QStringList { QStringLiteral("member"), QStringLiteral("owner") }));
}

// An existing workspace of someone else is 403, one that does not exist is 404. A malformed id
// counts as not found and not as a bad request; only an empty value gets 400.
void TestDevServer::snapshotScope_data()
{
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("own workspace") << "own" << 200 << "";
    QTest::newRow("another account's workspace") << "foreign" << 403 << "WORKSPACE_FORBIDDEN";
    QTest::newRow("unknown workspace") << "unknown" << 404 << "WORKSPACE_NOT_FOUND";
    QTest::newRow("not an id") << "nonsense" << 404 << "WORKSPACE_NOT_FOUND";
    QTest::newRow("no workspace named") << "" << 400 << "WORKSPACE_ID_REQUIRED";
}

void TestDevServer::snapshotScope()
{
    QFETCH(QString, workspace);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    // Turns the row's word into an id of this run. "nonsense" and the empty text match none of the
    // words and go into the query as they are, so the last row asks for "workspace_id=" with
    // nothing after it.
    const QString id = workspace == QLatin1String("own") ? ada.workspaceId
        : workspace == QLatin1String("foreign")          ? bob.workspaceId
        : workspace == QLatin1String("unknown")          ? newId()
                                                         : workspace;
    const auto reply = fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + id, {}, ada.token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
}

// One set of data is read by two people: ada, who owns the workspace, and bob, added as a plain
// member. Three entries (two of ada's, one of them deleted, and one of bob's) and one period of
// bob's make the two views differ.
void TestDevServer::snapshotShapes()
{
    DevServerFixture fixture;
    DevServer &server = fixture.server();
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    server.addMember(ada.workspaceId, bob.userId, QStringLiteral("member"));
    // All entries lie in ada's workspace and stop at 10:00; only the user, the start and the
    // deletion mark vary. A JSON null for the mark means not deleted.
    const auto entry = [&](const QString &user, const QString &start, const QJsonValue &deleted) {
        return server.addEntry({ { QStringLiteral("workspace_id"), ada.workspaceId },
            { QStringLiteral("user_id"), user }, { QStringLiteral("start_at"), start },
            { QStringLiteral("stop_at"), QStringLiteral("2025-03-03T10:00:00Z") },
            { QStringLiteral("deleted_at"), deleted } });
    };
    entry(ada.userId, QStringLiteral("2025-03-03T08:00:00Z"), QJsonValue::Null);
    const QJsonObject deleted
        = entry(ada.userId, QStringLiteral("2025-03-03T09:00:00Z"), QStringLiteral("2025-03-04T09:00:00Z"));
    entry(bob.userId, QStringLiteral("2025-03-03T07:30:00Z"), QJsonValue::Null);
    // The period belongs to bob, so finding it in ada's snapshot shows that an owner sees other
    // members' periods as well as their entries.
    server.addPeriod({ { QStringLiteral("workspace_id"), ada.workspaceId }, { QStringLiteral("user_id"), bob.userId },
        { QStringLiteral("status"), QStringLiteral("submitted") },
        { QStringLiteral("start_at"), QStringLiteral("2025-03-02T22:00:00Z") },
        { QStringLiteral("end_at"), QStringLiteral("2025-03-09T22:00:00Z") } });
    // The rate is given as text, and its last zero matters: the snapshot must return exactly
    // "150.50".
    server.addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), ada.workspaceId }, { QStringLiteral("name"), QStringLiteral("Website") },
            { QStringLiteral("hourly_rate"), QStringLiteral("150.50") } });

    // The owner sees every member's time, deleted entries included.
    auto reply
        = fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + ada.workspaceId, {}, ada.token);
    QCOMPARE(reply.status, 200);
    QJsonArray entries = reply.json.value(QStringLiteral("time_entries")).toArray();
    QCOMPARE(entries.size(), 3);
    // The check of deleted_at sits inside an if, so it would be skipped silently if the deleted
    // entry never turned up. This flag makes that a failure.
    bool sawDeleted = false;
    for (const QJsonValue &value : entries) {
        const QJsonObject e = value.toObject();
        QVERIFY(QRegularExpression(uuidPattern).match(e.value(QStringLiteral("id")).toString()).hasMatch());
        QVERIFY(QRegularExpression(instantPattern).match(e.value(QStringLiteral("start_at")).toString()).hasMatch());
        // isDouble() means a JSON number: a duration sent as text, as null or not at all fails.
        QVERIFY(e.value(QStringLiteral("duration_seconds")).isDouble());
        QVERIFY(e.value(QStringLiteral("version")).isDouble());
        if (e.value(QStringLiteral("id")) == deleted.value(QStringLiteral("id"))) {
            sawDeleted = true;
            QCOMPARE(e.value(QStringLiteral("deleted_at")).toString(), QStringLiteral("2025-03-04T09:00:00Z"));
        }
    }
    QVERIFY(sawDeleted);
    QCOMPARE(reply.json.value(QStringLiteral("timesheet_periods")).toArray().size(), 1);
    const QJsonObject catalog = reply.json.value(QStringLiteral("catalog")).toObject();
    // toString() gives an empty string for a JSON number, so this fails if the server turns the
    // rate into 150.5 and passes only if it stays text.
    QCOMPARE(catalog.value(QStringLiteral("projects"))
                 .toArray()
                 .first()
                 .toObject()
                 .value(QStringLiteral("hourly_rate"))
                 .toString(),
        QStringLiteral("150.50"));
    QVERIFY(catalog.value(QStringLiteral("clients")).isArray());
    QVERIFY(catalog.value(QStringLiteral("tags")).isArray());
    const QJsonObject permissions = reply.json.value(QStringLiteral("permissions")).toObject();
    QCOMPARE(permissions.value(QStringLiteral("catalog:manage")), QJsonValue(true));
    QCOMPARE(permissions.value(QStringLiteral("financial:billable")), QJsonValue(true));

    // A plain member sees only their own time and periods, and no catalog management.
    reply = fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + ada.workspaceId, {}, bob.token);
    QCOMPARE(reply.status, 200);
    entries = reply.json.value(QStringLiteral("time_entries")).toArray();
    // Of the three entries two are ada's, which leaves bob's own.
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().toObject().value(QStringLiteral("user_id")).toString(), bob.userId);
    // Compared with an explicit false: the permission must be present and refused, since a key
    // left out would read as Undefined and fail.
    QCOMPARE(reply.json.value(QStringLiteral("permissions")).toObject().value(QStringLiteral("catalog:manage")),
        QJsonValue(false));
}

// Covers both answers of the timer route: nothing running, then one running entry among others
// that must be passed over.
void TestDevServer::timerShape()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    auto reply = fixture.call("GET", QStringLiteral("/v1/me/timer"), {}, ada.token);
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.json.contains(QStringLiteral("timer")));
    // No running timer is a successful reply whose "timer" is null, not a 404 or a reply without
    // the key.
    QVERIFY(reply.json.value(QStringLiteral("timer")).isNull());

    // A stopped and a deleted running entry are not timers; the running one is, in any workspace.
    const QString second = fixture.server().createWorkspace(QStringLiteral("Second"), ada.userId);
    fixture.server().addEntry(
        { { QStringLiteral("workspace_id"), ada.workspaceId }, { QStringLiteral("user_id"), ada.userId },
            { QStringLiteral("start_at"), QStringLiteral("2025-03-04T07:00:00Z") },
            { QStringLiteral("stop_at"), QStringLiteral("2025-03-04T08:00:00Z") } });
    // It has no stop_at, so the deletion mark alone keeps it from being taken for the running
    // timer.
    fixture.server().addEntry(
        { { QStringLiteral("workspace_id"), ada.workspaceId }, { QStringLiteral("user_id"), ada.userId },
            { QStringLiteral("start_at"), QStringLiteral("2025-03-04T08:00:00Z") },
            { QStringLiteral("deleted_at"), QStringLiteral("2025-03-04T08:30:00Z") } });
    // Neither stopped nor deleted, and in the second workspace, where a search limited to the
    // account's first one would miss it.
    const QJsonObject running = fixture.server().addEntry(
        { { QStringLiteral("workspace_id"), second }, { QStringLiteral("user_id"), ada.userId },
            { QStringLiteral("start_at"), QStringLiteral("2025-03-04T09:00:00Z") } });
    reply = fixture.call("GET", QStringLiteral("/v1/me/timer"), {}, ada.token);
    const QJsonObject timer = reply.json.value(QStringLiteral("timer")).toObject();
    QCOMPARE(timer.value(QStringLiteral("id")), running.value(QStringLiteral("id")));
    // A running entry still carries stop_at, as an explicit null. Its duration is null too and not
    // zero, as it has no end yet.
    QVERIFY(timer.contains(QStringLiteral("stop_at")));
    QVERIFY(timer.value(QStringLiteral("stop_at")).isNull());
    QVERIFY(timer.value(QStringLiteral("duration_seconds")).isNull());
    QVERIFY(timer.value(QStringLiteral("paused_at")).isNull());
    // No version was given to addEntry, so the entry starts at 1; ifMatch passes 3 explicitly.
    QCOMPARE(timer.value(QStringLiteral("version")), QJsonValue(1));
}

// The bad rows each break one rule, so a refusal can be put down to that rule alone. They expect
// 422, the status for well-formed JSON with unacceptable values, where text that is not JSON gets
// 400 in conventionsOfErrors.
void TestDevServer::createWorkspace_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // The spaces around the name are accepted and cut off: "  Studio  " must come back as
    // "Studio".
    QTest::newRow("personal workspace") << QJsonObject { { "name", "  Studio  " }, { "timezone", "Europe/London" },
        { "default_currency", "GBP" } } << 201
                                        << "";
    QTest::newRow("defaults for zone and currency") << QJsonObject { { "name", "Studio" } } << 201 << "";
    // Three spaces are nothing once trimmed, so this counts as an empty name.
    QTest::newRow("empty name") << QJsonObject { { "name", "   " } } << 422 << "VALIDATION_FAILED";
    // The tab is inside the name, where trimming does not remove it.
    QTest::newRow("name with a tab") << QJsonObject { { "name", "a\tb" } } << 422 << "VALIDATION_FAILED";
    QTest::newRow("name of 201 characters")
        << QJsonObject { { "name", QString(201, u'n') } } << 422 << "VALIDATION_FAILED";
    QTest::newRow("unknown zone") << QJsonObject { { "name", "Studio" }, { "timezone", "Mars/Olympus" } } << 422
                                  << "VALIDATION_FAILED";
    QTest::newRow("bad currency") << QJsonObject { { "name", "Studio" }, { "default_currency", "shekel" } } << 422
                                  << "VALIDATION_FAILED";
}

void TestDevServer::createWorkspace()
{
    QFETCH(QJsonObject, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto reply = fixture.call("POST", QStringLiteral("/v1/workspaces"), body, ada.token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    // Lists the workspaces afterwards instead of relying on the reply alone. The account starts
    // with one, so a created one makes 2, and a refused request must leave 1.
    const int listed = fixture.call("GET", QStringLiteral("/v1/workspaces"), {}, ada.token)
                           .json.value(QStringLiteral("items"))
                           .toArray()
                           .size();
    QCOMPARE(listed, status == 201 ? 2 : 1);
    if (status == 201) {
        QCOMPARE(reply.json.value(QStringLiteral("name")).toString(),
            body.value(QStringLiteral("name")).toString().trimmed());
        QCOMPARE(reply.json.value(QStringLiteral("version")), QJsonValue(1));
        QCOMPARE(reply.json.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        QVERIFY(QRegularExpression(uuidPattern).match(reply.json.value(QStringLiteral("id")).toString()).hasMatch());
    }
}

// Sends the same request twice with one key, as a client does when it never saw the first answer,
// and then varies the key and the account in turn.
void TestDevServer::createWorkspaceReplaysKey()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    const QJsonObject body { { "name", "Studio" }, { "timezone", "Asia/Jerusalem" }, { "default_currency", "ILS" } };
    const auto first
        = fixture.call("POST", QStringLiteral("/v1/workspaces"), body, ada.token, key(QStringLiteral("first-key")));
    const auto again
        = fixture.call("POST", QStringLiteral("/v1/workspaces"), body, ada.token, key(QStringLiteral("first-key")));
    QCOMPARE(first.status, 201);
    QCOMPARE(again.status, 201);
    // The bodies are compared byte for byte, including the new workspace's id, so a second
    // workspace with the same name would not pass for a replay. The replay repeats the 201 as
    // well; only the header tells the two apart.
    QCOMPARE(again.body, first.body);
    QCOMPARE(again.header("Idempotent-Replayed"), QByteArray("true"));
    // Two posts, but two workspaces in all: the one the account started with and one Studio.
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/workspaces"), {}, ada.token)
                 .json.value(QStringLiteral("items"))
                 .toArray()
                 .size(),
        2);

    // A new key is a new workspace; the same key of another account is that account's own.
    const auto other
        = fixture.call("POST", QStringLiteral("/v1/workspaces"), body, ada.token, key(QStringLiteral("second-key")));
    QVERIFY(other.json.value(QStringLiteral("id")) != first.json.value(QStringLiteral("id")));
    // If keys were shared between accounts, bob would be given ada's stored reply, with the id of
    // her workspace.
    const auto bobs
        = fixture.call("POST", QStringLiteral("/v1/workspaces"), body, bob.token, key(QStringLiteral("first-key")));
    QCOMPARE(bobs.status, 201);
    QVERIFY(bobs.json.value(QStringLiteral("id")) != first.json.value(QStringLiteral("id")));
}

// A key stands for one request: sent again with another body it is refused, neither replaying the
// first reply nor creating anything.
void TestDevServer::idempotencyKeyReusedForAnotherBody()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto first = fixture.call(
        "POST", QStringLiteral("/v1/workspaces"), { { "name", "One" } }, ada.token, key(QStringLiteral("k1")));
    const auto other = fixture.call(
        "POST", QStringLiteral("/v1/workspaces"), { { "name", "Two" } }, ada.token, key(QStringLiteral("k1")));
    QCOMPARE(first.status, 201);
    QCOMPARE(other.status, 422);
    QCOMPARE(other.errorCode(), QStringLiteral("IDEMPOTENCY_KEY_REUSED"));
    // A space makes the key itself invalid. It has its own code, so a client can tell a malformed
    // key from a reused one.
    const auto bad = fixture.call(
        "POST", QStringLiteral("/v1/workspaces"), { { "name", "Three" } }, ada.token, key(QStringLiteral("has space")));
    QCOMPARE(bad.errorCode(), QStringLiteral("INVALID_IDEMPOTENCY_KEY"));
    // The account's first workspace and "One"; neither "Two" nor "Three" was created.
    QCOMPARE(
        fixture.call("GET", QStringLiteral("/v1/workspaces"), {}, ada.token).json.value("items").toArray().size(), 2);
}

// The entry under test has version 3. The version must be equal, so 4 is refused just as 2 is.
// Without the header there is no condition, and a value that is no version is a bad request (400),
// not a mismatch (412).
void TestDevServer::ifMatch_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("no If-Match") << QByteArray() << 200 << "";
    QTest::newRow("the current version") << QByteArray("\"3\"") << 200 << "";
    QTest::newRow("weak form of the current version") << QByteArray("W/\"3\"") << 200 << "";
    QTest::newRow("any version") << QByteArray("*") << 200 << "";
    QTest::newRow("an older version") << QByteArray("\"2\"") << 412 << "VERSION_MISMATCH";
    QTest::newRow("a newer version") << QByteArray("\"4\"") << 412 << "VERSION_MISMATCH";
    QTest::newRow("not a version") << QByteArray("\"three\"") << 400 << "INVALID_IF_MATCH";
}

void TestDevServer::ifMatch()
{
    // Endpoint groups check If-Match through DevServer::checkIfMatch; a route registered here
    // exercises it against an entry's version.
    QFETCH(QByteArray, header);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const QJsonObject entry
        = fixture.server().addEntry({ { "workspace_id", ada.workspaceId }, { "user_id", ada.userId },
            { "start_at", "2025-03-03T08:00:00Z" }, { "stop_at", "2025-03-03T09:00:00Z" }, { "version", 3 } });
    // The {id} part of the path reaches the handler through request.params, which is how it finds
    // the entry whose version is compared.
    fixture.server().route("PATCH", QStringLiteral("/v1/probe/{id}"), { DevServer::Access::User, true },
        [](DevServer &server, DevRequest &request) {
            const QJsonObject current = server.entry(request.params.value(QStringLiteral("id")));
            // checkIfMatch returns a ready reply when the condition fails and nothing when the
            // request may go on. A handler has to return that refusal before it changes anything.
            if (const auto refusal = server.checkIfMatch(request, current.value("version").toInteger()))
                return *refusal;
            return DevReply { 200, QByteArrayLiteral("{\"ok\":true}"), "application/json", {} };
        });
    // For the row without a value no header is added at all, which is not the same as sending an
    // empty If-Match.
    HeaderList headers;
    if (!header.isEmpty())
        headers.append({ "If-Match", header });
    const auto reply
        = fixture.call("PATCH", QStringLiteral("/v1/probe/") + entry.value("id").toString(), {}, ada.token, headers);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    // A mismatch also names the version the server holds, here 3, so the client learns what it has
    // to catch up with.
    if (status == 412)
        QCOMPARE(reply.json.value("current_version"), QJsonValue(3));
}

// Signs in to the demo account over HTTP and follows its one workspace to the snapshot, so the
// seeded data is checked as a client receives it.
void TestDevServer::demoSeed()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.demo = true;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    // The password is read from the running server, so the test does not depend on a fixed one.
    const auto login = fixture.call("POST", QStringLiteral("/v1/auth/login"),
        { { "email", DevServer::demoEmail() }, { "password", fixture.server().demoPassword() } });
    QCOMPARE(login.status, 200);
    const QString token = login.json.value("session_token").toString();
    const QJsonArray workspaces
        = fixture.call("GET", QStringLiteral("/v1/workspaces"), {}, token).json.value("items").toArray();
    QCOMPARE(workspaces.size(), 1);
    const auto snapshot = fixture.call("GET",
        QStringLiteral("/v1/sync/snapshot?workspace_id=") + workspaces.first().toObject().value("id").toString(), {},
        token);
    QCOMPARE(snapshot.status, 200);
    const QJsonArray entries = snapshot.json.value("time_entries").toArray();
    QVERIFY(entries.size() >= 20);
    // Read after the snapshot arrived, so that entries seeded a moment ago still lie before it.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QJsonValue &value : entries) {
        const QDateTime start = QDateTime::fromString(value.toObject().value("start_at").toString(), Qt::ISODate);
        QVERIFY(start < now && start > now.addDays(-23)); // a few weeks relative to today
    }
    const QJsonArray projects = snapshot.json.value("catalog").toObject().value("projects").toArray();
    QVERIFY(projects.size() >= 3);
    // One project with a text rate is enough, so a project without a rate is allowed; the
    // currency, in contrast, is required of each project.
    bool textRate = false;
    for (const QJsonValue &project : projects) {
        textRate = textRate || project.toObject().value("hourly_rate").isString();
        QVERIFY(!project.toObject().value("currency").toString().isEmpty());
    }
    QVERIFY(textRate);
    QVERIFY(!snapshot.json.value("catalog").toObject().value("clients").toArray().isEmpty());
    QVERIFY(!snapshot.json.value("catalog").toObject().value("tags").toArray().isEmpty());
}

// Asks for 640 entries and counts them straight in the store, without going through HTTP.
void TestDevServer::fixtureSeed()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.fixtureEntries = 640;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    const QString developer = fixture.server().developmentUserId();
    // Found by name, as the development user may belong to other workspaces too. It stays empty if
    // none matches, which the check below reports before the count is read.
    QString benchmark;
    for (const QJsonValue &value : fixture.server().store().workspacesOf(developer)) {
        if (value.toObject().value("name").toString() == QLatin1String("Benchmark workspace"))
            benchmark = value.toObject().value("id").toString();
    }
    QVERIFY(!benchmark.isEmpty());
    QCOMPARE(fixture.server().store().entryCount(benchmark), 640);
}

// Runs two servers one after the other on the same database file. What the first wrote, an account
// and the demo data, must be there for the second.
void TestDevServer::persistentDatabase()
{
    // Declared before both fixtures, so it is destroyed after them: the folder is removed only
    // once no server uses the file in it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DevServer::Options options = DevServerFixture::fastOptions();
    options.databasePath = folder.filePath(QStringLiteral("devserver.sqlite"));
    options.demo = true;
    // Lives outside the block below because the count from the first server is compared with the
    // second's after the first is gone.
    int entries = 0;
    {
        // The block ends the first fixture before the second opens the same file.
        DevServerFixture fixture(options);
        QVERIFY(fixture.isListening());
        fixture.server().createUser(QStringLiteral("kept@tallyway.example"), QStringLiteral("a long enough password"));
        entries = fixture.server()
                      .entries(fixture.server()
                                   .store()
                                   .workspacesOf(fixture.server().developmentUserId())
                                   .first()
                                   .toObject()
                                   .value("id")
                                   .toString())
                      .size();
    }
    DevServerFixture reopened(options);
    QVERIFY(reopened.isListening());
    // A login with the password given to the first server shows that the account was kept together
    // with what is needed to check its password.
    const auto login = reopened.call("POST", QStringLiteral("/v1/auth/login"),
        { { "email", "kept@tallyway.example" }, { "password", "a long enough password" } });
    QCOMPARE(login.status, 200);
    // The demo data is seeded once, not again on every start.
    const QJsonArray workspaces = reopened.server().store().workspacesOf(reopened.server().developmentUserId());
    // Seeding again would show up either as a second workspace here or as more entries in the
    // count below.
    QCOMPARE(workspaces.size(), 1);
    QCOMPARE(reopened.server().entries(workspaces.first().toObject().value("id").toString()).size(), entries);
}

void TestDevServer::serversOfOneProcessNeverShareAPort()
{
    // A client keeps a store per server address. The system hands out a just-freed port again soon
    // enough that, among this many servers started one after another, a repeat is all but certain
    // unless the server itself avoids it.
    QSet<int> seen;
    // Each server is destroyed at the end of its round, so its port is free again when the next
    // one starts. That is the case at issue: servers alive at the same time could not share a port
    // anyway.
    for (int i = 0; i < 600; ++i) {
        DevServer server(DevServerFixture::fastOptions());
        QVERIFY(server.isReady() && server.listen());
        const int port = server.url().port();
        // QVERIFY2 puts the repeated port into the failure message. The set keeps the ports of all
        // earlier rounds, so a repeat is found however far apart the two servers were.
        QVERIFY2(!seen.contains(port), qPrintable(QStringLiteral("port %1 handed out twice").arg(port)));
        seen.insert(port);
    }
}

// Runs the tests under a QCoreApplication: the network needs an event loop, but nothing here needs
// a display. The moc include after it is required because a class with Q_OBJECT is defined in a
// source file.
QTEST_GUILESS_MAIN(TestDevServer)
#include "tst_devserver.moc"
