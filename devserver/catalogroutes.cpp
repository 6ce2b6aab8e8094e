// The catalog of a workspace: projects, clients and tags are created, edited, archived and
// restored here, directly and never through the sync queue. Only members with "catalog:manage"
// (owners and admins) may change it; an edit, archive or restore honours If-Match. Every change
// shows in the next snapshot, which reads the same table.
#include "devhelpers.h"
#include "membership.h"
#include "routes.h"
#include "store.h"

#include <QRegularExpression>

namespace {

using Access = DevServer::Access;

// Each name serves both as the path segment and as the key handed to the store. "projects" is also
// compared in takeFields(), where it opens the additional fields.
const QStringList resources { QStringLiteral("projects"), QStringLiteral("clients"), QStringLiteral("tags") };

DevReply invalid(const QString &message)
{
    return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), message);
}

// The workspace must exist, the caller must belong to it and may manage its catalog.
std::optional<DevReply> manager(DevServer &server, const DevRequest &request)
{
    QString role;
    // Membership is settled before the role, so someone outside the workspace gets the refusal of
    // resolve() and not the 403 below. On success resolve() has filled in role.
    if (const auto refusal
        = Membership::resolve(server, request.params.value(QStringLiteral("ws")), request.userId, &role))
        return refusal;
    if (!Membership::allows(role, QStringLiteral("catalog:manage")))
        return Dev::error(
            403, QStringLiteral("CATALOG_FORBIDDEN"), QStringLiteral("You may not change this workspace's catalog."));
    return std::nullopt;
}

// Another active or archived item of the resource already carries the name (compared without case).
bool nameTaken(
    Store &store, const QString &workspaceId, const QString &resource, const QString &name, const QString &exceptId)
{
    // Only one resource is searched, so a client and a tag may share a name, while "Acme" and
    // "ACME" cannot both be projects. For a new item exceptId is empty and exempts nothing.
    for (const QJsonValue &value : store.catalog(workspaceId, resource)) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("id")).toString() != exceptId
            && item.value(QStringLiteral("name")).toString().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Copies the fields of a creation or a patch into the item after checking each one; a problem
// text when one is not acceptable. Only the fields a resource has are accepted.
QString takeFields(
    Store &store, const QString &workspaceId, const QString &resource, const QJsonObject &body, QJsonObject &item)
{
    static const QRegularExpression colour(QStringLiteral("\\A#[0-9A-Fa-f]{6}\\z"));
    // The rate travels as text so that no binary fraction ever creeps into money.
    static const QRegularExpression rate(QStringLiteral("\\A(0|[1-9][0-9]{0,9})(\\.[0-9]{1,2})?\\z"));
    const bool project = resource == QLatin1String("projects");
    // The fields are copied one by one, so item may already be partly changed when a problem is
    // returned. Callers must then drop it and not store it.
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString key = it.key();
        const QJsonValue value = it.value();
        if (key == QLatin1String("name")) {
            if (!value.isString() || !Dev::validName(value.toString()))
                return QStringLiteral("The name must have 1 to 200 characters and no control characters.");
            item.insert(key, value.toString().trimmed());
        } else if (project && key == QLatin1String("client_id")) {
            // null is accepted and detaches the project from its client.
            if (!value.isNull()) {
                const QJsonObject client = value.isString() && Dev::isUuid(value.toString())
                    ? store.catalogItem(QStringLiteral("clients"), value.toString())
                    : QJsonObject();
                // One comparison covers every bad case: a value that is no id or an unknown id
                // leaves an empty object, whose workspace is an empty text, and a client from
                // elsewhere has a different one.
                if (client.value(QStringLiteral("workspace_id")).toString() != workspaceId)
                    return QStringLiteral("client_id names no client of this workspace.");
            }
            item.insert(key, value);
        } else if (project && key == QLatin1String("color")) {
            if (!value.isString() || !colour.match(value.toString()).hasMatch())
                return QStringLiteral("color must be #RRGGBB.");
            item.insert(key, value);
        } else if (project && key == QLatin1String("billable_default")) {
            if (!value.isBool())
                return QStringLiteral("billable_default must be true or false.");
            item.insert(key, value);
        } else if (project && key == QLatin1String("hourly_rate")) {
            // null clears the rate. A JSON number such as 150.5 is refused even though its value
            // would fit, because only text keeps the digits as they were written.
            if (!value.isNull() && !(value.isString() && rate.match(value.toString()).hasMatch()))
                return QStringLiteral("hourly_rate must be null or text such as \"150.50\".");
            item.insert(key, value);
        } else if (project && key == QLatin1String("currency")) {
            if (!value.isString() || !Dev::validCurrency(value.toString()))
                return QStringLiteral("currency must be a three-letter code.");
            item.insert(key, value);
        } else {
            // This also refuses "id", "workspace_id", "version" and "active", so a body cannot
            // move an item, set its version or archive it. Clients and tags accept nothing but
            // "name".
            return QStringLiteral("Unknown field ") + key + QLatin1Char('.');
        }
    }
    return QString();
}

