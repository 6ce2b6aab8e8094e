// The stand-in server's test machinery: fault injection (statuses with JSON, HTML or empty bodies,
// delays, hangs, stalled bodies, oversized and raw bodies, redirects, Set-Cookie), the request log,
// the /_test/ hooks over HTTP, and the tallyway-devserver program run as a child process.
#include "devserverfixture.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QProcess>
#include <QtTest>

namespace {

// The default path is the sign-in options endpoint, which these tests call without a token, so a
// fault on it can be checked without creating an account. Fields other than path and kind keep
// DevFault's own defaults until a test sets them.
DevFault fault(DevFault::Kind kind, const QString &path = QStringLiteral("/v1/auth/info"))
{
    DevFault made;
    made.path = path;
    made.kind = kind;
    return made;
}

} // namespace

// Each test builds its own DevServerFixture, so faults, accounts and logged requests cannot carry
// over from one test or data row to the next. The exception is the child program test, which talks
// to a separate process and reads its address from the output.
class TestDevServerFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void faultKinds_data();
    void faultKinds();
    void faultCounts_data();
    void faultCounts();
    void faultMatching_data();
    void faultMatching();
    void clearingFaultsEndsHungConnections();
    void dripKeepsTheTransferAlive();
    void requestLog();
    void hooksOverHttp();
    void hooksAbsentWithoutOption();
    void programAsChild();
};

