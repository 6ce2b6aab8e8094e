#pragma once

class DevServer;

// Every endpoint group of the stand-in server registers its routes through DevServer::route() from
// one function here, defined in its own file. A new group (catalog, split and merge, reports,
// imports, timesheets, …) adds a file with its register function, declares it here and calls it
// from DevServer's constructor, next to the others.

// GET /v1/auth/info, /v1/me, /v1/workspaces, /v1/sync/snapshot, /v1/me/timer; POST /v1/workspaces.
void registerReadRoutes(DevServer &server); // readroutes.cpp

// POST /v1/sync/push and /v1/sync/conflicts/{mutation}/acknowledge.
void registerSyncRoutes(DevServer &server); // syncroutes.cpp

// Password accounts, sessions and the browser (Norvel) sign-in with its pages.
void registerAuthRoutes(DevServer &server); // authroutes.cpp
void registerAuthPages(DevServer &server); // authpages.cpp

// POST and PATCH /v1/workspaces/{ws}/{projects|clients|tags}[/{id}] and …/{id}/archive|restore.
void registerCatalogRoutes(DevServer &server); // catalogroutes.cpp

// POST /v1/workspaces/{ws}/time-entries/{id}/split and /v1/workspaces/{ws}/time-entries/merge.
void registerEntryRoutes(DevServer &server); // entryroutes.cpp

// /v1/workspaces/{ws}/timesheets: create and list; …/{id}: the detail; …/{id}/preview, submit,
// approve, reject and reopen.
void registerTimesheetRoutes(DevServer &server); // timesheetroutes.cpp

// CSV imports: POST /v1/workspaces/{ws}/imports/csv/preview, GET /v1/workspaces/{ws}/imports,
// GET /v1/imports/{id} and POST /v1/imports/{id}/apply, pause, resume, cancel and reconcile.
void registerImportRoutes(DevServer &server); // importroutes.cpp

// Reports: POST /v1/workspaces/{ws}/reports/{kind}/query, GET /v1/workspaces/{ws}/report-snapshots/{id}
// (pages by cursor) and …/{id}/export?format=csv|xlsx|json|html.
void registerReportRoutes(DevServer &server); // reportroutes.cpp

// /_test/… hooks; registered only with the test-hooks option.
void registerTestHooks(DevServer &server); // testhooks.cpp