DevReply create(DevServer &server, DevRequest &request, const QString &resource)
{
    if (const auto refusal = manager(server, request))
        return *refusal;
    Store &store = server.store();
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    // takeFields() checks only the fields that are present, so a missing name has to be caught
    // here.
    if (!request.json.value(QStringLiteral("name")).isString())
        return invalid(QStringLiteral("name is required."));
    // The workspace comes from the path alone. It is set before the body is copied in, and
    // takeFields() refuses the same key in the body.
    QJsonObject fields { { QStringLiteral("workspace_id"), workspaceId } };
    const QString problem = takeFields(store, workspaceId, resource, request.json, fields);
    if (!problem.isEmpty())
        return invalid(problem);
    if (nameTaken(store, workspaceId, resource, fields.value(QStringLiteral("name")).toString(), QString()))
        return Dev::error(409, QStringLiteral("NAME_TAKEN"), QStringLiteral("Another item already has this name."));
    // The returned item is the stored one and is sent as the reply; an empty object means that it
    // was not stored.
    const QJsonObject item = server.addCatalogItem(resource, fields);
    if (item.isEmpty())
        return Dev::storeFailure();
    return Dev::json(201, item);
}

// The item named by the path, when it belongs to the workspace and resource.
QJsonObject pathItem(DevServer &server, const DevRequest &request, const QString &resource)
{
    // An id that is malformed, unknown or from another workspace gives an empty object each time,
    // and the callers turn all three into the same 404.
    const QString id = request.params.value(QStringLiteral("id"));
    if (!Dev::isUuid(id))
        return {};
    const QJsonObject item = server.store().catalogItem(resource, id);
    if (item.value(QStringLiteral("workspace_id")).toString() != request.params.value(QStringLiteral("ws")))
        return {};
    return item;
}

DevReply itemMissing()
{
    return Dev::error(404, QStringLiteral("CATALOG_ITEM_NOT_FOUND"), QStringLiteral("No such item in this workspace."));
}

// Stores a changed item with the next version.
DevReply store(DevServer &server, const QString &resource, QJsonObject item)
{
    // Each stored change raises the version by one, from 3 to 4 for example, and a later If-Match
    // is checked against it. The item is passed by value, so the caller's copy keeps the old
    // version. In create() a local variable named store hides this function.
    item.insert(QStringLiteral("version"), item.value(QStringLiteral("version")).toInteger() + 1);
    item.insert(QStringLiteral("updated_at"), Dev::stamp(Dev::now()));
    if (!server.store().putCatalogItem(resource, item))
        return Dev::storeFailure();
    return Dev::json(200, item);
}