// Each row pairs one fault with what the client must see. Columns that do not apply hold a neutral
// value that faultKinds() either skips or that matches everything, so a new row must fill all nine
// in this order.
void TestDevServerFaults::faultKinds_data()
{
    QTest::addColumn<DevFault>("fault");
    // The client's transfer time-out. Rows that must complete get 5000 ms, so a slow machine does
    // not fail them; the two that must time out get 400 ms to keep the test short.
    QTest::addColumn<int>("timeoutMs");
    // 0 means that no HTTP status arrived at all, as in the hang row.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QByteArray>("contentType"); // prefix; empty: not checked
    QTest::addColumn<qint64>("bodySize"); // -1: not checked
    // An empty prefix matches any body, so this column needs no "not checked" marker.
    QTest::addColumn<QByteArray>("bodyStart");
    QTest::addColumn<QByteArray>("headerName");
    // With a header name given, an empty value means that the header must be missing or empty; the
    // injection row relies on this.
    QTest::addColumn<QByteArray>("headerValue");

    DevFault html = fault(DevFault::Kind::Respond);
    html.status = 502;
    html.body = DevFault::Body::Html;
    QTest::newRow("502 with an HTML page") << html << 5000 << 502 << false << QByteArray("text/html") << qint64(-1)
                                           << QByteArray("<!DOCTYPE html>") << QByteArray() << QByteArray();
    // The body kind is left unset here, which shows that the default for an error status is the
    // JSON error object.
    DevFault json = fault(DevFault::Kind::Respond);
    json.status = 503;
    QTest::newRow("503 with a JSON error")
        << json << 5000 << 503 << false << QByteArray("application/json") << qint64(-1)
        << QByteArray("{\"error\":{\"code\":\"INJECTED_FAULT\"") << QByteArray() << QByteArray();
    // Given content replaces the generated error, and the row compares its exact length as well as
    // its text, so nothing may be added around it.
    DevFault given = fault(DevFault::Kind::Respond);
    given.status = 401;
    given.content = R"({"error":{"code":"UNAUTHENTICATED","message":"Sign in"}})";
    QTest::newRow("401 with a given JSON body")
        << given << 5000 << 401 << false << QByteArray("application/json") << qint64(given.content.size())
        << given.content << QByteArray() << QByteArray();
    DevFault empty = fault(DevFault::Kind::Respond);
    empty.status = 200;
    empty.body = DevFault::Body::Empty;
    QTest::newRow("200 with an empty body")
        << empty << 5000 << 200 << false << QByteArray() << qint64(0) << QByteArray() << QByteArray() << QByteArray();
    // Content is set on purpose although HTTP allows no body with a 204: the expected size of 0
    // proves that the server drops it.
    DevFault noContent = fault(DevFault::Kind::Respond);
    noContent.status = 204;
    noContent.body = DevFault::Body::Raw;
    noContent.content = "ignored";
    QTest::newRow("204 never carries a body") << noContent << 5000 << 204 << false << QByteArray() << qint64(0)
                                              << QByteArray() << QByteArray() << QByteArray();
    // No content is given, only a size, so the server has to produce the filler itself: 17 times
    // the letter x.
    DevFault raw = fault(DevFault::Kind::Respond);
    raw.status = 200;
    raw.body = DevFault::Body::Raw;
    raw.size = 17;
    QTest::newRow("raw body of 17 bytes") << raw << 5000 << 200 << false << QByteArray() << qint64(17)
                                          << QByteArray("xxxxxxxxxxxxxxxxx") << QByteArray() << QByteArray();
    // The size counts the whole document, not only the filler. The wrapper {"p":""} takes 8 bytes,
    // which leaves 99992 for the string inside it.
    DevFault oversized = fault(DevFault::Kind::Oversized);
    oversized.size = 100000;
    QTest::newRow("oversized JSON of exactly 100000 bytes")
        << oversized << 5000 << 200 << false << QByteArray("application/json") << qint64(100000)
        << QByteArray("{\"p\":\"xxx") << QByteArray() << QByteArray();
    // Five bytes cannot hold the 8-byte wrapper, so the answer becomes an empty object padded in
    // front: three spaces and {}. Leading spaces are legal in JSON, so it still parses.
    DevFault tiny = fault(DevFault::Kind::Oversized);
    tiny.size = 5;
    QTest::newRow("oversized JSON below eight bytes") << tiny << 5000 << 200 << false << QByteArray() << qint64(5)
                                                      << QByteArray("   {}") << QByteArray() << QByteArray();
    // Expecting the 302 itself proves that the client stops there; the address in Location is only
    // compared as text.
    DevFault redirect = fault(DevFault::Kind::Redirect);
    redirect.location = "http://127.0.0.1:9/elsewhere";
    QTest::newRow("redirect, not followed")
        << redirect << 5000 << 302 << false << QByteArray() << qint64(0) << QByteArray() << QByteArray("Location")
        << QByteArray("http://127.0.0.1:9/elsewhere");
    DevFault cookie = fault(DevFault::Kind::PassThrough);
    cookie.setCookie = "session=abc; Path=/";
    QTest::newRow("real reply with Set-Cookie")
        << cookie << 5000 << 200 << false << QByteArray("application/json") << qint64(-1) << QByteArray("{\"")
        << QByteArray("Set-Cookie") << QByteArray("session=abc; Path=/");
    // The location contains a line break followed by what looks like another header. Written out
    // unchanged, it would reach the client as X-Injected with the value yes; the empty expected
    // value demands that no such header arrives.
    DevFault injected = fault(DevFault::Kind::Redirect);
    injected.location = "http://127.0.0.1:9/\r\nX-Injected: yes";
    QTest::newRow("header values cannot start a header line")
        << injected << 5000 << 302 << false << QByteArray() << qint64(0) << QByteArray() << QByteArray("X-Injected")
        << QByteArray();
    // The 300 ms delay is well inside the 5000 ms time-out, so the real reply must still arrive.
    // The row does not measure how late it came.
    DevFault delayed = fault(DevFault::Kind::PassThrough);
    delayed.delayMs = 300;
    QTest::newRow("delayed real reply") << delayed << 5000 << 200 << false << QByteArray("application/json")
                                        << qint64(-1) << QByteArray("{\"") << QByteArray() << QByteArray();
    QTest::newRow("hang") << fault(DevFault::Kind::Hang) << 400 << 0 << true << QByteArray() << qint64(-1)
                          << QByteArray() << QByteArray() << QByteArray();
    // Status 200 together with a time-out is the point of this row: the headers arrive, then the
    // body stops, unlike the hang where nothing arrives.
    QTest::newRow("body stalls halfway") << fault(DevFault::Kind::PartialThenStall) << 400 << 200 << true
                                         << QByteArray() << qint64(-1) << QByteArray() << QByteArray() << QByteArray();
}

