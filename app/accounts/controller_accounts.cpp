/*
 * Runs the account actions of the window: password sign-in, renewal, logout, registration,
 * recovery, browser sign-in and the first workspace. An action checks its guards, marks the
 * controller busy and sends a request; its reply handler then judges the answer with AccountState,
 * AccountForms, NorvelSigninLink or FirstWorkspace. Session changes go through commitRule and
 * reach the live members through applyDurable after the write has succeeded. If a new session
 * can't be kept, it is revoked on the server instead of being left open. Browser sign-in spans
 * several calls, start, check and optionally cancel, joined by the record in
 * m_norvelNativePending.
 */
#include "accounts/accountforms.h"
#include "accounts/accountstate.h"
#include "accounts/firstworkspace.h"
#include "accounts/norvelsigninlink.h"
#include "controller/controller.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace {

const QString deviceName()
{
    return QStringLiteral("Timer Qt desktop");
}

// Common body of sign-in and renewal; renewal adds expected_user_id to it.
QJsonObject passwordRequest(const QString &email, const QString &password)
{
    return QJsonObject { { QStringLiteral("email"), email }, { QStringLiteral("password"), password },
        { QStringLiteral("client"), QStringLiteral("native") }, { QStringLiteral("device_name"), deviceName() } };
}

// Gives an empty text when the token is missing or not a text, which the revocation methods take
// as nothing to revoke.
QString replyToken(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("session_token")).toString();
}

// A browser exchange that handed out a session (whether or not the device can keep it).
bool nativeSessionGranted(int status, const QJsonObject &reply)
{
    // Status 200 alone is not a grant; the reply must also say that it is authenticated and that
    // the mode is a native session.
    return status == 200 && reply.value(QStringLiteral("authenticated")).toBool(false)
        && reply.value(QStringLiteral("auth_mode")).toString() == QLatin1String("native_session");
}

} // namespace

// ---- Password accounts ----

void Controller::loginAccount(const QString &email, const QString &password)
{
    // In central mode the typed password is not used at all; the browser flow takes over before
    // any other guard.
    if (m_norvelCentralMode) {
        beginNorvelSignin();
        return;
    }
    if (m_busy)
        return;
    // When waitForPush takes the call over, this one ends. The lambda carries copies of the
    // arguments and enters from the top, so the guards are judged again against the state of that
    // moment.
    if (waitForPush([this, email, password] { loginAccount(email, password); }))
        return;
    if (accountSignedIn()) {
        fail(QStringLiteral("Sign out of the current account before logging into another session"));
        return;
    }
    if (m_readOnly || !m_vault->usable()) {
        fail(QStringLiteral("Unlock protected OS storage before personal login"));
        return;
    }
    // AccountState::login refuses queued work too, but only after the server has opened a session.
    // Testing here avoids creating one that would have to be revoked.
    if (!m_queue.isEmpty()) {
        fail(QStringLiteral("Resolve pending work before personal login"));
        return;
    }
    // Must stand before send, since the body carries the password in plain JSON.
    if (!AccountState::transportAllowed(m_server)) {
        fail(QStringLiteral("Personal credentials require HTTPS or loopback. The private HTTP developer entry is "
                            "unchanged."));
        return;
    }
    beginUserRequest();
    Q_EMIT changed();
    send("POST", QStringLiteral("/auth/login"), passwordRequest(email, password),
        [this](const QJsonObject &reply, int status) { onLoginReply(reply, status); });
}

void Controller::onLoginReply(const QJsonObject &reply, int status)
{
    if (status != 200) {
        const QString text = AccountForms::serverMessage(reply);
        failReply(reply, text.isEmpty() ? QStringLiteral("Personal sign-in failed") : text);
        return;
    }
    // The new session counts once it is written on the store thread; busy holds until then.
    const auto rule = [reply](QJsonObject &state, const SyncState::SaveCallback &save, QString *problem) {
        return AccountState::login(state, reply, save, problem);
    };
    // Failure has two ways out: a refusal makes commitRule return false with the reason in
    // `problem`, and a failed write reaches `done` with written false. The server has already
    // opened the session in both, so both revoke it.
    QString problem;
    const auto done = [this, reply](bool written, const QJsonObject &state, const QString &failure) {
        if (!written) {
            revokeUnstoredSession(replyToken(reply));
            fail(failure);
            return;
        }
        enterSession(state);
    };
    if (!commitRule(rule, &problem, done)) {
        revokeUnstoredSession(replyToken(reply));
        fail(problem);
    }
}

