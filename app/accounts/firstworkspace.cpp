/*
 * Turns the saved account state, the typed form values and the server's answer into plain JSON
 * decisions, keeping nothing between calls. The caller feeds the flow round: needed() opens the
 * step, request() builds what is stored and sent, and outcome() says whether that stored object
 * survives. A survivor comes back as `previous` on the next attempt, which is how a retry finds
 * its old key.
 */
#include "accounts/firstworkspace.h"

#include "accounts/accountforms.h"

#include <QJsonArray>

namespace {

// A value of another JSON type counts as absent, so an id sent as the number 7 is treated like a
// missing one.
bool nonEmptyText(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

QJsonObject result(const QJsonObject &status, bool keepRequest, const QString &workspace, const QString &message)
{
    return QJsonObject { { QStringLiteral("status"), status }, { QStringLiteral("keep_request"), keepRequest },
        { QStringLiteral("workspace"), workspace }, { QStringLiteral("message"), message } };
}

} // namespace

bool FirstWorkspace::needed(const QJsonObject &state, bool listed)
{
    // Missing or wrongly typed members read as empty: a state without "auth" fails here, while one
    // without "queue" passes. Likewise only a real JSON true in signed_out blocks the step.
    return listed && state.value(QStringLiteral("signed_out")) != QJsonValue(true)
        && nonEmptyText(state.value(QStringLiteral("auth")).toObject().value(QStringLiteral("token")))
        && nonEmptyText(state.value(QStringLiteral("me")).toObject().value(QStringLiteral("id")))
        && state.value(QStringLiteral("workspaces")).toArray().isEmpty()
        && state.value(QStringLiteral("workspace")).toString().isEmpty()
        && state.value(QStringLiteral("queue")).toArray().isEmpty();
}

QString FirstWorkspace::nameProblem(const QString &name)
{
    return AccountForms::nameProblem(name);
}

QJsonObject FirstWorkspace::request(
    const QJsonObject &previous, const QString &name, const QString &timezone, const QString &newKey)
{
    // Trimming and the zone default come before the comparison below, so "Acme " and "Acme", or an
    // empty zone and "Asia/Jerusalem", count as the same request.
    const QJsonObject body {
        { QStringLiteral("name"), name.trimmed() },
        { QStringLiteral("timezone"), timezone.isEmpty() ? QStringLiteral("Asia/Jerusalem") : timezone },
        { QStringLiteral("default_currency"), QStringLiteral("ILS") },
    };
    const QJsonValue previousKey = previous.value(QStringLiteral("key"));
    // Objects compare by content, not by member order. With a stored key "k1" for Acme/UTC, the
    // same input and newKey "k2" give "k1", while "Acme 2" gives "k2". On a first attempt
    // `previous` has no key, so newKey is used.
    const bool unchanged = nonEmptyText(previousKey) && previous.value(QStringLiteral("body")).toObject() == body;
    return QJsonObject { { QStringLiteral("key"), unchanged ? previousKey.toString() : newKey },
        { QStringLiteral("body"), body } };
}

QJsonObject FirstWorkspace::outcome(int status, const QJsonObject &reply)
{
    const QJsonValue id = reply.value(QStringLiteral("id"));
    if ((status == 200 || status == 201) && nonEmptyText(id)) {
        return result(
            QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("code"), QStringLiteral("opening") } }, true,
            id.toString(), QStringLiteral("Workspace created. Opening the timer…"));
    }
    // The workspace may exist despite such an answer, so dropping the request here would let the
    // retry carry a new key and create a second one. A 503 keeps it, a 422 falls through and drops
    // it.
    if (status == 0 || status >= 500) {
        return result(
            QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("offline") },
                { QStringLiteral("detail"), QString() } },
            true, QString(),
            QStringLiteral("The server did not confirm the request. Trying again will "
                           "not create a duplicate workspace."));
    }
    return result(QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("server") },
                      { QStringLiteral("detail"), AccountForms::serverMessage(reply) } },
        false, QString(), QStringLiteral("The workspace was not created."));
}