// Runs one row against a fresh server: it registers the fault, sends one request and compares the
// reply, then checks that the server still answers normally afterwards.
void TestDevServerFaults::faultKinds()
{
    QFETCH(DevFault, fault);
    QFETCH(int, timeoutMs);
    QFETCH(int, status);
    QFETCH(bool, timedOut);
    QFETCH(QByteArray, contentType);
    QFETCH(qint64, bodySize);
    QFETCH(QByteArray, bodyStart);
    QFETCH(QByteArray, headerName);
    QFETCH(QByteArray, headerValue);

    DevServerFixture fixture;
    fixture.server().addFault(fault);
    const auto reply = fixture.call("GET", QStringLiteral("/v1/auth/info"), {}, QString(), {}, timeoutMs);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.timedOut, timedOut);
    // Compared as a prefix, so a parameter after the media type, such as a charset, does not
    // matter.
    if (!contentType.isEmpty())
        QVERIFY(reply.header("Content-Type").startsWith(contentType));
    if (bodySize >= 0)
        QCOMPARE(qint64(reply.body.size()), bodySize);
    QVERIFY(reply.body.startsWith(bodyStart));
    if (!headerName.isEmpty())
        QCOMPARE(reply.header(headerName), headerValue);
    // Size and first bytes alone would also fit a truncated document, so both oversized rows must
    // parse as a JSON object too.
    if (fault.kind == DevFault::Kind::Oversized)
        QVERIFY(QJsonDocument::fromJson(reply.body).isObject());
    // The client must have been promised more bytes than it received; otherwise the reply would be
    // complete and the time-out would have another cause.
    if (fault.kind == DevFault::Kind::PartialThenStall) {
        const qint64 declared = reply.header("Content-Length").toLongLong();
        QVERIFY(declared > 0);
        QVERIFY(qint64(reply.body.size()) < declared);
    }

    // The fault was for one request: the next one is answered normally, on a new connection
    // when the old one is stuck.
    fixture.server().clearFaults();
    // The faults were cleared just before, so this checks recovery only. That a fault runs out by
    // itself after its count is checked in faultCounts().
    const auto next = fixture.call("GET", QStringLiteral("/v1/auth/info"));
    QCOMPARE(next.status, 200);
    QVERIFY(next.json.contains("registration"));
}

// The list holds the expected status of each request in order, so its length also sets how many
// requests faultCounts() sends.
void TestDevServerFaults::faultCounts_data()
{
    QTest::addColumn<int>("times");
    QTest::addColumn<QList<int>>("statuses");
    QTest::newRow("once") << 1 << QList<int> { 503, 200, 200 };
    QTest::newRow("twice") << 2 << QList<int> { 503, 503, 200 };
    // A count of 0 means no limit, not "never": all four requests get the fault, and only
    // clearFaults() ends it.
    QTest::newRow("until cleared") << 0 << QList<int> { 503, 503, 503, 503 };
}

void TestDevServerFaults::faultCounts()
{
    QFETCH(int, times);
    QFETCH(QList<int>, statuses);
    DevServerFixture fixture;
    DevFault made = fault(DevFault::Kind::Respond);
    made.status = 503;
    made.times = times;
    fixture.server().addFault(made);
    // Requests go out one after the other, since each one that matches uses up one count. With a
    // count of 2, the first two get 503 and the third gets the real 200.
    for (int expected : statuses)
        QCOMPARE(fixture.call("GET", QStringLiteral("/v1/auth/info")).status, expected);
    // Needed for the unlimited row, where the fault is still active here; in the other rows it has
    // already run out.
    fixture.server().clearFaults();
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/auth/info")).status, 200);
}

// The first two columns describe the fault, the next two the request actually sent, and the last
// says whether the fault must answer it. An empty fault method stands for any method.
void TestDevServerFaults::faultMatching_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("requestMethod");
    QTest::addColumn<QString>("requestPath");
    QTest::addColumn<bool>("hit");
    QTest::newRow("same path, any method") << "/v1/me" << QByteArray() << QByteArray("GET") << "/v1/me" << true;
    QTest::newRow("same path and method") << "/v1/me" << QByteArray("GET") << QByteArray("GET") << "/v1/me" << true;
    QTest::newRow("method compared without case")
        << "/v1/me" << QByteArray("get") << QByteArray("GET") << "/v1/me" << true;
    QTest::newRow("other method") << "/v1/workspaces" << QByteArray("POST") << QByteArray("GET") << "/v1/workspaces"
                                  << false;
    // Paths are compared whole, not as prefixes: a fault on /v1/me must leave /v1/me/timer alone.
    QTest::newRow("other path") << "/v1/me" << QByteArray() << QByteArray("GET") << "/v1/me/timer" << false;
    // The query counts only when the fault's own path has one. These three rows cover no query in
    // the fault, the same query, and a different one.
    QTest::newRow("path without query matches any query")
        << "/v1/sync/snapshot" << QByteArray() << QByteArray("GET") << "/v1/sync/snapshot?workspace_id=abc" << true;
    QTest::newRow("path with query matches that query")
        << "/v1/sync/snapshot?workspace_id=abc" << QByteArray() << QByteArray("GET")
        << "/v1/sync/snapshot?workspace_id=abc" << true;
    QTest::newRow("path with query, other query") << "/v1/sync/snapshot?workspace_id=abc" << QByteArray()
                                                  << QByteArray("GET") << "/v1/sync/snapshot?workspace_id=def" << false;
}

