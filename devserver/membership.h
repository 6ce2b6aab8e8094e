#pragma once

#include "devserver.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Who may do what in a workspace. Roles are "owner", "admin" and "member"; owners and admins see
// every member's time, manage the catalog and review timesheets, members only their own time.
namespace Membership {

QJsonObject permissions(const QString &role);
bool allows(const QString &role, const QString &permission);
bool seesEveryone(const QString &role);

// Checks that the workspace exists and the user belongs to it. nullopt with *role set when so;
// otherwise the answer to give: 400 WORKSPACE_ID_REQUIRED, 404 WORKSPACE_NOT_FOUND or
// 403 WORKSPACE_FORBIDDEN.
std::optional<DevReply> resolve(DevServer &server, const QString &workspaceId, const QString &userId, QString *role);

} // namespace Membership
