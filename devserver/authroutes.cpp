// Accounts and sessions: password sign-in, registration, recovery, sign-out, revoking one session,
// and the browser (Norvel) sign-in for native clients: start hands out a device code and a link,
// the person approves at the link (authpages.cpp), and exchange trades the approved request for a
// session once, proven by the PKCE verifier (S256).
#include "credentials.h"
#include "devhelpers.h"
#include "routes.h"
#include "store.h"

#include <QRegularExpression>

#include <openssl/rand.h>

namespace {

using Access = DevServer::Access;

// Approval and exchange must both fit into these ten minutes: a request created at 12:00:00 is
// refused by both from 12:10:00 on.
constexpr int signinLifetimeSeconds = 600;

// The shared refusal of login, registration and recovery while centralMode is set. Each of them
// tests this before it looks at the request body.
DevReply centralOnly()
{
    return Dev::error(403, QStringLiteral("PASSWORD_SIGNIN_DISABLED"),
        QStringLiteral("This server signs people in through Norvel accounts only."));
}

// A missing, non-text or unacceptable name never stops a sign-in; it is replaced by a fixed label.
// The name is trimmed before it is checked.
QString deviceName(const QJsonObject &body)
{
    const QString name = body.value(QStringLiteral("device_name")).toString().trimmed();
    return Dev::validName(name) ? name : QStringLiteral("Unknown device");
}

// The part of a session that clients may see. The token is not among these fields; sessionReply()
// adds it beside this object.
QJsonObject sessionObject(const Store::Session &session)
{
    return { { QStringLiteral("id"), session.id }, { QStringLiteral("user_id"), session.userId },
        { QStringLiteral("auth_mode"), session.authMode }, { QStringLiteral("device_name"), session.deviceName },
        { QStringLiteral("created_at"), session.createdAt } };
}

// Call this only after startSession() returned a token, because the session and the user are read
// back from the store by the ids in account. The token is taken from account itself. Native
// sign-ins get two more fields at the top level of the reply.
DevReply sessionReply(DevServer &server, const DevServer::Account &account, const QString &authMode)
{
    const Store::Session session = server.store().session(account.sessionId);
    QJsonObject body { { QStringLiteral("session"), sessionObject(session) },
        { QStringLiteral("session_token"), account.token },
        { QStringLiteral("user"), server.store().user(account.userId).identity() } };
    if (authMode == QLatin1String("native_session")) {
        body.insert(QStringLiteral("authenticated"), true);
        body.insert(QStringLiteral("auth_mode"), authMode);
    }
    return Dev::json(200, body);
}

DevReply login(DevServer &server, DevRequest &request)
{
    if (server.authSettings().centralMode)
        return centralOnly();
    const QJsonValue email = request.json.value(QStringLiteral("email"));
    const QJsonValue password = request.json.value(QStringLiteral("password"));
    // Testing the JSON type keeps a missing field or a number from being read as an empty string
    // and reported as wrong credentials.
    if (!email.isString() || !password.isString())
        return Dev::error(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("Email and password are required."));
    const Store::User user = server.store().userByEmail(email.toString().trimmed());
    // As in approve(), an unknown address is verified as well, and both failures share one answer
    // that does not tell which part was wrong.
    const bool verified = Credentials::verify(
        password.toString(), user.salt, user.hash, user.valid() ? user.iterations : server.passwordIterations());
    if (!user.valid() || !verified)
        return Dev::error(
            401, QStringLiteral("INVALID_CREDENTIALS"), QStringLiteral("Email or password is incorrect."));
    const QJsonValue expected = request.json.value(QStringLiteral("expected_user_id"));
    // Absent and null both mean that no particular account is expected. A value of another type,
    // such as 7, reads as an empty string, matches no account id and is refused. The test follows
    // the password check, so only someone who knows the password learns of the mismatch.
    if (!expected.isUndefined() && !expected.isNull() && expected.toString().compare(user.id, Qt::CaseInsensitive) != 0)
        return Dev::error(403, QStringLiteral("ACCOUNT_MISMATCH"),
            QStringLiteral("This is not the account that owns the work kept on this device."));
    // The session starts last, so a refused login leaves none behind. An empty token is the sign
    // that it could not be created.
    const DevServer::Account account
        = server.startSession(user.id, QStringLiteral("password"), deviceName(request.json));
    if (account.token.isEmpty())
        return Dev::storeFailure();
    return sessionReply(server, account, QStringLiteral("password"));
}

// Refusals that concern the whole server come first, then the checks of the fields, and only then
// the lookup and the write in the store.
DevReply registerAccount(DevServer &server, DevRequest &request)
{
    const AuthSettings settings = server.authSettings();
    if (settings.centralMode)
        return centralOnly();
    if (!settings.registrationOpen)
        return Dev::error(
            403, QStringLiteral("REGISTRATION_CLOSED"), QStringLiteral("This server does not accept new accounts."));
    const QString email = request.json.value(QStringLiteral("email")).toString().trimmed();
    const QString name = request.json.value(QStringLiteral("display_name")).toString();
    const QJsonValue password = request.json.value(QStringLiteral("password"));
    if (!Dev::validEmail(email))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("Enter a valid email address."));
    if (!Dev::validName(name))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"),
            QStringLiteral("The display name must have 1 to 200 characters and no control characters."));
    // The setting can raise the minimum but not lower it below 15.
    const int minimum = qMax(15, settings.passwordMinimum);
    // Counts code points and not UTF-16 units. Eight emoji outside the basic plane have a QString
    // size of 16 but count as 8 here, so they are too short for a minimum of 15.
    if (!password.isString() || password.toString().toUcs4().size() < minimum)
        return Dev::error(422, QStringLiteral("PASSWORD_TOO_SHORT"),
            QStringLiteral("The password needs at least %1 characters.").arg(minimum));
    // This limit is in UTF-8 bytes, unlike the minimum: 400 characters of three bytes each make
    // 1200 bytes and are refused, while 400 ASCII letters pass.
    if (password.toString().toUtf8().size() > 1024)
        return Dev::error(
            422, QStringLiteral("PASSWORD_TOO_LONG"), QStringLiteral("The password is longer than 1024 bytes."));
    // Looking the address up first lets the client get a specific 409; a failure inside
    // createUser() can only be reported as a store failure.
    if (server.store().userByEmail(email).valid())
        return Dev::error(
            409, QStringLiteral("EMAIL_TAKEN"), QStringLiteral("An account with this email address already exists."));
    QString zone = request.json.value(QStringLiteral("timezone")).toString();
    // A missing or unknown time zone does not fail the registration; the default takes its place.
    if (!Dev::validTimezone(zone))
        zone = QStringLiteral("Asia/Jerusalem");
    const DevServer::Account account = server.createUser(email, password.toString(), name.trimmed(), zone, false);
    // The user id is tested here and not the token, since this reply hands out no session. The
    // client has to call login afterwards, as sign_in_required tells it.
    if (account.userId.isEmpty())
        return Dev::storeFailure();
    return Dev::json(201,
        { { QStringLiteral("id"), account.userId }, { QStringLiteral("email"), account.email },
            { QStringLiteral("display_name"), name.trimmed() }, { QStringLiteral("sign_in_required"), true },
            { QStringLiteral("email_verification_delivery"),
                settings.verificationMail ? QStringLiteral("queued") : QStringLiteral("not_configured") } });
}

