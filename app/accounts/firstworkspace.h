#pragma once

#include <QJsonObject>
#include <QString>

// The first-run step of an account that has no workspace yet: when the card is shown, the
// creation request and what its answer means.
//
// The request {key, body} is stored in the durable state before it is sent. When an answer is
// lost (no answer, or a server error) the stored request is kept, and a repeated attempt with the
// same name and time zone reuses its idempotency key, also after a restart, so the server can
// recognise the repetition instead of creating a second workspace. Any change of name or zone, or
// a refusal (which drops the stored request), starts over with a new key.
class FirstWorkspace
{
public:
    // True only when all hold, tested in this order: `listed` (the server has just listed no
    // workspace for the account); the state's signed_out is not true; auth.token is a non-empty
    // text; me.id is a non-empty text; the workspaces array is empty; workspace is empty; the
    // queue array is empty.
    static bool needed(const QJsonObject &state, bool listed);

    // Empty, or "name" when the trimmed name is empty, has more than 200 Unicode code points, or
    // holds U+0000, a line feed, a carriage return or a tab.
    static QString nameProblem(const QString &name);

    // The request to store and send: {key, body}, body being the POST "/workspaces" body
    // {name: trimmed name, timezone: `timezone` or "Asia/Jerusalem" when empty,
    // default_currency: "ILS"}. The key is the previous request's key when that is a non-empty
    // text and the previous body equals the new one; otherwise `newKey`.
    static QJsonObject request(
        const QJsonObject &previous, const QString &name, const QString &timezone, const QString &newKey);

    // What the answer to POST "/workspaces" means. Returns
    // {status, keep_request, workspace, message}:
    //  - 200 or 201 with a non-empty text id: status {ok true, code "opening"}, keep_request true
    //    (the next workspace list clears it), workspace the new id, message "Workspace created.
    //    Opening the timer…" (shown directly);
    //  - 0 or 500 and above: status {ok false, code "offline", detail ""}, keep_request true,
    //    workspace "", message "The server did not confirm the request. Trying again will not
    //    create a duplicate workspace." (a failure);
    //  - anything else, a 200 or 201 without the id included: status {ok false, code "server",
    //    detail the reply's error.message}, keep_request false, workspace "", message "The
    //    workspace was not created." (a failure).
    static QJsonObject outcome(int status, const QJsonObject &reply);
};