void TestDevServerFaults::faultMatching()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, requestMethod);
    QFETCH(QString, requestPath);
    QFETCH(bool, hit);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    DevFault made = fault(DevFault::Kind::Respond, path);
    made.method = method;
    // 418 serves as a marker the real endpoints are not expected to return. A row that must not
    // hit therefore accepts any other status, including an error for the made-up workspace id.
    made.status = 418;
    fixture.server().addFault(made);
    const auto reply = fixture.call(requestMethod, requestPath, {}, ada.token);
    QCOMPARE(reply.status == 418, hit);
}

void TestDevServerFaults::clearingFaultsEndsHungConnections()
{
    DevServerFixture fixture;
    fixture.server().addFault(fault(DevFault::Kind::Hang));
    // The timer fires only while the call below waits in an event loop, so it has to be started
    // first. The server as context object cancels the callback if the fixture is destroyed
    // earlier, as the lambda holds a reference to it.
    QTimer::singleShot(300, &fixture.server(), [&fixture]() { fixture.server().clearFaults(); });
    QElapsedTimer clock;
    clock.start();
    const auto reply = fixture.call("GET", QStringLiteral("/v1/auth/info"), {}, QString(), {}, 20000);
    // Closed by the server well before the transfer timeout. Qt may resend a GET whose connection
    // closed before any answer, and the resent one finds no fault any more.
    QVERIFY(!reply.timedOut);
    // The limit lies between the 300 ms clearing and the 20000 ms time-out, so a call that merely
    // ran into its time-out cannot pass.
    QVERIFY(clock.elapsed() < 15000);
    QVERIFY(reply.status == 0 || reply.status == 200);
}

// The body comes one byte per interval: a client whose transfer time-out is far shorter than the
// whole answer still gets all of it, because every byte restarts that time-out.
void TestDevServerFaults::dripKeepsTheTransferAlive()
{
    DevServerFixture fixture;
    // The undisturbed reply is fetched first as the reference. It must exceed 100 bytes because
    // 101 bytes at 10 ms apart already take 1000 ms, the client's time-out below; a shorter body
    // could finish in time and prove nothing.
    const auto plain = fixture.call("GET", QStringLiteral("/v1/auth/info"));
    QCOMPARE(plain.status, 200);
    QVERIFY(plain.body.size() > 100);

    DevFault drip = fault(DevFault::Kind::Drip);
    drip.intervalMs = 10;
    fixture.server().addFault(drip);
    QElapsedTimer clock;
    clock.start();
    const auto dripped = fixture.call("GET", QStringLiteral("/v1/auth/info"), {}, QString(), {}, 1000);
    QVERIFY(!dripped.timedOut);
    QCOMPARE(dripped.status, 200);
    QCOMPARE(dripped.body, plain.body);
    // There are only size - 1 pauses between the bytes: 101 bytes give 100 pauses of 10 ms, so at
    // least 1000 ms.
    QVERIFY(clock.elapsed() >= qint64(plain.body.size() - 1) * drip.intervalMs);
    // Strictly longer than the client's time-out, which shows that the time-out measures silence
    // and not the total duration.
    QVERIFY(clock.elapsed() > 1000);
}