DevReply recovery(DevServer &server, DevRequest &request)
{
    if (server.authSettings().centralMode)
        return centralOnly();
    const QString email = request.json.value(QStringLiteral("email")).toString().trimmed();
    if (!Dev::validEmail(email))
        return Dev::error(422, QStringLiteral("VALIDATION_FAILED"), QStringLiteral("Enter a valid email address."));
    // The answer is the same whether or not the address has an account.
    const Store::User user = server.store().userByEmail(email);
    // For an address without an account user.id is empty, and the request is recorded all the
    // same. Only a failed write changes the answer.
    if (!server.store().recordRecovery(email, user.id))
        return Dev::storeFailure();
    return Dev::json(202,
        { { QStringLiteral("message"),
            QStringLiteral("If an account exists for this address, a password reset link is on its way.") } });
}

DevReply logout(DevServer &server, DevRequest &request)
{
    // Without a session id there is nothing to revoke; the call still succeeds, and the last reply
    // then says "revoked": false.
    if (!request.sessionId.isEmpty() && !server.store().revokeSession(request.sessionId, Dev::stamp(Dev::now())))
        return Dev::storeFailure();
    // The local session is already revoked at this point. The 202 only tells the client that the
    // global part is pending; nothing here waits for it.
    if (server.authSettings().norvelGlobalLogout)
        return Dev::json(202,
            { { QStringLiteral("local_signed_out"), true },
                { QStringLiteral("global_logout"), QStringLiteral("pending") } });
    return Dev::json(200,
        { { QStringLiteral("revoked"), !request.sessionId.isEmpty() }, { QStringLiteral("local_signed_out"), true } });
}

