// The connection road: sign-in options, identity, the workspace list (and creating the first
// workspace), the workspace snapshot and the running timer.
#include "devhelpers.h"
#include "membership.h"
#include "routes.h"
#include "store.h"

namespace {

using Access = DevServer::Access;

DevReply authInfo(DevServer &server, DevRequest &)
{
    // password_signin is simply the reverse of centralMode, so a client never sees both as true.
    const AuthSettings settings = server.authSettings();
    return Dev::json(200,
        { { QStringLiteral("registration"), settings.registrationOpen },
            { QStringLiteral("password_minimum_characters"), settings.passwordMinimum },
            { QStringLiteral("password_signin"), !settings.centralMode },
            { QStringLiteral("norvel_accounts_enabled"), settings.norvelAccountsEnabled },
            { QStringLiteral("norvel_central_mode"), settings.centralMode },
            { QStringLiteral("norvel_signin_available"), settings.norvelSigninAvailable },
            { QStringLiteral("norvel_native_available"), settings.norvelNativeAvailable },
            { QStringLiteral("norvel_global_logout_enabled"), settings.norvelGlobalLogout },
            { QStringLiteral("open_mode"), server.options().open } });
}

DevReply me(DevServer &server, DevRequest &request)
{
    // The user id comes with the request and may name an account the store no longer has, which is
    // answered as a dead session and not as a 404.
    const Store::User user = server.store().user(request.userId);
    if (!user.valid())
        return Dev::error(401, QStringLiteral("SESSION_INVALID"), QStringLiteral("The account no longer exists."));
    return Dev::json(200, user.identity());
}

DevReply listWorkspaces(DevServer &server, DevRequest &request)
{
    return Dev::json(200, { { QStringLiteral("items"), server.store().workspacesOf(request.userId) } });
}

DevReply createWorkspace(DevServer &server, DevRequest &request)
{
    const QJsonObject &body = request.json;
    const QString name = body.value(QStringLiteral("name")).toString();
    // The defaults for time zone and currency apply when the field is missing or not text, so a
    // timezone of 5 becomes Asia/Jerusalem. An empty string is text, so it is kept and goes to the
    // check below.
    const QString timezone = body.value(QStringLiteral("timezone")).toString(QStringLiteral("Asia/Jerusalem"));
    const QString currency = body.value(QStringLiteral("default_currency")).toString(QStringLiteral("ILS"));
    // toString() turns a missing or non-text name into an empty string; isString() refuses those
    // cases directly instead of leaning on validName().
    if (!body.value(QStringLiteral("name")).isString() || !Dev::validName(name))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("The workspace name must have 1 to 200 characters and no control characters."));
    if (!Dev::validTimezone(timezone))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("Unknown time zone."));
    if (!Dev::validCurrency(currency))
        return Dev::error(
            422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("The currency must be a three-letter code."));
    const QString id
        = server.createWorkspace(name.trimmed(), request.userId, QStringLiteral("owner"), timezone, currency);
    if (id.isEmpty())
        return Dev::storeFailure();
    // Read back so that the reply shows the workspace as the store returns it. The role depends on
    // who asks, so it is added here, matching the one passed to createWorkspace().
    QJsonObject workspace = server.store().workspace(id);
    workspace.insert(QStringLiteral("role"), QStringLiteral("owner"));
    return Dev::json(201, workspace);
}

DevReply snapshot(DevServer &server, DevRequest &request)
{
    // A missing parameter gives an empty string, which resolve() answers with 400.
    const QString workspaceId = request.query.queryItemValue(QStringLiteral("workspace_id"), QUrl::FullyDecoded);
    QString role;
    // This has to come before the reads below: they go by workspace id, and role is filled only
    // when resolve() returns nullopt.
    if (const auto refusal = Membership::resolve(server, workspaceId, request.userId, &role))
        return *refusal;
    Store &store = server.store();
    // Owners and admins receive every member's time; the client keeps only its user's own.
    const QString only = Membership::seesEveryone(role) ? QString() : request.userId;
    QJsonObject workspace = store.workspace(workspaceId);
    workspace.insert(QStringLiteral("role"), role);
    const QJsonObject catalog { { QStringLiteral("projects"), store.catalog(workspaceId, QStringLiteral("projects")) },
        { QStringLiteral("clients"), store.catalog(workspaceId, QStringLiteral("clients")) },
        { QStringLiteral("tags"), store.catalog(workspaceId, QStringLiteral("tags")) } };
    // Entries and periods share the same user filter, and the permissions come from the same role,
    // so the parts of one snapshot agree on who is asking.
    return Dev::json(200,
        { { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("workspace"), workspace },
            { QStringLiteral("time_entries"), store.entries(workspaceId, only) },
            { QStringLiteral("timesheet_periods"), store.periods(workspaceId, only) },
            { QStringLiteral("catalog"), catalog }, { QStringLiteral("permissions"), Membership::permissions(role) } });
}

DevReply timer(DevServer &server, DevRequest &request)
{
    // The lookup goes by user alone, with no workspace. An empty object means nothing is running
    // and is sent as null, so the timer field is present either way.
    const QJsonObject running = server.store().runningEntry(request.userId);
    return Dev::json(
        200, { { QStringLiteral("timer"), running.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(running) } });
}

} // namespace

// The handlers registered for Access::User read request.userId; authInfo() does not, so it can be
// Public. The two /v1/workspaces routes share a path and are told apart by method.
void registerReadRoutes(DevServer &server)
{
    server.route("GET", QStringLiteral("/v1/auth/info"), { Access::Public }, authInfo);
    server.route("GET", QStringLiteral("/v1/me"), { Access::User }, me);
    server.route("GET", QStringLiteral("/v1/workspaces"), { Access::User }, listWorkspaces);
    server.route("POST", QStringLiteral("/v1/workspaces"), { Access::User, true }, createWorkspace);
    server.route("GET", QStringLiteral("/v1/sync/snapshot"), { Access::User }, snapshot);
    server.route("GET", QStringLiteral("/v1/me/timer"), { Access::User }, timer);
}