// The steps go from permission to existence, version, fields and name, and nothing is written
// until all of them have passed.
DevReply edit(DevServer &server, DevRequest &request, const QString &resource)
{
    if (const auto refusal = manager(server, request))
        return *refusal;
    const QJsonObject current = pathItem(server, request, resource);
    if (current.isEmpty())
        return itemMissing();
    // The version comes from the stored item, so this can only follow pathItem(). It runs before
    // the fields are read, so an outdated edit is refused whatever it contains.
    if (const auto mismatch = server.checkIfMatch(request, current.value(QStringLiteral("version")).toInteger()))
        return *mismatch;
    // The changes go into a copy, so that the original remains for the comparison below and a
    // failed check leaves nothing to undo.
    QJsonObject item = current;
    const QString workspaceId = request.params.value(QStringLiteral("ws"));
    const QString problem = takeFields(server.store(), workspaceId, resource, request.json, item);
    if (!problem.isEmpty())
        return invalid(problem);
    // A patch that changes nothing, an empty one included, succeeds without a write: an item at
    // version 3 stays at 3, and other clients' If-Match values remain good.
    if (item == current)
        return Dev::json(200, current);
    // The item's own id is exempt, so it can keep its name or change only the case, as from "acme"
    // to "Acme".
    if (nameTaken(server.store(), workspaceId, resource, item.value(QStringLiteral("name")).toString(),
            item.value(QStringLiteral("id")).toString()))
        return Dev::error(409, QStringLiteral("NAME_TAKEN"), QStringLiteral("Another item already has this name."));
    return store(server, resource, item);
}

// Archive and restore are the same steps with a different target value. Nothing is deleted; only
// the "active" flag changes.
DevReply setActive(DevServer &server, DevRequest &request, const QString &resource, bool active)
{
    if (const auto refusal = manager(server, request))
        return *refusal;
    QJsonObject item = pathItem(server, request, resource);
    if (item.isEmpty())
        return itemMissing();
    if (const auto mismatch = server.checkIfMatch(request, item.value(QStringLiteral("version")).toInteger()))
        return *mismatch;
    // An item without the flag counts as active, so it can be archived but not restored. Repeating
    // a call is a conflict and does not raise the version.
    if (item.value(QStringLiteral("active")).toBool(true) == active)
        return active
            ? Dev::error(409, QStringLiteral("NOT_ARCHIVED"), QStringLiteral("This item is not archived."))
            : Dev::error(409, QStringLiteral("ALREADY_ARCHIVED"), QStringLiteral("This item is already archived."));
    item.insert(QStringLiteral("active"), active);
    // Restoring needs no name check, because nameTaken() counts archived items too and the name
    // stayed reserved in the meantime.
    return store(server, resource, item);
}

} // namespace

void registerCatalogRoutes(DevServer &server)
{
    // Literal resource names, so that other groups under /workspaces/{ws}/ keep their own paths.
    for (const QString &resource : resources) {
        const QString base = QStringLiteral("/v1/workspaces/{ws}/") + resource;
        // Each handler holds its own copy of the resource name, which lets the three resources
        // share the same functions. The path names "ws" and "id" must stay as they are, since
        // manager() and pathItem() look them up.
        server.route("POST", base, { Access::User, true },
            [resource](DevServer &s, DevRequest &r) { return create(s, r, resource); });
        server.route("PATCH", base + QStringLiteral("/{id}"), { Access::User, true },
            [resource](DevServer &s, DevRequest &r) { return edit(s, r, resource); });
        // The last argument is the only difference between this route and the next: false
        // archives, true restores.
        server.route("POST", base + QStringLiteral("/{id}/archive"), { Access::User, true },
            [resource](DevServer &s, DevRequest &r) { return setActive(s, r, resource, false); });
        server.route("POST", base + QStringLiteral("/{id}/restore"), { Access::User, true },
            [resource](DevServer &s, DevRequest &r) { return setActive(s, r, resource, true); });
    }
}