// Shared end of a password sign-in and of a granted browser exchange, including a browser renewal.
// `state` must already be written.
void Controller::enterSession(const QJsonObject &state)
{
    // Raises the request epoch before the new state is applied, so that an answer to a request of
    // the earlier session is not taken for one of this session.
    m_requests->moveOn();
    applyDurable(state);
    // What is on display may belong to another account, so it goes before the new identity is
    // fetched.
    clearSessionResults();
    m_accountStatus = QJsonObject();
    fetchIdentity();
}

// Unlike loginAccount, this doesn't refuse a signed-in account or a filled queue: keeping that
// account's work under a fresh token is the purpose.
void Controller::reauthenticateAccount(const QString &email, const QString &password)
{
    if (m_norvelCentralMode) {
        beginNorvelSignin();
        return;
    }
    if (m_busy)
        return;
    if (waitForPush([this, email, password] { reauthenticateAccount(email, password); }))
        return;
    if (m_readOnly || !m_vault->usable()) {
        fail(QStringLiteral("Unlock protected OS storage before session renewal"));
        return;
    }
    if (!AccountState::transportAllowed(m_server)) {
        fail(QStringLiteral("Personal credentials require HTTPS or loopback"));
        return;
    }
    QString problem;
    // The owner comes from the durable state, not from the typed email, so the form can't choose
    // whose work is renewed.
    const QString owner = AccountState::retainedUser(durableState(), &problem);
    if (owner.isEmpty()) {
        fail(problem);
        return;
    }
    QJsonObject body = passwordRequest(email, password);
    // Names the account that the server is expected to sign in. AccountState::reauthenticate
    // compares the reply with the owner again before anything is stored.
    body.insert(QStringLiteral("expected_user_id"), owner);
    beginUserRequest();
    Q_EMIT changed();
    send("POST", QStringLiteral("/auth/login"), body,
        [this](const QJsonObject &reply, int status) { onRenewalReply(reply, status); });
}

// Differs from onLoginReply in its rule, which keeps the queue, and in its ending, which resumes
// the retained work.
void Controller::onRenewalReply(const QJsonObject &reply, int status)
{
    if (status != 200) {
        const QString text = AccountForms::serverMessage(reply);
        failReply(
            reply, text.isEmpty() ? QStringLiteral("Same-account session renewal failed; local work retained") : text);
        return;
    }
    const auto rule = [reply](QJsonObject &state, const SyncState::SaveCallback &save, QString *problem) {
        return AccountState::reauthenticate(state, reply, save, problem);
    };
    QString problem;
    const auto done = [this, reply](bool written, const QJsonObject &state, const QString &failure) {
        if (!written) {
            revokeUnstoredSession(replyToken(reply));
            fail(failure);
            return;
        }
        // clearSessionResults is left out on purpose of the rule: the account is the same, so its
        // reports and import data remain valid.
        m_requests->moveOn();
        applyDurable(state);
        // Released before the next step, because nextMutation or fetchIdentity starts new work of
        // its own.
        m_busy = false;
        announce(QStringLiteral("Same-account session renewed; protected local work retained"));
        Q_EMIT changed();
        // Queued changes go first now that there is a fresh token; with an empty queue the
        // identity is fetched directly.
        if (!m_queue.isEmpty())
            nextMutation();
        else
            fetchIdentity();
    };
    if (!commitRule(rule, &problem, done)) {
        revokeUnstoredSession(replyToken(reply));
        fail(problem);
    }
}

// The server is asked first and the local state is emptied on its confirmation, so a lost
// connection leaves the account and its cache in place.
void Controller::logoutAccount()
{
    if (m_busy || !accountSignedIn())
        return;
    if (waitForPush([this] { logoutAccount(); }))
        return;
    // Checked after waitForPush, as a push can change the queue. It also makes the
    // local_queue_empty value sent below true.
    if (!m_queue.isEmpty()) {
        fail(QStringLiteral("Pending work prevents logout; the queue was retained"));
        return;
    }
    beginUserRequest();
    Q_EMIT changed();
    send("POST", QStringLiteral("/auth/logout"), QJsonObject { { QStringLiteral("local_queue_empty"), true } },
        [this](const QJsonObject &reply, int status) { onLogoutReply(reply, status); });
}