DevReply revokeSession(DevServer &server, DevRequest &request)
{
    const QString id = request.params.value(QStringLiteral("id"));
    const Store::Session session = server.store().session(id);
    // Another person's session gets the same 404 as an unknown id, so the answer does not reveal
    // that it exists. Callers may also name the session they are using.
    if (!session.valid() || session.userId != request.userId)
        return Dev::error(404, QStringLiteral("SESSION_NOT_FOUND"), QStringLiteral("No such session."));
    if (!server.store().revokeSession(id, Dev::stamp(Dev::now())))
        return Dev::storeFailure();
    return Dev::noContent();
}

QString userCode()
{
    static const char alphabet[] = "BCDFGHJKLMNPQRSTVWXZ";
    unsigned char raw[8];
    // An empty string reports that no random bytes could be had. norvelStart() checks for it
    // before it stores anything.
    if (RAND_bytes(raw, sizeof raw) != 1)
        return QString();
    QString code;
    for (int i = 0; i < 8; ++i) {
        if (i == 4)
            code += QLatin1Char('-');
        // sizeof counts the closing zero byte of the literal, hence 21 - 1 = 20 letters. A byte of
        // 45 gives 45 % 20 = 5, the letter H. With the hyphen after the fourth letter the code has
        // nine characters, and openRequest() compares it exactly, hyphen included.
        code += QLatin1Char(alphabet[raw[i] % (sizeof alphabet - 1)]);
    }
    return code;
}

