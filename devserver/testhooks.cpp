// The /_test/ hooks: the in-process helpers of DevServer over HTTP, so a test that runs the server
// as a child process can read the request log, inject faults, approve a browser sign-in and set up
// accounts and data. They exist only with the test-hooks option, are never logged and never
// faulted themselves.
#include "devhelpers.h"
#include "routes.h"
#include "store.h"

#include <QJsonDocument>

namespace {

using Access = DevServer::Access;

// The values a fault's "kind" may take. addFault refuses a name that has no entry here, and its
// refusal message spells the list out by hand, so a new kind has to be added in both places.
const QHash<QString, DevFault::Kind> faultKinds { { QStringLiteral("respond"), DevFault::Kind::Respond },
    { QStringLiteral("pass"), DevFault::Kind::PassThrough }, { QStringLiteral("hang"), DevFault::Kind::Hang },
    { QStringLiteral("partial"), DevFault::Kind::PartialThenStall },
    { QStringLiteral("oversized"), DevFault::Kind::Oversized },
    { QStringLiteral("redirect"), DevFault::Kind::Redirect }, { QStringLiteral("drip"), DevFault::Kind::Drip } };
// The values a fault's "body" may take, looked up the same way and also repeated by hand in
// addFault's message.
const QHash<QString, DevFault::Body> faultBodies { { QStringLiteral("json"), DevFault::Body::Json },
    { QStringLiteral("html"), DevFault::Body::Html }, { QStringLiteral("empty"), DevFault::Body::Empty },
    { QStringLiteral("raw"), DevFault::Body::Raw } };

// The 400 answer for hook input that cannot be used, so a test sees one error code whatever the
// mistake and reads the detail in the message.
DevReply invalid(const QString &message)
{
    return Dev::error(400, QStringLiteral("INVALID_REQUEST"), message);
}

// Turns the server's log into JSON without changing it, so a test may read it repeatedly; only
// clearLog and reset empty it from here.
DevReply readLog(DevServer &server, DevRequest &)
{
    QJsonArray requests;
    for (const LoggedRequest &logged : server.requestLog()) {
        QJsonArray headers;
        // Headers go out as [name, value] pairs rather than as an object, which would fold a
        // header sent twice into one key. Latin-1 maps each byte to one character, so no header
        // byte is lost.
        for (const auto &header : logged.headers)
            headers.append(QJsonArray { QString::fromLatin1(header.first), QString::fromLatin1(header.second) });
        // The body is decoded as UTF-8, so bytes that are not valid UTF-8 come back as replacement
        // characters.
        requests.append(QJsonObject { { QStringLiteral("method"), QString::fromLatin1(logged.method) },
            { QStringLiteral("target"), logged.target }, { QStringLiteral("headers"), headers },
            { QStringLiteral("body"), QString::fromUtf8(logged.body) } });
    }
    return Dev::json(200, { { QStringLiteral("requests"), requests } });
}

DevReply clearLog(DevServer &server, DevRequest &)
{
    // Counted before clearing; afterwards the answer would be 0.
    const qsizetype count = server.requestLog().size();
    server.clearRequestLog();
    return Dev::json(200, { { QStringLiteral("cleared"), count } });
}

// Builds the fault field by field and hands it over only after the last check, so a refused
// request adds nothing. Missing or wrongly typed fields take defaults: {"path": "/v1/x"} alone
// becomes a "respond" fault with status 500, a JSON body, times 1 and no delay.
DevReply addFault(DevServer &server, DevRequest &request)
{
    const QJsonObject &body = request.json;
    DevFault fault;
    fault.path = body.value(QStringLiteral("path")).toString();
    if (!fault.path.startsWith(QLatin1Char('/')))
        return invalid(QStringLiteral("path must start with /"));
    // Upper-cased so that "post" and "POST" give the same fault; a missing method stays empty.
    fault.method = body.value(QStringLiteral("method")).toString().toUpper().toLatin1();
    fault.times = body.value(QStringLiteral("times")).toInt(1);
    const QString kind = body.value(QStringLiteral("kind")).toString(QStringLiteral("respond"));
    if (!faultKinds.contains(kind))
        return invalid(QStringLiteral("kind must be respond, pass, hang, partial, oversized, redirect or drip"));
    fault.kind = faultKinds.value(kind);
    fault.status = body.value(QStringLiteral("status")).toInt(500);
    const QString bodyKind = body.value(QStringLiteral("body")).toString(QStringLiteral("json"));
    if (!faultBodies.contains(bodyKind))
        return invalid(QStringLiteral("body must be json, html, empty or raw"));
    fault.body = faultBodies.value(bodyKind);
    fault.content = body.value(QStringLiteral("content")).toString().toUtf8();
    // Read as 64 bits so that the range check sees the number sent. toInt would turn 5000000000
    // into its default of 0, which passes the check.
    fault.size = body.value(QStringLiteral("size")).toInteger(0);
    fault.delayMs = body.value(QStringLiteral("delay_ms")).toInt(0);
    fault.intervalMs = body.value(QStringLiteral("interval_ms")).toInt(1000);
    fault.location = body.value(QStringLiteral("location")).toString().toUtf8();
    fault.setCookie = body.value(QStringLiteral("set_cookie")).toString().toUtf8();
    fault.apply = body.value(QStringLiteral("apply")).toBool(false);
    fault.undeclaredLength = body.value(QStringLiteral("undeclared_length")).toBool(false);
    // Accepted are status 100 to 599, size 0 to 268435456 bytes (256 MiB), a delay of 0 or more
    // and an interval of at least 1 ms.
    if (fault.status < 100 || fault.status > 599 || fault.size < 0 || fault.size > 256 * 1024 * 1024
        || fault.delayMs < 0 || fault.intervalMs < 1)
        return invalid(QStringLiteral("status, size, delay_ms or interval_ms out of range"));
    server.addFault(fault);
    return Dev::json(201, { { QStringLiteral("added"), true } });
}

DevReply clearFaults(DevServer &server, DevRequest &)
{
    server.clearFaults();
    return Dev::json(200, { { QStringLiteral("cleared"), true } });
}

// Removes faults and log entries only. Accounts, workspaces, entries and changed settings stay, so
// a test that altered those must put them back itself.
DevReply reset(DevServer &server, DevRequest &)
{
    server.clearFaults();
    server.clearRequestLog();
    return Dev::json(200, { { QStringLiteral("reset"), true } });
}

// Chooses the user in three steps: the given user_id, else the user with the given email, else the
// development user. An email that yields no id therefore also ends at the development user, and
// the answer names the user_id taken so a test can tell.
DevReply approveSignin(DevServer &server, DevRequest &request)
{
    QString userId = request.json.value(QStringLiteral("user_id")).toString();
    if (userId.isEmpty())
        userId = server.store().userByEmail(request.json.value(QStringLiteral("email")).toString()).id;
    if (userId.isEmpty())
        userId = server.developmentUserId();
    if (!server.approveSignin(request.json.value(QStringLiteral("request_id")).toString(), userId))
        return Dev::error(
            404, QStringLiteral("SIGNIN_REQUEST_NOT_FOUND"), QStringLiteral("No pending sign-in request of that id."));
    return Dev::json(200, { { QStringLiteral("approved"), true }, { QStringLiteral("user_id"), userId } });
}

// A partial update: reads the current settings into a local copy, changes the keys that were sent
// and writes the whole back. {"central_mode": true} leaves the other settings as they were.
DevReply settings(DevServer &server, DevRequest &request)
{
    AuthSettings settings = server.authSettings();
    const QJsonObject &body = request.json;
    const auto flag = [&body](const char *key, bool &target) {
        // The type is tested first because toBool would read an absent key as false and switch the
        // setting off.
        if (body.value(QLatin1String(key)).isBool())
            target = body.value(QLatin1String(key)).toBool();
    };
    flag("central_mode", settings.centralMode);
    flag("registration_open", settings.registrationOpen);
    flag("norvel_accounts_enabled", settings.norvelAccountsEnabled);
    flag("norvel_signin_available", settings.norvelSigninAvailable);
    flag("norvel_native_available", settings.norvelNativeAvailable);
    flag("norvel_global_logout", settings.norvelGlobalLogout);
    flag("verification_mail", settings.verificationMail);
    if (body.value(QStringLiteral("password_minimum")).isDouble())
        settings.passwordMinimum = body.value(QStringLiteral("password_minimum")).toInt();
    server.setAuthSettings(settings);
    return Dev::json(200, { { QStringLiteral("updated"), true } });
}

// Only the time zone and "session" have defaults here; email, password and display name are passed
// on as empty strings when missing.
DevReply createUser(DevServer &server, DevRequest &request)
{
    const QJsonObject &body = request.json;
    const DevServer::Account account = server.createUser(body.value(QStringLiteral("email")).toString(),
        body.value(QStringLiteral("password")).toString(), body.value(QStringLiteral("display_name")).toString(),
        body.value(QStringLiteral("timezone")).toString(QStringLiteral("Asia/Jerusalem")),
        body.value(QStringLiteral("session")).toBool(true));
    // An account with an empty userId is how createUser reports failure, so this must be tested
    // before the other fields are used.
    if (account.userId.isEmpty())
        return Dev::error(
            409, QStringLiteral("USER_NOT_CREATED"), QStringLiteral("The user could not be created (email taken?)."));
    return Dev::json(201,
        { { QStringLiteral("user_id"), account.userId }, { QStringLiteral("email"), account.email },
            { QStringLiteral("session_id"), account.sessionId }, { QStringLiteral("token"), account.token } });
}

// Each field but user_id has a default, so a test can send just the user and gets a workspace with
// that user in the role "owner". An empty id means the workspace was not made.
DevReply createWorkspace(DevServer &server, DevRequest &request)
{
    const QJsonObject &body = request.json;
    const QString id = server.createWorkspace(body.value(QStringLiteral("name")).toString(QStringLiteral("Workspace")),
        body.value(QStringLiteral("user_id")).toString(),
        body.value(QStringLiteral("role")).toString(QStringLiteral("owner")),
        body.value(QStringLiteral("timezone")).toString(QStringLiteral("Asia/Jerusalem")),
        body.value(QStringLiteral("currency")).toString(QStringLiteral("ILS")));
    if (id.isEmpty())
        return Dev::storeFailure();
    return Dev::json(201, { { QStringLiteral("id"), id } });
}

DevReply addMember(DevServer &server, DevRequest &request)
{
    const QJsonObject &body = request.json;
    if (!server.addMember(body.value(QStringLiteral("workspace_id")).toString(),
            body.value(QStringLiteral("user_id")).toString(),
            body.value(QStringLiteral("role")).toString(QStringLiteral("member"))))
        return invalid(QStringLiteral("unknown workspace or user"));
    return Dev::json(201, { { QStringLiteral("added"), true } });
}

// Shared ending of the three add hooks below. Their DevServer helpers return an empty object when
// they refuse the input, which becomes a 400; anything else is sent back whole with 201.
DevReply created(const QJsonObject &object)
{
    if (object.isEmpty())
        return invalid(QStringLiteral("missing workspace_id, user_id or name"));
    return Dev::json(201, object);
}

DevReply addEntry(DevServer &server, DevRequest &request)
{
    return created(server.addEntry(request.json));
}

DevReply addPeriod(DevServer &server, DevRequest &request)
{
    return created(server.addPeriod(request.json));
}

DevReply addCatalogItem(DevServer &server, DevRequest &request)
{
    // The kind of item comes from the path, not the body: whatever stands in place of {resource}
    // in the route is passed on as text.
    return created(server.addCatalogItem(request.params.value(QStringLiteral("resource")), request.json));
}

DevReply listEntries(DevServer &server, DevRequest &request)
{
    return Dev::json(200,
        { { QStringLiteral("items"), server.entries(request.query.queryItemValue(QStringLiteral("workspace_id"))) } });
}

DevReply oneEntry(DevServer &server, DevRequest &request)
{
    // The store's answer for an unknown id is an empty object, hence the 404.
    const QJsonObject entry = server.entry(request.params.value(QStringLiteral("id")));
    return entry.isEmpty() ? Dev::notFound() : Dev::json(200, entry);
}

DevReply timer(DevServer &server, DevRequest &request)
{
    const QJsonObject running = server.runningTimer(request.query.queryItemValue(QStringLiteral("user_id")));
    // With no running timer the key is still sent, as null, so a test can tell "no timer" from a
    // malformed answer.
    return Dev::json(
        200, { { QStringLiteral("timer"), running.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(running) } });
}

} // namespace