void Controller::onLogoutReply(const QJsonObject &reply, int status)
{
    QString text;
    // Nothing local has changed yet at this point, so an unconfirmed logout just reports its text.
    if (!AccountState::logoutConfirmed(status, reply, &text)) {
        fail(text);
        return;
    }
    const auto rule = [](QJsonObject &state, const SyncState::SaveCallback &save, QString *problem) {
        return AccountState::logout(state, save, problem);
    };
    QString problem;
    // `text` is captured and shown only after the write, so the window doesn't say "Signed out"
    // while the stored account still exists.
    const auto done = [this, text](bool written, const QJsonObject &state, const QString &failure) {
        if (!written) {
            fail(failure);
            return;
        }
        // Same order as in enterSession: the epoch is raised first, then the signed-out state is
        // applied and the old account's results are cleared.
        m_requests->moveOn();
        applyDurable(state);
        clearSessionResults();
        m_busy = false;
        m_message = text;
        Q_EMIT changed();
        // The sign-in options are loaded again for the forms that follow a logout.
        loadAuthInfo();
    };
    if (!commitRule(rule, &problem, done))
        fail(problem);
}

void Controller::registerAccount(
    const QString &email, const QString &name, const QString &password, const QString &confirm)
{
    if (m_norvelCentralMode) {
        beginNorvelSignin();
        return;
    }
    if (m_busy || m_readOnly)
        return;
    if (waitForPush([this, email, name, password, confirm] { registerAccount(email, name, password, confirm); }))
        return;
    // From here on a refusal is a status code for the form, not a message through fail. changed()
    // follows setAccountStatus each time, since that method doesn't emit it.
    if (!accountTransportAllowed()) {
        setAccountStatus(false, QStringLiteral("transport"));
        Q_EMIT changed();
        return;
    }
    if (!m_registrationOpen) {
        setAccountStatus(false, QStringLiteral("registration_closed"));
        Q_EMIT changed();
        return;
    }
    // m_passwordMinimum can raise the required length; registrationProblem doesn't let it fall
    // below 15.
    const QString problem = AccountForms::registrationProblem(email, name, password, confirm, m_passwordMinimum);
    if (!problem.isEmpty()) {
        setAccountStatus(false, problem);
        Q_EMIT changed();
        return;
    }
    beginUserRequest();
    // The result of an earlier attempt is cleared so that it can't be read as the answer to this
    // one.
    m_accountStatus = QJsonObject();
    Q_EMIT changed();
    send("POST", QStringLiteral("/auth/register"), AccountForms::registrationRequest(email, name, password),
        [this](const QJsonObject &reply, int status) {
            // Registration opens no session: the reply becomes a status, nothing is committed, and
            // the user signs in separately.
            const QJsonObject outcome = AccountForms::registrationOutcome(status, reply);
            m_busy = false;
            m_accountStatus = outcome;
            Q_EMIT changed();
        });
}

// Follows the same path as registerAccount, but the email is the one field to check and
// m_registrationOpen doesn't matter, as the account is expected to exist.
void Controller::requestPasswordRecovery(const QString &email)
{
    if (m_norvelCentralMode) {
        beginNorvelSignin();
        return;
    }
    if (m_busy || m_readOnly)
        return;
    if (waitForPush([this, email] { requestPasswordRecovery(email); }))
        return;
    if (!accountTransportAllowed()) {
        setAccountStatus(false, QStringLiteral("transport"));
        Q_EMIT changed();
        return;
    }
    if (!AccountForms::emailProblem(email).isEmpty()) {
        setAccountStatus(false, QStringLiteral("email"));
        Q_EMIT changed();
        return;
    }
    beginUserRequest();
    m_accountStatus = QJsonObject();
    Q_EMIT changed();
    send("POST", QStringLiteral("/auth/recovery"), AccountForms::recoveryRequest(email),
        [this](const QJsonObject &reply, int status) {
            // An accepted request (202) shows the server's own message as the detail; no password
            // or session changes here.
            const QJsonObject outcome = AccountForms::recoveryOutcome(status, reply);
            m_busy = false;
            m_accountStatus = outcome;
            Q_EMIT changed();
        });
}