DevReply norvelStart(DevServer &server, DevRequest &request)
{
    const AuthSettings settings = server.authSettings();
    if (!settings.norvelSigninAvailable || !settings.norvelNativeAvailable)
        return Dev::error(403, QStringLiteral("NORVEL_UNAVAILABLE"),
            QStringLiteral("Browser sign-in is not available on this server."));
    // A SHA-256 digest has 32 bytes, or 256 bits; at six bits a character, base64url without
    // padding needs 43. The \z anchor also refuses a trailing line break, which $ would let
    // through.
    static const QRegularExpression challengePattern(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
    const QString challenge = request.json.value(QStringLiteral("code_challenge")).toString();
    const QJsonValue method = request.json.value(QStringLiteral("code_challenge_method"));
    // A missing method is taken as S256. An explicit null is not "undefined", reads as an empty
    // string and is refused.
    if (!challengePattern.match(challenge).hasMatch()
        || (!method.isUndefined() && method.toString() != QLatin1String("S256")))
        return Dev::error(
            400, QStringLiteral("INVALID_CODE_CHALLENGE"), QStringLiteral("Send an S256 code challenge."));
    const QJsonValue expected = request.json.value(QStringLiteral("expected_user_id"));
    if (!expected.isUndefined() && !expected.isNull() && !Dev::isUuid(expected.toString()))
        return Dev::error(
            400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("expected_user_id must be an account id."));

    const QString deviceCode = Dev::newSecret(32);
    const QDateTime now = Dev::now();
    Store::SigninRequest signin;
    signin.id = Dev::newId();
    // Only the hash of the device code is stored. The code itself goes out once, in the reply
    // below, and cannot be read back from the store.
    signin.deviceCodeHash = Dev::sha256Hex(deviceCode.toLatin1());
    signin.codeChallenge = challenge;
    signin.userCode = userCode();
    signin.deviceName = deviceName(request.json);
    // An absent or null value becomes an empty string, which approve() and norvelExchange() both
    // read as "any account".
    signin.expectedUserId = expected.toString().toLower();
    signin.status = QStringLiteral("pending");
    signin.createdAt = Dev::stamp(now);
    signin.expiresAt = Dev::stamp(now.addSecs(signinLifetimeSeconds));
    // The two generated codes are tested first, and || stops at the first failure, so a request
    // without a usable code is never inserted.
    if (deviceCode.isEmpty() || signin.userCode.isEmpty() || !server.store().insertSigninRequest(signin))
        return Dev::storeFailure();

    QUrl link(server.publicBase(request) + QStringLiteral("/v1/auth/norvel/native"));
    // The link carries the user code but not the device code. Someone who has only the link can
    // open the approval page but cannot exchange the request for a session.
    link.setQuery(QStringLiteral("request_id=%1&user_code=%2").arg(signin.id, signin.userCode));
    return Dev::json(200,
        { { QStringLiteral("request_id"), signin.id }, { QStringLiteral("device_code"), deviceCode },
            { QStringLiteral("user_code"), signin.userCode },
            { QStringLiteral("verification_uri_complete"), link.toString(QUrl::FullyEncoded) },
            { QStringLiteral("expires_at"), signin.expiresAt }, { QStringLiteral("interval"), 5 } });
}

// The client repeats this call until the person has approved. Both proofs, device code and
// verifier, are checked before anything about the request's progress is told.
DevReply norvelExchange(DevServer &server, DevRequest &request)
{
    const QJsonValue id = request.json.value(QStringLiteral("request_id"));
    const QJsonValue deviceCode = request.json.value(QStringLiteral("device_code"));
    const QJsonValue verifier = request.json.value(QStringLiteral("code_verifier"));
    if (!id.isString() || !deviceCode.isString() || !verifier.isString())
        return Dev::error(400, QStringLiteral("INVALID_REQUEST"),
            QStringLiteral("request_id, device_code and code_verifier are required."));
    Store &store = server.store();
    const Store::SigninRequest signin = store.signinRequest(id.toString());
    if (!signin.valid())
        return Dev::error(404, QStringLiteral("SIGNIN_REQUEST_NOT_FOUND"), QStringLiteral("No such sign-in request."));
    // The store holds a hash, so the code sent is hashed the same way and the two hex texts are
    // compared.
    if (!Credentials::equalSecrets(
            Dev::sha256Hex(deviceCode.toString().toLatin1()).toLatin1(), signin.deviceCodeHash.toLatin1()))
        return Dev::error(400, QStringLiteral("INVALID_DEVICE_CODE"),
            QStringLiteral("The device code does not belong to this request."));
    static const QRegularExpression verifierPattern(QStringLiteral("\\A[A-Za-z0-9._~-]{43,128}\\z"));
    // The challenge is computed again from the verifier and must equal the one stored at the
    // start. This ties the exchange to the client that began the sign-in, even if the device code
    // became known elsewhere.
    if (!verifierPattern.match(verifier.toString()).hasMatch()
        || !Credentials::equalSecrets(
            Credentials::codeChallenge(verifier.toString()).toLatin1(), signin.codeChallenge.toLatin1()))
        return Dev::error(
            400, QStringLiteral("PKCE_MISMATCH"), QStringLiteral("The code verifier does not match the challenge."));
    // Tested before the expiry, so that a used request is still reported as used once its ten
    // minutes are over.
    if (signin.status == QLatin1String("consumed"))
        return Dev::error(
            409, QStringLiteral("SIGNIN_REQUEST_USED"), QStringLiteral("This sign-in request was already used."));
    // This also ends a request that was approved in time but not exchanged in time.
    if (Dev::storedInstant(signin.expiresAt) <= Dev::now())
        return Dev::error(
            410, QStringLiteral("SIGNIN_REQUEST_EXPIRED"), QStringLiteral("This sign-in request has expired."));
    // Not an error: the client should ask again after the interval, given in seconds. The request
    // is left unchanged.
    if (signin.status != QLatin1String("approved"))
        return Dev::json(202,
            { { QStringLiteral("status"), QStringLiteral("pending") }, { QStringLiteral("request_id"), signin.id },
                { QStringLiteral("interval"), 5 } });

    // Single use: whatever follows, this request cannot be exchanged again.
    if (!store.setSigninStatus(signin.id, QStringLiteral("consumed"), signin.approvedUserId))
        return Dev::storeFailure();
    // approve() makes the same comparison, and it is repeated here before a session can start. The
    // request is already consumed by now, so after a mismatch the client must begin again with
    // norvelStart().
    if (!signin.expectedUserId.isEmpty()
        && signin.expectedUserId.compare(signin.approvedUserId, Qt::CaseInsensitive) != 0)
        return Dev::error(403, QStringLiteral("ACCOUNT_MISMATCH"),
            QStringLiteral("The approving account does not own the work kept on this device."));
    // The device name is the one given at the start, which the person saw on the approval page; a
    // name in this request's body is not read.
    const DevServer::Account account
        = server.startSession(signin.approvedUserId, QStringLiteral("native_session"), signin.deviceName);
    if (account.token.isEmpty())
        return Dev::storeFailure();
    return sessionReply(server, account, QStringLiteral("native_session"));
}

} // namespace

void registerAuthRoutes(DevServer &server)
{
    server.route("POST", QStringLiteral("/v1/auth/login"), { Access::Public }, login);
    server.route("POST", QStringLiteral("/v1/auth/register"), { Access::Public, true }, registerAccount);
    server.route("POST", QStringLiteral("/v1/auth/recovery"), { Access::Public, true }, recovery);
    server.route("POST", QStringLiteral("/v1/auth/logout"), { Access::User }, logout);
    // The name in braces must stay "id", because revokeSession() reads the parameter by that name.
    server.route("DELETE", QStringLiteral("/v1/account/sessions/{id}"), { Access::User }, revokeSession);
    // Start and exchange are public because the client has no session yet; the exchange relies on
    // the proofs in its body instead.
    server.route("POST", QStringLiteral("/v1/auth/norvel/native/start"), { Access::Public }, norvelStart);
    server.route("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), { Access::Public }, norvelExchange);
}
