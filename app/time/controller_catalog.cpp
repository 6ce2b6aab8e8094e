#include "controller/controller.h"
#include "time/catalogops.h"

#include <QUrl>

namespace {

bool knownResource(const QString &resource)
{
    return resource == u"projects" || resource == u"clients" || resource == u"tags";
}

// Ids reach the path from the snapshot; encoded, they can never change the shape of the request.
QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

QJsonObject Controller::catalogItem(const QString &resource, const QString &id) const
{
    if (!knownResource(resource))
        return {};
    const QJsonArray items = m_snapshot.value(QStringLiteral("catalog")).toObject().value(resource).toArray();
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        if (item.value(QStringLiteral("id")).toString() == id)
            return item;
    }
    return {};
}

QVariantList Controller::catalogItems(const QString &resource) const
{
    if (!knownResource(resource))
        return {};
    return m_snapshot.value(QStringLiteral("catalog")).toObject().value(resource).toArray().toVariantList();
}

QVariantList Controller::projects() const
{
    return m_projectList;
}

bool Controller::canManageCatalog() const
{
    return m_snapshot.value(QStringLiteral("permissions"))
        .toObject()
        .value(QStringLiteral("catalog:manage"))
        .toBool(false);
}

void Controller::createCatalog(
    const QString &resource, const QString &name, const QString &clientId, const QString &color, bool billable)
{
    if (m_busy || m_workspace.isEmpty() || m_readOnly)
        return;
    QString error;
    const QJsonObject body = CatalogOps::createBody(resource, name, clientId, color, billable, &error);
    if (body.isEmpty()) {
        fail(error);
        return;
    }
    catalogRequest("POST", QStringLiteral("/workspaces/") + segment(m_workspace) + QLatin1Char('/') + segment(resource),
        body, 0, QStringLiteral("Catalog item created"));
}

void Controller::editCatalog(const QString &resource, const QString &id, const QString &name, const QString &clientId,
    const QString &color, bool billable)
{
    if (m_busy || m_workspace.isEmpty() || m_readOnly)
        return;
    const QJsonObject item = catalogItem(resource, id);
    if (item.isEmpty()) {
        fail(QStringLiteral("Catalog item not found"));
        return;
    }
    QString error;
    const QJsonObject patch = CatalogOps::editBody(resource, item, name, clientId, color, billable, &error);
    if (!error.isEmpty()) {
        fail(error);
        return;
    }
    if (patch.isEmpty()) {
        announce(QStringLiteral("No changes to save"));
        Q_EMIT changed();
        return;
    }
    catalogRequest("PATCH",
        QStringLiteral("/workspaces/") + segment(m_workspace) + QLatin1Char('/') + segment(resource) + QLatin1Char('/')
            + segment(id),
        patch, item.value(QStringLiteral("version")).toInteger(0), QStringLiteral("Catalog item saved"));
}

void Controller::toggleCatalogArchive(const QString &resource, const QString &id)
{
    if (m_busy || m_workspace.isEmpty() || m_readOnly)
        return;
    const QJsonObject item = catalogItem(resource, id);
    const QString action = CatalogOps::archiveAction(item);
    if (action.isEmpty()) {
        fail(QStringLiteral("Catalog item not found"));
        return;
    }
    catalogRequest("POST",
        QStringLiteral("/workspaces/") + segment(m_workspace) + QLatin1Char('/') + segment(resource) + QLatin1Char('/')
            + segment(id) + QLatin1Char('/') + action,
        QJsonObject(), item.value(QStringLiteral("version")).toInteger(0),
        action == u"archive" ? QStringLiteral("Catalog item archived") : QStringLiteral("Catalog item restored"));
}

void Controller::catalogRequest(const QByteArray &method, const QString &path, const QJsonObject &body,
    qint64 expectedVersion, const QString &successText)
{
    beginUserRequest();
    Q_EMIT changed();
    const QString workspace = m_workspace;
    send(
        method, path, body,
        [this, workspace, successText](const QJsonObject &reply, int status) {
            m_busy = false;
            if (m_workspace != workspace) {
                Q_EMIT changed();
                return;
            }
            if (status == 200 || status == 201) {
                announce(successText);
                Q_EMIT changed();
                loadWorkspace();
                return;
            }
            const QJsonValue text = reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
            failReply(
                reply, text.isString() ? text.toString() : QStringLiteral("Catalog change failed; nothing changed"));
        },
        QString(), expectedVersion);
}