void Controller::openAccountPage()
{
    // Without an allowed address the call does nothing and leaves the status as it is.
    if (accountTransportAllowed())
        openUrl(QUrl(m_server + QStringLiteral("/account/")));
}

void Controller::clearAccountStatus()
{
    m_accountStatus = QJsonObject();
    Q_EMIT changed();
}

// Builds the same {ok, code, detail} shape as the AccountForms outcomes, so the window reads one
// format. Callers emit changed() themselves, after their other members are set.
void Controller::setAccountStatus(bool ok, const QString &code, const QString &detail)
{
    m_accountStatus = QJsonObject { { QStringLiteral("ok"), ok }, { QStringLiteral("code"), code },
        { QStringLiteral("detail"), detail } };
}

bool Controller::accountTransportAllowed() const
{
    return !m_server.isEmpty() && AccountState::transportAllowed(m_server);
}

// Called when a session is entered or ended, but not after a password renewal.
void Controller::clearSessionResults()
{
    m_report = QJsonObject();
    m_reportRows = QJsonArray();
    m_reportRowList.clear();
    // The list has just been emptied together with its source rows, so there is nothing left to
    // rebuild.
    m_reportRowListStale = false;
    m_importJob = QJsonObject();
    // The previous account's import history and reconciliation are its own data too.
    m_importHistory = QJsonArray();
    m_importReconciliation = QJsonObject();
    m_importPauseRequested = false;
    clearReview();
}

// Takes the token from the refused reply, not from the current state, so a session already in use
// is not the one that is ended.
void Controller::revokeUnstoredSession(const QString &token)
{
    // Only a token that can travel in a header is sent back; anything else was never usable.
    if (token.isEmpty() || !AccountState::headerSafeToken(token))
        return;
    sendRevocation("POST", QStringLiteral("/auth/logout"), token, QByteArrayLiteral("{\"local_queue_empty\":true}"));
}

// Browser sessions are ended by id with DELETE, where password sessions use the logout path. A
// reply lacking the id or the token is left alone, since the request needs both.
void Controller::revokeUnstoredNativeSession(const QJsonObject &reply)
{
    const QString sessionId = reply.value(QStringLiteral("session")).toObject().value(QStringLiteral("id")).toString();
    const QString token = replyToken(reply);
    if (sessionId.isEmpty() || token.isEmpty())
        return;
    // The id becomes part of the path and the token a header: both must be of their expected form.
    if (!AccountState::revocationAllowed(sessionId, token))
        return;
    sendRevocation("DELETE", QStringLiteral("/account/sessions/") + sessionId, token, QByteArray());
}

