#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

// Session transitions over the durable state (the one JSON object per server that survives a
// restart). Every transition persists first and commits second: it builds a changed copy, hands it
// to the save callback (which writes it through the Vault) and replaces the caller's state only
// when the callback returned true. On failure the caller's state is untouched and `problem` says
// what was retained; on success `problem` is emptied.
//
// Account ids are kept exactly as the server sent them, but two ids are the same account when
// they differ only in letter case (sameUserId), since servers are free to spell a UUID either way.
class AccountState
{
public:
    using SaveCallback = std::function<bool(const QJsonObject &)>;

    // True when `value` is a text matching the account/session identifier pattern
    // \A[a-fA-F0-9]{8}-(?:[a-fA-F0-9]{4}-){3}[a-fA-F0-9]{12}\z (a trailing line feed is refused).
    static bool validIdentifier(const QJsonValue &value);

    // True when `value` is a text of 32 to 4,096 characters, every one visible ASCII (0x21 to 0x7E).
    // Tokens end up in an Authorization header, so white space, control characters, DEL and
    // anything outside ASCII are refused, at sign-in and at renewal alike.
    static bool headerSafeToken(const QJsonValue &value);

    // The check before a session that could not be stored is revoked with
    // DELETE "/v1/account/sessions/<sessionId>": true only when `sessionId` is a valid identifier
    // (it becomes part of the path) and `token` is header-safe (it becomes the bearer header).
    static bool revocationAllowed(const QString &sessionId, const QString &token);

    // True when both values are texts equal without regard to letter case, or, for any other
    // types, when they are equal as JSON values (type and value).
    static bool sameUserId(const QJsonValue &a, const QJsonValue &b);

    // True when the state's auth.token is a non-empty text.
    static bool signedIn(const QJsonObject &state);

    // True when the state's queue is an array holding at least one change.
    static bool hasQueuedWork(const QJsonObject &state);

    // Whether a GET "/me" reply of status 200 may replace the present identity. Signed in
    // (signedIn(state)): the reply's id must be the session's auth.user_id, and while changes are
    // queued also the present me.id. Not signed in: while changes are queued the reply's id must
    // be the present me.id; with an empty queue any reply is accepted. Ids are compared with
    // sameUserId. On refusal `problem` is "Account changed; pending work was not reassigned";
    // on acceptance it is emptied.
    static bool identityAccepted(const QJsonObject &state, const QJsonObject &reply, QString *problem = nullptr);

    // True when account traffic (passwords, session tokens) may go to `server`: the text parses
    // (tolerantly) without user info, query or fragment, and its scheme is "https", or "http" with
    // a loopback host (127.0.0.0/8, ::1) or exactly "localhost". Plain http to a private network,
    // which a connection accepts, is refused here.
    static bool transportAllowed(const QString &server);

    // The id of the account that owns the local work: the state's me.id as stored. Returns an
    // empty text with the problem "Protected account identity unavailable or changed; local work
    // retained" when signed_out is present and not a bool, signed_out is true, queue is not an
    // array, me.id or auth.user_id is not a valid identifier, or the two are not the same account.
    static QString retainedUser(const QJsonObject &state, QString *problem = nullptr);

    // A new sign-in from a POST "/auth/login" (or browser exchange) reply of status 200 with
    // session.user_id, session.id and session_token. Refusals, in this order:
    //  - the state has queued work: "Pending work must be acknowledged or explicitly resolved
    //    before changing accounts";
    //  - an identifier is invalid or the token is not header-safe: "Invalid native session
    //    response; existing account retained";
    //  - the save failed: "The new session could not be saved securely; previous account retained".
    // The new state holds exactly eight keys: me {id, auth_mode "session"}, auth {user_id,
    // session_id, token}, signed_out false, queue [], workspace "", workspaces [], snapshot {},
    // timer {}. Nothing else (recovery journal, pending browser sign-in, first-workspace request)
    // is carried over.
    static bool login(
        QJsonObject &state, const QJsonObject &reply, const SaveCallback &save, QString *problem = nullptr);

    // Renews the session of the account that owns the local work. Refusals, in this order:
    //  - retainedUser is empty: its problem;
    //  - an identifier is invalid or the token is not header-safe: "Invalid renewed session;
    //    protected local work retained";
    //  - session.user_id is another account: "Authenticated account does not own retained local
    //    work";
    //  - the save failed: "Renewed session could not be saved securely; original account and work
    //    retained".
    // The new state is the old one with auth replaced by {user_id, session_id, token},
    // me.auth_mode "session" and signed_out false; every other key is kept.
    static bool reauthenticate(
        QJsonObject &state, const QJsonObject &reply, const SaveCallback &save, QString *problem = nullptr);

    // Signs out. Refusals: queued work gives "Pending work prevents logout"; a failed save gives
    // "Secure local logout failed; encrypted data was not erased". The new state holds exactly
    // eight keys: signed_out true, auth {}, me {}, queue [], workspace "", workspaces [],
    // snapshot {}, timer {}.
    static bool logout(QJsonObject &state, const SaveCallback &save, QString *problem = nullptr);

    // The reply to POST "/auth/logout": true (sign the device out) for status 200, 202, 204 or 401.
    // `message` receives the status-line text: "Signed out of Tallyway. Global sign-out is awaiting
    // confirmation." for 202 with local_signed_out true, "Signed out. No private developer fallback
    // was opened automatically." for the other confirming statuses, and "Logout not confirmed;
    // account and protected cache retained" (return false) for every other status.
    static bool logoutConfirmed(int status, const QJsonObject &reply, QString *message = nullptr);
};