// Binds each hook to its method and path. The paths for log, fault and entries carry two methods
// each, so the method alone decides between reading, adding and clearing.
void registerTestHooks(DevServer &server)
{
    // Public, so a test can call the hooks before it has made any account or session.
    const DevServer::RouteOptions hook { Access::Public };
    server.route("GET", QStringLiteral("/_test/log"), hook, readLog);
    server.route("DELETE", QStringLiteral("/_test/log"), hook, clearLog);
    server.route("POST", QStringLiteral("/_test/fault"), hook, addFault);
    server.route("DELETE", QStringLiteral("/_test/fault"), hook, clearFaults);
    server.route("POST", QStringLiteral("/_test/reset"), hook, reset);
    server.route("POST", QStringLiteral("/_test/approve-signin"), hook, approveSignin);
    server.route("POST", QStringLiteral("/_test/settings"), hook, settings);
    server.route("POST", QStringLiteral("/_test/users"), hook, createUser);
    server.route("POST", QStringLiteral("/_test/workspaces"), hook, createWorkspace);
    server.route("POST", QStringLiteral("/_test/members"), hook, addMember);
    server.route("POST", QStringLiteral("/_test/entries"), hook, addEntry);
    server.route("GET", QStringLiteral("/_test/entries"), hook, listEntries);
    server.route("GET", QStringLiteral("/_test/entries/{id}"), hook, oneEntry);
    server.route("POST", QStringLiteral("/_test/periods"), hook, addPeriod);
    server.route("POST", QStringLiteral("/_test/catalog/{resource}"), hook, addCatalogItem);
    server.route("GET", QStringLiteral("/_test/timer"), hook, timer);
}
