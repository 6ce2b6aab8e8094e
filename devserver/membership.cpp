/*
 * Maps a member's role to what it permits and looks that role up for a workspace. allows() reads
 * its answers from the table permissions() builds, while seesEveryone() tests the role directly;
 * resolve() finds the role.
 */
#include "membership.h"

#include "devhelpers.h"
#include "store.h"

namespace Membership {

QJsonObject permissions(const QString &role)
{
    const bool manager = role == QLatin1String("owner") || role == QLatin1String("admin");
    return { { QStringLiteral("catalog:manage"), manager }, { QStringLiteral("financial:billable"), manager },
        { QStringLiteral("reports:team"), manager }, { QStringLiteral("timesheet:submit"), !role.isEmpty() },
        { QStringLiteral("timesheet:review"), manager },
        { QStringLiteral("workspace:manage"), role == QLatin1String("owner") } };
}

bool allows(const QString &role, const QString &permission)
{
    // A permission name that the table lacks gives an undefined value, which reads as false, so
    // unknown names are refused.
    return permissions(role).value(permission).toBool();
}

bool seesEveryone(const QString &role)
{
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

std::optional<DevReply> resolve(DevServer &server, const QString &workspaceId, const QString &userId, QString *role)
{
    if (workspaceId.isEmpty())
        return Dev::error(400, QStringLiteral("WORKSPACE_ID_REQUIRED"), QStringLiteral("Name the workspace."));
    // Malformed ids are answered before the store is asked, with the same 404 as unknown ones.
    if (!Dev::isUuid(workspaceId) || server.store().workspace(workspaceId).isEmpty())
        return Dev::error(404, QStringLiteral("WORKSPACE_NOT_FOUND"), QStringLiteral("No such workspace."));
    const QString found = server.store().memberRole(workspaceId, userId);
    if (found.isEmpty())
        return Dev::error(
            403, QStringLiteral("WORKSPACE_FORBIDDEN"), QStringLiteral("You are not a member of this workspace."));
    // Callers that need only the check may pass null.
    if (role)
        *role = found;
    return std::nullopt;
}

} // namespace Membership
