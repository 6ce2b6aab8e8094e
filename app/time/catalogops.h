#pragma once

#include <QJsonObject>
#include <QString>

// Pure rules of the catalog changes (projects, clients and tags of a workspace), which go to the
// server directly: the bodies of create and edit and the choice between archive and restore.
//
// Resource names are exactly "projects", "clients" and "tags" (case-sensitive). A name is valid when,
// trimmed, it has 1 to 200 Unicode code points (a character outside the Basic Multilingual Plane
// counts once) and holds no U+0000, line feed, carriage return or tab. A project colour is "#"
// followed by exactly six hexadecimal digits, in either case.
//
// Refusals are an empty object plus the exact status-line sentence in the optional error
// out-parameter, which is emptied on success.
class CatalogOps
{
public:
    // The creation body (POST "/workspaces/{workspace}/{resource}"). Clients and tags carry
    // {`name`} alone (trimmed); projects add `client_id` (null when clientId is empty), `color` (only
    // when a colour is given) and `billable_default`. Refusals:
    //   an unknown resource, or a name that breaks the name rule: "Enter a name of 1 to 200 characters"
    //   a project colour that is given and breaks the colour rule: "Colour must use #RRGGBB"
    static QJsonObject createBody(const QString &resource, const QString &name, const QString &clientId,
        const QString &color, bool billable, QString *error = nullptr);

    // The patch of an edit (PATCH ".../{resource}/{id}"): only the fields that differ from the
    // current item. `name` (trimmed) when it differs; for projects `client_id` (null when cleared),
    // `color` (an empty colour leaves the stored one alone, it never clears it) and
    // `billable_default` (an absent one reads as false). An empty result with an empty error means
    // nothing changed: the caller sends nothing and says "No changes to save". Refusals as
    // createBody, the name tested first.
    static QJsonObject editBody(const QString &resource, const QJsonObject &item, const QString &name,
        const QString &clientId, const QString &color, bool billable, QString *error = nullptr);

    // The action of the archive toggle, the last path segment of
    // POST ".../{resource}/{id}/{action}" with the body {}: "archive" when the item's `active` is
    // not false (an item without the field is active), "restore" when it is false, and the empty
    // text when the item has no `id` or its `version` is not above 0 (the caller then says
    // "Catalog item not found").
    static QString archiveAction(const QJsonObject &item);

private:
    static bool knownResource(const QString &resource);
    static bool validName(const QString &trimmedName);
    static bool validColor(const QString &color);
};