void TestDevServerFaults::requestLog()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + ada.workspaceId, {}, ada.token);
    fixture.call("POST", QStringLiteral("/v1/workspaces"), { { "name", "Logged" } }, ada.token,
        { { "Idempotency-Key", "key-1" }, { "If-Match", "\"7\"" } });
    // The fixture's account creation leaves no entry, so only the two calls above are counted. The
    // list is a local copy, which keeps the reference to its second entry valid below.
    const QList<LoggedRequest> log = fixture.server().requestLog();
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).method, QByteArray("GET"));
    QCOMPARE(log.at(0).target, QStringLiteral("/v1/sync/snapshot?workspace_id=") + ada.workspaceId);
    QVERIFY(log.at(0).body.isEmpty());
    QVERIFY(!log.at(0).hasHeader("Idempotency-Key"));
    const LoggedRequest &post = log.at(1);
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.target, QStringLiteral("/v1/workspaces"));
    // Looked up in lower case although it was sent capitalised: header names in the log are found
    // regardless of case.
    QCOMPARE(post.header("idempotency-key"), QByteArray("key-1"));
    QCOMPARE(post.header("If-Match"), QByteArray("\"7\""));
    QCOMPARE(post.header("Authorization"), "Bearer " + ada.token.toLatin1());
    QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(post.json().value("name").toString(), QStringLiteral("Logged"));
    QCOMPARE(post.body, QByteArray(R"({"name":"Logged"})"));

    // A request answered by a fault is still logged; the log can be emptied.
    fixture.server().addFault(fault(DevFault::Kind::Respond, QStringLiteral("/v1/me")));
    fixture.call("GET", QStringLiteral("/v1/me"), {}, ada.token);
    QCOMPARE(fixture.server().requestLog().size(), 3);
    QCOMPARE(fixture.server().requestLog().last().target, QStringLiteral("/v1/me"));
    fixture.server().clearRequestLog();
    QVERIFY(fixture.server().requestLog().isEmpty());
}

// Walks through the hooks in an order that matters: later steps use the user, token and workspace
// from earlier ones, and the log check counts each /v1 request made before it.
void TestDevServerFaults::hooksOverHttp()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.testHooks = true;
    DevServerFixture fixture(options);

    auto reply = fixture.call("POST", QStringLiteral("/_test/users"),
        { { "email", "hook@tallyway.example" }, { "password", "a long enough password" } });
    QCOMPARE(reply.status, 201);
    const QString userId = reply.json.value("user_id").toString();
    const QString token = reply.json.value("token").toString();
    reply = fixture.call("POST", QStringLiteral("/_test/workspaces"), { { "name", "Hooked" }, { "user_id", userId } });
    QCOMPARE(reply.status, 201);
    const QString workspace = reply.json.value("id").toString();
    // The entry has a start but no end, so it is a running one, and the timer hook must report
    // this same entry for the user.
    reply = fixture.call("POST", QStringLiteral("/_test/entries"),
        { { "workspace_id", workspace }, { "user_id", userId }, { "start_at", "2025-03-04T09:00:00Z" } });
    QCOMPARE(reply.status, 201);
    QCOMPARE(fixture.call("GET", QStringLiteral("/_test/timer?user_id=") + userId)
                 .json.value("timer")
                 .toObject()
                 .value("id"),
        reply.json.value("id"));
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, token).status, 200);

    reply = fixture.call("POST", QStringLiteral("/_test/fault"),
        { { "path", "/v1/me" }, { "kind", "respond" }, { "status", 502 }, { "body", "html" }, { "times", 1 } });
    QCOMPARE(reply.status, 201);
    reply = fixture.call("GET", QStringLiteral("/v1/me"), {}, token);
    QCOMPARE(reply.status, 502);
    QVERIFY(reply.header("Content-Type").startsWith("text/html"));
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, token).status, 200);
    QCOMPARE(fixture.call("POST", QStringLiteral("/_test/fault"), { { "path", "me" } }).status, 400);
    QCOMPARE(
        fixture.call("POST", QStringLiteral("/_test/fault"), { { "path", "/v1/me" }, { "kind", "explode" } }).status,
        400);

    // The log holds the /v1 requests only, never the hooks.
    reply = fixture.call("GET", QStringLiteral("/_test/log"));
    const QJsonArray requests = reply.json.value("requests").toArray();
    // The three are the plain /v1/me call, the one answered with the injected 502 and the one
    // after it. Another /v1 request added above changes this number.
    QCOMPARE(requests.size(), 3);
    for (const QJsonValue &request : requests)
        QCOMPARE(request.toObject().value("target").toString(), QStringLiteral("/v1/me"));
    const QJsonObject first = requests.first().toObject();
    QCOMPARE(first.value("method").toString(), QStringLiteral("GET"));
    bool sawAuthorization = false;
    // Each logged header is an array with the name as its first element, and the name's case is
    // not relied on.
    for (const QJsonValue &header : first.value("headers").toArray())
        sawAuthorization = sawAuthorization
            || header.toArray().first().toString().compare("Authorization", Qt::CaseInsensitive) == 0;
    QVERIFY(sawAuthorization);
    // Resetting empties the log but keeps the accounts: the browser sign-in below still finds the
    // user created at the start.
    QCOMPARE(fixture.call("POST", QStringLiteral("/_test/reset")).status, 200);
    QCOMPARE(fixture.call("GET", QStringLiteral("/_test/log")).json.value("requests").toArray().size(), 0);

    // Sign-in options and a browser sign-in approved through the hooks.
    QCOMPARE(
        fixture
            .call("POST", QStringLiteral("/_test/settings"),
                { { "central_mode", true }, { "norvel_signin_available", true }, { "norvel_native_available", true } })
            .status,
        200);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/auth/info")).json.value("norvel_central_mode"), QJsonValue(true));
    // The exchange follows PKCE: the client sends only a hash of its secret at the start and
    // reveals the secret at the end. 43 characters is the shortest verifier the standard allows.
    const QString verifier(43, u'v');
    const QString challenge
        = QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const auto started
        = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/start"), { { "code_challenge", challenge } });
    QCOMPARE(started.status, 200);
    reply = fixture.call("POST", QStringLiteral("/_test/approve-signin"),
        { { "request_id", started.json.value("request_id") }, { "email", "hook@tallyway.example" } });
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json.value("user_id").toString(), userId);
    // The order is start, approve, exchange. The exchange ties the request to the client that
    // began it through the device code and the verifier matching the earlier challenge, and the
    // session must belong to the approved user.
    const auto exchanged = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"),
        { { "request_id", started.json.value("request_id") }, { "device_code", started.json.value("device_code") },
            { "code_verifier", verifier } });
    QCOMPARE(exchanged.status, 200);
    QCOMPARE(exchanged.json.value("session").toObject().value("user_id").toString(), userId);
}

