/*
 * Decides which account a stored state belongs to and moves it between signed in, renewed and
 * signed out. A transition first runs its refusals, then builds the complete next object and ends
 * in commit, which is where the caller's object is replaced. Login and logout start from an empty
 * account state, while renewal starts from a copy, because the queue and cached data of the same
 * owner must survive it. The predicates for ids, tokens and queued work are shared by the
 * transitions and by the controller, so both apply the same rules.
 */
#include "accounts/accountstate.h"

#include "network/serveraddress.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Lets callers that don't want a reason pass null.
void setProblem(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
}

// Persist, then commit: the caller's state changes only once the Vault holds the new one. A
// missing callback counts as a failed save rather than a call into nothing.
bool commit(QJsonObject &state, const QJsonObject &next, const AccountState::SaveCallback &save, QString *problem,
    const QString &failure)
{
    // The empty callback is tested first because calling an empty std::function throws. `state` is
    // still the old object here, so a failed save needs no rollback.
    if (!save || !save(next)) {
        setProblem(problem, failure);
        return false;
    }
    state = next;
    if (problem)
        problem->clear();
    return true;
}

// Login and logout both build on this. As the object starts from nothing, a key that isn't listed
// here disappears in either transition.
QJsonObject emptyAccountState(bool signedOut)
{
    return QJsonObject {
        { QStringLiteral("signed_out"), signedOut },
        { QStringLiteral("auth"), QJsonObject() },
        { QStringLiteral("me"), QJsonObject() },
        { QStringLiteral("queue"), QJsonArray() },
        { QStringLiteral("workspace"), QString() },
        { QStringLiteral("workspaces"), QJsonArray() },
        { QStringLiteral("snapshot"), QJsonObject() },
        { QStringLiteral("timer"), QJsonObject() },
    };
}

// The parts of a sign-in reply that are kept. Construction doesn't fail on a malformed reply;
// valid() must be asked before auth() is stored.
struct Session
{
    // Kept as JSON values rather than texts, so that valid() can still tell a missing or wrongly
    // typed entry from a real text.
    QJsonValue userId;
    QJsonValue sessionId;
    QJsonValue token;

    explicit Session(const QJsonObject &reply)
        : userId(reply.value(QStringLiteral("session")).toObject().value(QStringLiteral("user_id")))
        , sessionId(reply.value(QStringLiteral("session")).toObject().value(QStringLiteral("id")))
        , token(reply.value(QStringLiteral("session_token")))
    {
    }

    bool valid() const
    {
        return AccountState::validIdentifier(userId) && AccountState::validIdentifier(sessionId)
            && AccountState::headerSafeToken(token);
    }

    QJsonObject auth() const
    {
        return QJsonObject { { QStringLiteral("user_id"), userId }, { QStringLiteral("session_id"), sessionId },
            { QStringLiteral("token"), token } };
    }
};

} // namespace

bool AccountState::validIdentifier(const QJsonValue &value)
{
    // Accepts 36 characters in groups of 8-4-4-4-12 hexadecimal digits. The \A and \z anchors
    // cover the whole text, which matters because an id can become part of a request path.
    static const QRegularExpression pattern(
        QStringLiteral("\\A[a-fA-F0-9]{8}-(?:[a-fA-F0-9]{4}-){3}[a-fA-F0-9]{12}\\z"));
    return value.isString() && pattern.match(value.toString()).hasMatch();
}

bool AccountState::headerSafeToken(const QJsonValue &value)
{
    if (!value.isString())
        return false;
    const QString token = value.toString();
    if (token.size() < 32 || token.size() > 4096)
        return false;
    // The range starts at 0x21, so a space (0x20) fails, and ends at 0x7E, so DEL (0x7F) fails. A
    // token that passes is pure ASCII and survives conversion to Latin-1 unchanged.
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    }
    return true;
}

bool AccountState::revocationAllowed(const QString &sessionId, const QString &token)
{
    return validIdentifier(sessionId) && headerSafeToken(token);
}

bool AccountState::sameUserId(const QJsonValue &a, const QJsonValue &b)
{
    // A UUID sent as "AB…" and later as "ab…" names the same account. A text against a missing
    // value goes to the comparison below and is unequal.
    if (a.isString() && b.isString())
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    return a == b;
}

bool AccountState::signedIn(const QJsonObject &state)
{
    const QJsonValue token = state.value(QStringLiteral("auth")).toObject().value(QStringLiteral("token"));
    return token.isString() && !token.toString().isEmpty();
}

bool AccountState::hasQueuedWork(const QJsonObject &state)
{
    return !state.value(QStringLiteral("queue")).toArray().isEmpty();
}

bool AccountState::identityAccepted(const QJsonObject &state, const QJsonObject &reply, QString *problem)
{
    const QJsonValue replyId = reply.value(QStringLiteral("id"));
    const QJsonValue presentId = state.value(QStringLiteral("me")).toObject().value(QStringLiteral("id"));
    // Queued work ties the state to me.id, a session ties it to auth.user_id, and with both the
    // reply must match both. With an empty queue and no session neither test applies.
    bool accepted = !hasQueuedWork(state) || sameUserId(replyId, presentId);
    if (accepted && signedIn(state)) {
        const QJsonValue sessionUser = state.value(QStringLiteral("auth")).toObject().value(QStringLiteral("user_id"));
        accepted = sameUserId(replyId, sessionUser);
    }
    if (!accepted)
        setProblem(problem, QStringLiteral("Account changed; pending work was not reassigned"));
    else if (problem)
        problem->clear();
    return accepted;
}