// Sends without reporting back: the outcome changes no member and shows no message. The caller
// goes on to tell the user about its own failure.
void Controller::sendRevocation(
    const QByteArray &method, const QString &path, const QString &token, const QByteArray &body)
{
    if (m_server.isEmpty())
        return;
    // toLatin1 loses nothing here, because both callers have checked that the token is visible
    // ASCII.
    QNetworkRequest request = RequestRoutine::apiRequest(m_server, path, token.toLatin1(), 10000);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // The body decides the overload: DELETE comes with an empty one and is sent without content,
    // POST carries JSON.
    QNetworkReply *reply = body.isEmpty() ? m_requests->networkManager()->sendCustomRequest(request, method)
                                          : m_requests->networkManager()->sendCustomRequest(request, method, body);
    StalledTransfer::watch(reply, m_requests->stallRule());
    // The reply owns its own cleanup; deleteLater is needed because an object must not be deleted
    // directly inside its own signal.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

// ---- Browser sign-in ----

bool Controller::norvelPendingCurrent() const
{
    // Judged afresh on each call from the server, request epoch, time, account and queue, so a
    // record that was current can stop being so without being changed itself.
    return NorvelSigninLink::pendingCurrent(m_norvelNativePending, m_server, m_requests->epoch().token(), now().toUTC(),
        accountSignedIn(), m_me.value(QStringLiteral("id")), m_queue.isEmpty());
}

QUrl Controller::norvelSigninUrl() const
{
    // The link is offered only in connection with a current record; callers take an empty URL as
    // no link.
    return m_signinLink.currentUrl(norvelPendingCurrent(), m_norvelNativePending, m_server, now().toUTC());
}

bool Controller::norvelSigninLinkAvailable() const
{
    return !norvelSigninUrl().isEmpty();
}

QString Controller::norvelComparisonCode() const
{
    // Read from the pending record and not from m_signinLink, so clearing the link doesn't remove
    // the code. Without a record the text is empty.
    return m_norvelNativePending.value(QStringLiteral("user_code")).toString();
}

// Writes the record and leaves m_norvelNativePending to the caller. An empty object as `record`
// removes the pending sign-in.
void Controller::persistNorvelPending(const QJsonObject &record, std::function<void(bool saved)> then)
{
    if (m_readOnly || !m_vault->usable()) {
        // `then` runs before this method returns in this case, so callers must have their members
        // in order before they call.
        then(false);
        return;
    }
    // Starts from the whole durable state, as the object written replaces the stored one and the
    // other keys must stay.
    QJsonObject state = durableState();
    state.insert(QStringLiteral("norvel_native_pending"), record);
    commitState(state, std::move(then));
}

// Starts a sign-in, or a renewal when an account is signed in. The steps are: send a challenge,
// store the pending record, then open the browser.
void Controller::beginNorvelSignin()
{
    if (m_busy || m_pushInFlight || !m_norvelCentralMode || !m_norvelSigninAvailable || !m_norvelNativeAvailable) {
        setAccountStatus(false, QStringLiteral("norvel_unavailable"));
        Q_EMIT changed();
        // The options may be outdated or not loaded yet, so they are asked for again, but not
        // while other work is running.
        if (!m_busy && !m_pushInFlight)
            ensureAuthInfo();
        return;
    }
    if (m_readOnly || !m_vault->usable()) {
        fail(QStringLiteral("Unlock protected OS storage before Norvel sign-in"));
        return;
    }
    if (!AccountState::transportAllowed(m_server)) {
        fail(QStringLiteral("Central sign-in requires HTTPS or loopback"));
        return;
    }
    // One sign-in at a time: a record blocks a second start even when it has expired, until
    // checkNorvelSignin or cancelNorvelSignin has removed it.
    if (!m_norvelNativePending.isEmpty()) {
        setAccountStatus(false, QStringLiteral("norvel_pending"));
        Q_EMIT changed();
        return;
    }
    m_signinLink.clear();
    QString expectedUserId;
    // A signed-in account makes this a renewal, so its id is sent along and queued work may stay.
    // Without an account, queued work would have no proven owner, so it stops the sign-in.
    if (accountSignedIn()) {
        QString problem;
        expectedUserId = AccountState::retainedUser(durableState(), &problem);
        if (expectedUserId.isEmpty()) {
            fail(problem);
            return;
        }
    } else if (!m_queue.isEmpty()) {
        fail(QStringLiteral("Resolve pending work before signing in"));
        return;
    }
    // The server receives the challenge derived from the verifier at the start. The verifier
    // itself goes into the pending record, from which the exchange request is built later.
    const QString verifier = NorvelSigninLink::makeVerifier();
    beginUserRequest();
    m_accountStatus = QJsonObject();
    Q_EMIT changed();
    // Epoch and actor are noted before sending, so that the reply can be matched with the session
    // that asked for it.
    const Epoch::Token requests = m_requests->epoch().token();
    const QString identityId = actorId();
    send("POST", QStringLiteral("/auth/norvel/native/start"),
        NorvelSigninLink::startRequest(NorvelSigninLink::challenge(verifier), expectedUserId),
        [this, requests, identityId, expectedUserId, verifier](const QJsonObject &reply, int status) {
            onNorvelStartReply(reply, status, requests, identityId, expectedUserId, verifier);
        });
}

void Controller::onNorvelStartReply(const QJsonObject &reply, int status, Epoch::Token requests,
    const QString &identityId, const QString &expectedUserId, const QString &verifier)
{
    // The session has moved on since the request was sent, so the reply is dropped. Busy still has
    // to be released, or later actions would stay blocked.
    if (!m_requests->epoch().isCurrent(requests) || !AccountState::sameUserId(actorId(), identityId)) {
        m_busy = false;
        Q_EMIT changed();
        return;
    }
    const QDateTime moment = now().toUTC();
    if (!NorvelSigninLink::startAccepted(status, reply, m_server, moment)) {
        m_busy = false;
        setAccountStatus(false, QStringLiteral("norvel_start_failed"), AccountForms::serverMessage(reply));
        Q_EMIT changed();
        return;
    }
    // The record counts once it is written; busy holds until then.
    const QJsonObject record
        = NorvelSigninLink::pendingRecord(reply, verifier, m_server, m_requests->epoch().token(), expectedUserId);
    // The record must be stored before the browser opens; otherwise the user could approve a
    // sign-in that this device can't complete.
    persistNorvelPending(record, [this, reply, record](bool saved) {
        if (!saved) {
            fail(QStringLiteral("Native sign-in could not be saved securely; browser was not opened"));
            return;
        }
        m_busy = false;
        m_norvelNativePending = record;
        m_signinLink.clear();
        const QString requestId = reply.value(QStringLiteral("request_id")).toString();
        const QUrl link(reply.value(QStringLiteral("verification_uri_complete")).toString(), QUrl::TolerantMode);
        const QDateTime expiry = NorvelSigninLink::parseExpiry(reply.value(QStringLiteral("expires_at")).toString());
        // The clock is read again because the write took time. A link that expires at 12:00:00
        // passes at 11:59:59 but fails here if the write ended at 12:00:00, since equality counts
        // as expired.
        const QDateTime after = now().toUTC();
        if (requestId.isEmpty() || !NorvelSigninLink::allowed(link, m_server) || !expiry.isValid() || expiry <= after) {
            setAccountStatus(false, QStringLiteral("norvel_expired"));
            Q_EMIT changed();
            return;
        }
        // The link's three parts are set together, after the checks, so m_signinLink doesn't hold
        // a link that was refused.
        m_signinLink.requestId = requestId;
        m_signinLink.url = link;
        m_signinLink.expiresAt = expiry;
        setAccountStatus(true, QStringLiteral("norvel_started"));
        Q_EMIT changed();
        openUrl(link);
    });
}

// Asks once whether the browser sign-in is complete. It doesn't repeat by itself here; a waiting
// answer leaves the record for the next call.
void Controller::checkNorvelSignin()
{
    // While another request runs, and above all while a push runs, a completed exchange would raise
    // the request epoch under it: the push reply would be dropped and the chain never end.
    if (m_busy || m_pushInFlight) {
        setAccountStatus(false, QStringLiteral("norvel_unavailable"));
        Q_EMIT changed();
        return;
    }
    if (!norvelPendingCurrent()) {
        m_signinLink.clear();
        // No record means that there is nothing to remove from the store, so no write is started.
        if (m_norvelNativePending.isEmpty()) {
            setAccountStatus(false, QStringLiteral("norvel_expired"));
            Q_EMIT changed();
            return;
        }
        // The stale record goes once its removal is written; it stays when that fails.
        persistNorvelPending(QJsonObject(), [this](bool saved) {
            if (saved)
                m_norvelNativePending = QJsonObject();
            setAccountStatus(false, QStringLiteral("norvel_expired"));
            Q_EMIT changed();
        });
        Q_EMIT changed(); // busy while it is written
        return;
    }
    beginUserRequest();
    Q_EMIT changed();
    // A copy of the record goes with the request, because the member can be emptied or replaced
    // before the answer arrives.
    const QJsonObject sent = m_norvelNativePending;
    send("POST", QStringLiteral("/auth/norvel/native/exchange"), NorvelSigninLink::exchangeRequest(sent),
        [this, sent](const QJsonObject &reply, int status) { onNorvelExchangeReply(sent, reply, status); });
}

void Controller::onNorvelExchangeReply(const QJsonObject &sent, const QJsonObject &reply, int status)
{
    // If request A is cancelled and B is started before A's answer comes, the pending record is
    // current but its request_id is B's. The ids differ, so A's session isn't taken for B's.
    if (!norvelPendingCurrent()
        || m_norvelNativePending.value(QStringLiteral("request_id")) != sent.value(QStringLiteral("request_id"))) {
        m_busy = false;
        // The request was cancelled or replaced meanwhile: a session it brought is kept nowhere,
        // so it must not stay open on the server either.
        if (nativeSessionGranted(status, reply))
            revokeUnstoredNativeSession(reply);
        Q_EMIT changed();
        return;
    }
    // The user hasn't finished in the browser yet. The record stays, so the same request can be
    // checked again.
    if (status == 202) {
        m_busy = false;
        setAccountStatus(true, QStringLiteral("norvel_waiting"));
        Q_EMIT changed();
        return;
    }
    // The record stays after a refusal as well; cancelNorvelSignin clears it for a new start.
    if (!nativeSessionGranted(status, reply)) {
        m_busy = false;
        setAccountStatus(false, QStringLiteral("norvel_exchange_failed"), AccountForms::serverMessage(reply));
        Q_EMIT changed();
        return;
    }
    // As after a password sign-in, the session counts once it is written; busy holds until then.
    const bool renewal = !sent.value(QStringLiteral("expected_user_id")).toString().isEmpty();
    const auto rule = [reply, renewal](QJsonObject &state, const SyncState::SaveCallback &save, QString *problem) {
        // Needed for renewal, which copies the state with its other keys: the used record would
        // otherwise be saved again beside the new session.
        state.remove(QStringLiteral("norvel_native_pending"));
        return renewal ? AccountState::reauthenticate(state, reply, save, problem)
                       : AccountState::login(state, reply, save, problem);
    };
    QString problem;
    const auto done = [this, reply](bool written, const QJsonObject &state, const QString &failure) {
        if (!written) {
            revokeUnstoredNativeSession(reply);
            fail(failure);
            return;
        }
        enterSession(state);
    };
    // As in onLoginReply, both ways of failing revoke the session, here by its id.
    if (!commitRule(rule, &problem, done)) {
        revokeUnstoredNativeSession(reply);
        fail(problem);
    }
}

// Has no plain busy guard, so the user can cancel while an exchange is waiting for its answer;
// onNorvelExchangeReply then finds no matching record.
void Controller::cancelNorvelSignin()
{
    // After a commit under way (a sign-in the exchange completed, a record being stored), whose
    // outcome this would otherwise overwrite in the store.
    if (committing() && waitForPush([this] { cancelNorvelSignin(); }))
        return;
    m_signinLink.clear();
    if (m_norvelNativePending.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    // Taken from memory at once, so that an exchange answered while the removal is written finds
    // nothing to complete; put back when the removal could not be written.
    const QJsonObject record = m_norvelNativePending;
    m_norvelNativePending = QJsonObject();
    // The callback can run at once when the store is not usable. The member is already empty by
    // then, so putting the record back isn't overwritten afterwards.
    persistNorvelPending(QJsonObject(), [this, record](bool saved) {
        if (!saved) {
            m_norvelNativePending = record;
            fail(QStringLiteral("Could not remove the local pending sign-in"));
            return;
        }
        setAccountStatus(false, QStringLiteral("norvel_cancelled"));
        Q_EMIT changed();
    });
    Q_EMIT changed(); // busy while it is written
}

void Controller::copyNorvelSigninLink()
{
    if (m_busy)
        return;
    if (waitForPush([this] { copyNorvelSigninLink(); }))
        return;
    const QUrl link = norvelSigninUrl();
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!link.isEmpty() && application) {
        // The encoded form keeps reserved characters escaped, so the pasted text opens the same
        // address.
        QGuiApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded));
        setAccountStatus(true, QStringLiteral("norvel_link_copied"));
    } else {
        // Dropped so that the window stops offering a link that can't be used.
        m_signinLink.clear();
        setAccountStatus(false, QStringLiteral("norvel_expired"));
    }
    Q_EMIT changed();
}