// The last request proves that the server is running, so the 404s come from the missing hooks and
// not from a server that answers nothing.
void TestDevServerFaults::hooksAbsentWithoutOption()
{
    DevServerFixture fixture;
    for (const QString &path : { QStringLiteral("/_test/log"), QStringLiteral("/_test/timer") })
        QCOMPARE(fixture.call("GET", path).status, 404);
    QCOMPARE(fixture.call("POST", QStringLiteral("/_test/fault"), { { "path", "/v1/me" } }).status, 404);
    QCOMPARE(
        fixture.call("POST", QStringLiteral("/_test/users"), { { "email", "x@tallyway.example" }, { "password", "p" } })
            .status,
        404);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/auth/info")).status, 200);
}

void TestDevServerFaults::programAsChild()
{
    const QString program = QStringLiteral(TALLYWAY_BINARY_DIR "/devserver/tallyway-devserver");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
    // If a check fails, the test returns early and the destructor of QProcess kills the child, so
    // no server is left running.
    QProcess child;
    // Port 0 lets the system choose a free port, so parallel runs do not collide; the real port is
    // learned from the printed address. With --open, /v1/me answers without a token, as the
    // request below shows.
    child.start(program,
        { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--test-hooks"), QStringLiteral("--open"),
            QStringLiteral("--password-iterations"), QStringLiteral("1000") });
    QVERIFY(child.waitForStarted(10000));
    // A started process has not necessarily printed anything yet. Waiting for a complete line
    // avoids parsing half an address.
    QTRY_VERIFY_WITH_TIMEOUT(child.canReadLine(), 10000);
    const QUrl url(QString::fromUtf8(child.readLine()).trimmed());
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    QVERIFY(url.port() > 0);

    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    // Waits in a local event loop, with a 10 second timer so that a silent server cannot block the
    // test. In that case the status is 0 and the caller's comparison fails.
    const auto get = [&](const QString &path) {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(url.toString() + path)));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QPair<int, QJsonObject> result { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QJsonDocument::fromJson(reply->readAll()).object() };
        reply->deleteLater();
        return result;
    };
    const auto me = get(QStringLiteral("/v1/me"));
    QCOMPARE(me.first, 200);
    QCOMPARE(me.second.value("email").toString(), DevServer::demoEmail());
    QCOMPARE(get(QStringLiteral("/_test/log")).first, 200);

    child.terminate();
    QVERIFY(child.waitForFinished(10000));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestDevServerFaults)
#include "tst_devserver_faults.moc"