bool AccountState::transportAllowed(const QString &server)
{
    const QUrl url(server, QUrl::TolerantMode);
    if (!url.isValid() || ServerAddress::hasUserInfo(url) || url.hasQuery() || url.hasFragment())
        return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && ServerAddress::loopbackHost(url.host(QUrl::FullyDecoded));
}

QString AccountState::retainedUser(const QJsonObject &state, QString *problem)
{
    const QJsonValue signedOut = state.value(QStringLiteral("signed_out"));
    const QJsonValue meId = state.value(QStringLiteral("me")).toObject().value(QStringLiteral("id"));
    const QJsonValue authUser = state.value(QStringLiteral("auth")).toObject().value(QStringLiteral("user_id"));
    // An absent signed_out reads as false; one of another type means the state was not ours.
    const bool signedOutClear = signedOut.isUndefined() || (signedOut.isBool() && !signedOut.toBool());
    // me.id and auth.user_id are stored separately, so their agreement is what proves an owner. A
    // state left by logout fails already at signed_out.
    const bool retained = signedOutClear && state.value(QStringLiteral("queue")).isArray() && validIdentifier(meId)
        && validIdentifier(authUser) && sameUserId(meId, authUser);
    if (!retained) {
        setProblem(problem, QStringLiteral("Protected account identity unavailable or changed; local work retained"));
        return {};
    }
    if (problem)
        problem->clear();
    return meId.toString();
}

bool AccountState::login(QJsonObject &state, const QJsonObject &reply, const SaveCallback &save, QString *problem)
{
    // Tested before the reply is read: the next state has an empty queue, so going on would
    // discard the waiting changes.
    if (hasQueuedWork(state)) {
        setProblem(problem,
            QStringLiteral("Pending work must be acknowledged or explicitly "
                           "resolved before changing accounts"));
        return false;
    }
    const Session session(reply);
    if (!session.valid()) {
        setProblem(problem, QStringLiteral("Invalid native session response; existing account retained"));
        return false;
    }
    QJsonObject next = emptyAccountState(false);
    // me.id and auth.user_id come from the same value, so retainedUser accepts the new state at a
    // later renewal.
    next.insert(QStringLiteral("me"),
        QJsonObject {
            { QStringLiteral("id"), session.userId }, { QStringLiteral("auth_mode"), QStringLiteral("session") } });
    next.insert(QStringLiteral("auth"), session.auth());
    return commit(state, next, save, problem,
        QStringLiteral("The new session could not be saved securely; previous account retained"));
}

bool AccountState::reauthenticate(
    QJsonObject &state, const QJsonObject &reply, const SaveCallback &save, QString *problem)
{
    const QString owner = retainedUser(state, problem);
    if (owner.isEmpty())
        return false;
    const Session session(reply);
    if (!session.valid()) {
        setProblem(problem, QStringLiteral("Invalid renewed session; protected local work retained"));
        return false;
    }
    // A valid session is not enough here: work queued by one account must not be sent under
    // another one's token.
    if (!sameUserId(session.userId, owner)) {
        setProblem(problem, QStringLiteral("Authenticated account does not own retained local work"));
        return false;
    }
    // Copying first keeps the caller's object whole if the save fails. me.id keeps its stored
    // spelling even if the server now writes it in another letter case.
    QJsonObject next = state;
    QJsonObject me = next.value(QStringLiteral("me")).toObject();
    me.insert(QStringLiteral("auth_mode"), QStringLiteral("session"));
    next.insert(QStringLiteral("me"), me);
    next.insert(QStringLiteral("auth"), session.auth());
    next.insert(QStringLiteral("signed_out"), false);
    return commit(state, next, save, problem,
        QStringLiteral("Renewed session could not be saved securely; original account "
                       "and work retained"));
}

bool AccountState::logout(QJsonObject &state, const SaveCallback &save, QString *problem)
{
    if (hasQueuedWork(state)) {
        setProblem(problem, QStringLiteral("Pending work prevents logout"));
        return false;
    }
    // The empty auth object makes signedIn false, and the token is gone from the state once this
    // is saved.
    return commit(state, emptyAccountState(true), save, problem,
        QStringLiteral("Secure local logout failed; encrypted data was not erased"));
}

bool AccountState::logoutConfirmed(int status, const QJsonObject &reply, QString *message)
{
    // 401 counts as confirmed because the server no longer accepts the session, so there is
    // nothing left to end. 0 or 500 proves nothing and keeps the account.
    const bool confirmed = status == 200 || status == 202 || status == 204 || status == 401;
    if (message) {
        if (!confirmed)
            *message = QStringLiteral("Logout not confirmed; account and protected cache retained");
        else if (status == 202 && reply.value(QStringLiteral("local_signed_out")).toBool())
            *message = QStringLiteral("Signed out of Tallyway. Global sign-out is awaiting confirmation.");
        else
            *message = QStringLiteral("Signed out. No private developer fallback was opened automatically.");
    }
    return confirmed;
}