// Opens the link of the running sign-in again. No new request is sent, so the comparison code and
// the record stay the same.
void Controller::reopenNorvelSignin()
{
    if (m_busy)
        return;
    if (waitForPush([this] { reopenNorvelSignin(); }))
        return;
    const QUrl link = norvelSigninUrl();
    if (link.isEmpty()) {
        m_signinLink.clear();
        setAccountStatus(false, QStringLiteral("norvel_expired"));
    } else if (openUrl(link)) {
        setAccountStatus(true, QStringLiteral("norvel_started"));
    } else {
        // The link is kept when the browser doesn't open, so the user can try again or copy it.
        setAccountStatus(false, QStringLiteral("norvel_browser_unavailable"));
    }
    Q_EMIT changed();
}

// ---- First workspace ----

bool Controller::needsFirstWorkspace() const
{
    // Asks the stored state and the last workspace listing together; a read-only controller
    // doesn't offer creation.
    return !m_readOnly && FirstWorkspace::needed(durableState(), m_noWorkspaceListed);
}

void Controller::createFirstWorkspace(const QString &name)
{
    // needsFirstWorkspace is asked here as well as by the window, and again when a waiting call is
    // repeated, since a workspace may have appeared meanwhile.
    if (m_busy || !needsFirstWorkspace())
        return;
    if (waitForPush([this, name] { createFirstWorkspace(name); }))
        return;
    if (!FirstWorkspace::nameProblem(name).isEmpty()) {
        m_firstWorkspaceStatus
            = QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("name") } };
        Q_EMIT changed();
        return;
    }
    if (m_readOnly || !m_vault->usable())
        return;
    // The request is sent only once it is stored. Until then, and when it cannot be stored, the
    // store holds the earlier request, whose answer may have been lost after the server created the
    // workspace: keeping its key is what lets a later retry not create a second one.
    const QJsonObject request = FirstWorkspace::request(
        m_firstWorkspaceRequest, name, m_timezone, QUuid::createUuid().toString(QUuid::WithoutBraces));
    QJsonObject state = durableState();
    state.insert(QStringLiteral("first_workspace_request"), request);
    commitState(state, [this, request](bool written) {
        if (!written) {
            fail(QStringLiteral("Secure local save failed; the retained queue was not acknowledged locally."));
            return;
        }
        // Set after the write, so memory and store name the same request before anything reaches
        // the server.
        m_firstWorkspaceRequest = request;
        beginUserRequest();
        m_firstWorkspaceStatus
            = QJsonObject { { QStringLiteral("ok"), true }, { QStringLiteral("code"), QStringLiteral("creating") } };
        m_message = QStringLiteral("Creating workspace…");
        Q_EMIT changed();
        send(
            "POST", QStringLiteral("/workspaces"), request.value(QStringLiteral("body")).toObject(),
            [this](const QJsonObject &reply, int status) { onFirstWorkspaceReply(reply, status); },
            request.value(QStringLiteral("key")).toString());
    });
    Q_EMIT changed(); // busy while it is written
}

// Three endings: the workspace exists, the result is unsure and the request is kept, or it is
// refused and the request is dropped.
void Controller::onFirstWorkspaceReply(const QJsonObject &reply, int status)
{
    const QJsonObject outcome = FirstWorkspace::outcome(status, reply);
    const QJsonObject shown = outcome.value(QStringLiteral("status")).toObject();
    const QString text = outcome.value(QStringLiteral("message")).toString();
    if (shown.value(QStringLiteral("ok")).toBool()) {
        // The new workspace is selected before the identity is fetched, so touchScope and the
        // fetch already see it.
        m_workspace = outcome.value(QStringLiteral("workspace")).toString();
        touchScope();
        m_busy = false;
        m_firstWorkspaceStatus = shown;
        m_message = text;
        Q_EMIT changed();
        fetchIdentity();
        return;
    }
    // The server may still have created the workspace, so the stored request and its key stay for
    // the next try.
    if (outcome.value(QStringLiteral("keep_request")).toBool()) {
        m_firstWorkspaceStatus = shown;
        fail(text);
        return;
    }
    // The request is dropped whether or not that can be written (a failed write makes the next save
    // a whole one); the refusal is said once the write has ended.
    QJsonObject state = durableState();
    state.insert(QStringLiteral("first_workspace_request"), QJsonObject());
    commitState(state, [this, shown, text](bool) {
        // Cleared in the callback whatever the write gave, so the next attempt starts without the
        // refused request.
        m_firstWorkspaceRequest = QJsonObject();
        m_firstWorkspaceStatus = shown;
        fail(text);
    });
}
