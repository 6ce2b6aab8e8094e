// The stand-in server's accounts over real loopback HTTP: password sign-in and its storage,
// registration, recovery, sign-out and session revocation, and the browser (Norvel) sign-in with
// its PKCE proof, approval page, expiry and single use.
#include "devserverfixture.h"
#include "store.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>
#include <QUrlQuery>
#include <QUuid>

namespace {

// This has to equal the password the fixture gives its accounts, because login() signs in with it
// as the right one and expects 200. Its spaces and its 28 characters keep it valid as an ordinary
// passphrase.
const QString password = QStringLiteral("correct horse battery staple");

// The two halves of a PKCE proof. The challenge is sent when a sign-in starts, and the verifier is
// disclosed at the exchange, where the server can hash it and compare.
struct ProofKey
{
    QString verifier;
    QString challenge;
};

// The result depends on the fill character alone, so calling it twice with 'v' gives the same
// pair, while 'w' gives a well-formed verifier that belongs to another challenge. norvelExchange()
// relies on that for its mismatch row.
ProofKey proofKey(char fill = 'v')
{
    ProofKey key;
    // 43 characters is the shortest verifier PKCE permits, so the default key also exercises the
    // lower bound.
    key.verifier = QString(43, QLatin1Char(fill));
    // The hash covers the verifier's text, not bytes decoded from it. SHA-256 gives 32 bytes,
    // which Base64 turns into 44 characters ending in one "="; dropping that padding leaves 43,
    // and the URL alphabet replaces "+" and "/". Standard Base64 or kept padding would not match
    // an S256 check.
    key.challenge = QString::fromLatin1(QCryptographicHash::hash(key.verifier.toLatin1(), QCryptographicHash::Sha256)
                                            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    return key;
}

// Builds a complete AuthSettings from its defaults and hands it over, so a test that needs a
// further setting has to add it here or pass its own object. Central mode comes with it, which
// makes /v1/auth/login and /v1/auth/register answer 403 from then on.
void enableNorvel(DevServer &server)
{
    AuthSettings settings;
    settings.centralMode = true;
    settings.norvelAccountsEnabled = true;
    settings.norvelSigninAvailable = true;
    settings.norvelNativeAvailable = true;
    server.setAuthSettings(settings);
}

QJsonObject startBody(const ProofKey &key, const QString &expectedUser = QString())
{
    // No code_challenge_method is sent. The "available" row of norvelStart_data() therefore also
    // shows that the server accepts a challenge without one.
    QJsonObject body { { "code_challenge", key.challenge }, { "device_name", "Timer Qt desktop" },
        { "platform", "desktop" } };
    // Without an expected user the key is left out altogether instead of being sent as an empty
    // string, so a first sign-in and a renewal differ in the presence of the field.
    if (!expectedUser.isEmpty())
        body.insert("expected_user_id", expectedUser);
    return body;
}

// Joins what the server returned from the start call with the verifier the client kept back. It
// takes the reply as it is, so callers that need a valid body check that the start succeeded
// first.
QJsonObject exchangeBody(const QJsonObject &started, const ProofKey &key)
{
    return { { "request_id", started.value("request_id") }, { "device_code", started.value("device_code") },
        { "code_verifier", key.verifier } };
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot named like another plus "_data"
// fills the table whose rows the other is run with, once per row. Every test function builds its
// own DevServerFixture, so accounts, sessions and settings do not carry over between tests or
// rows. The slot names are therefore significant: renaming one of a pair separates the test from
// its rows.
class TestDevServerAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void login_data();
    void login();
    void passwordsAreHashed();
    void tokensAreStoredAsDigests();
    void registration_data();
    void registration();
    void recovery_data();
    void recovery();
    void logout_data();
    void logout();
    void revokeSession_data();
    void revokeSession();
    void norvelStart_data();
    void norvelStart();
    void norvelFlow();
    void norvelExchange_data();
    void norvelExchange();
    void approvalPage();
    void accountPage();
};

// An empty code stands for success, since login() compares it with errorCode() on every row. Each
// failing row changes one thing about a body that is otherwise accepted, so the expected code can
// be traced to that change.
void TestDevServerAuth::login_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("central");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    const QJsonObject right { { "email", "ada@tallyway.example" }, { "password", password }, { "client", "native" },
        { "device_name", "Timer Qt desktop" } };
    QTest::newRow("right password") << right << false << 200 << "";
    QJsonObject upper = right;
    upper.insert("email", "  ADA@Tallyway.Example ");
    QTest::newRow("address in other case and blanks") << upper << false << 200 << "";
    QJsonObject wrong = right;
    wrong.insert("password", "correct horse battery stapler");
    QTest::newRow("wrong password") << wrong << false << 401 << "INVALID_CREDENTIALS";
    QJsonObject unknown = right;
    // The status and code are the same as for a wrong password, so the reply does not tell a
    // caller whether an address is registered.
    unknown.insert("email", "nobody@tallyway.example");
    QTest::newRow("unknown address") << unknown << false << 401 << "INVALID_CREDENTIALS";
    QJsonObject missing = right;
    missing.remove("password");
    QTest::newRow("no password") << missing << false << 400 << "INVALID_REQUEST";
    QTest::newRow("central mode refuses passwords") << right << true << 403 << "PASSWORD_SIGNIN_DISABLED";
    QJsonObject renewal = right;
    // A placeholder: the account's id does not exist until login() creates the account, after this
    // table has been built. login() swaps it for the real id.
    renewal.insert("expected_user_id", "$self");
    QTest::newRow("renewal of the same account") << renewal << false << 200 << "";
    QJsonObject other = right;
    // A random but well-formed id, so the refusal comes from comparing accounts and not from the
    // format of the field. The password is right here; it is the account behind it that differs.
    other.insert("expected_user_id", QUuid::createUuid().toString(QUuid::WithoutBraces));
    QTest::newRow("renewal answered by another account") << other << false << 403 << "ACCOUNT_MISMATCH";
}

// Creates the account, adjusts the body and settings for the row, and signs in. Failing rows end
// after the status and code; successful ones go on to prove that the returned token works.
void TestDevServerAuth::login()
{
    QFETCH(QJsonObject, body);
    QFETCH(bool, central);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    // The id is sent in upper case on purpose: the row expects 200, so ids have to be compared
    // without regard to case.
    if (body.value("expected_user_id").toString() == QLatin1String("$self"))
        body.insert("expected_user_id", ada.userId.toUpper());
    if (central)
        enableNorvel(fixture.server());
    const auto reply = fixture.call("POST", QStringLiteral("/v1/auth/login"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    if (status != 200)
        return;
    const QString token = reply.json.value("session_token").toString();
    // 32 random bytes in unpadded Base64 take 43 characters, so this is the length of a token
    // carrying 256 bits.
    QVERIFY(token.size() >= 43);
    // \A and \z tie the pattern to the whole text. With "$" a token ending in a newline would
    // still match.
    QVERIFY(QRegularExpression(QStringLiteral("\\A[A-Za-z0-9_-]+\\z")).match(token).hasMatch());
    const QJsonObject session = reply.json.value("session").toObject();
    QCOMPARE(session.value("user_id").toString(), ada.userId);
    QVERIFY(!QUuid::fromString(session.value("id").toString()).isNull());
    // addAccount() has already opened a session for this account; signing in has to create a new
    // one and not hand that one back.
    QVERIFY(session.value("id").toString() != ada.sessionId);
    const auto me = fixture.call("GET", QStringLiteral("/v1/me"), {}, token);
    QCOMPARE(me.status, 200);
    QCOMPARE(me.json.value("id").toString(), ada.userId);
}

// Both accounts get the same password, so any difference between the stored hashes has to come
// from the salts.
void TestDevServerAuth::passwordsAreHashed()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    const Store::User first = fixture.server().store().user(ada.userId);
    const Store::User second = fixture.server().store().user(bob.userId);
    QCOMPARE(first.salt.size(), 16);
    QCOMPARE(first.hash.size(), 32);
    // The fixture's lowered count, which keeps the tests quick. The check at the end looks at the
    // default options, so that this low value does not hide a weak default.
    QCOMPARE(first.iterations, 1000);
    QVERIFY(!first.hash.contains(password.toUtf8()));
    QVERIFY(first.salt != second.salt);
    QVERIFY(first.hash != second.hash); // the same password, salted apart

    // Production strength unless a test lowers it.
    QVERIFY(DevServer::Options().passwordIterations >= 100000);
}

// Reads the sessions table directly, because the HTTP interface cannot show what form a token is
// stored in.
void TestDevServerAuth::tokensAreStoredAsDigests()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    QSqlQuery query(fixture.server().store().database());
    QVERIFY(query.exec(QStringLiteral("SELECT token_hash FROM sessions")));
    int rows = 0;
    while (query.next()) {
        ++rows;
        QVERIFY(query.value(0).toString() != ada.token);
        // Stricter than the comparison before it: this also catches the token being stored inside
        // a longer text, for example behind a prefix.
        QVERIFY(!query.value(0).toString().contains(ada.token));
    }
    // Without this count the loop would pass on an empty table. The one row is the session that
    // addAccount() opened.
    QCOMPARE(rows, 1);
}

// The setting column holds words that registration() turns into AuthSettings. Delivery stays empty
// on refused rows, as the test returns before reading it.
void TestDevServerAuth::registration_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("delivery");
    // The blanks around the address are deliberate: registration() later signs in with the trimmed
    // form. 15 characters is just long enough, as the next password row shows by failing with 14.
    const QJsonObject good { { "email", " new@tallyway.example " }, { "display_name", "New Person" },
        { "password", QString(15, u'p') } };
    QTest::newRow("new account, no mail service") << good << "" << 201 << ""
                                                  << "not_configured";
    QTest::newRow("new account, verification mail queued") << good << "mail" << 201 << ""
                                                           << "queued";
    QJsonObject shortPassword = good;
    shortPassword.insert("password", QString(14, u'p'));
    QTest::newRow("password of 14 characters") << shortPassword << "" << 422 << "PASSWORD_TOO_SHORT"
                                               << "";
    QJsonObject raised = good;
    // 19 characters would pass the usual minimum of 15, so a refusal here proves that the
    // configured value is the one applied.
    raised.insert("password", QString(19, u'p'));
    QTest::newRow("below a raised minimum of 20") << raised << "minimum 20" << 422 << "PASSWORD_TOO_SHORT"
                                                  << "";
    QJsonObject longPassword = good;
    // Counted in characters, 513 would be well within 1024, so this row fails only if the limit is
    // measured in bytes: 513 times 2 is 1,026.
    longPassword.insert("password", QString(513, QChar(0x05D0))); // 1,026 bytes in UTF-8
    QTest::newRow("password over 1024 bytes") << longPassword << "" << 422 << "PASSWORD_TOO_LONG"
                                              << "";
    QJsonObject badEmail = good;
    badEmail.insert("email", "two@@tallyway.example");
    QTest::newRow("malformed address") << badEmail << "" << 422 << "VALIDATION_FAILED"
                                       << "";
    QJsonObject badName = good;
    badName.insert("display_name", "tab\there");
    QTest::newRow("name with a tab") << badName << "" << 422 << "VALIDATION_FAILED"
                                     << "";
    QJsonObject taken = good;
    taken.insert("email", "ADA@tallyway.example");
    QTest::newRow("address already registered") << taken << "" << 409 << "EMAIL_TAKEN"
                                                << "";
    QTest::newRow("registration closed") << good << "closed" << 403 << "REGISTRATION_CLOSED"
                                         << "";
    QTest::newRow("central mode") << good << "central" << 403 << "PASSWORD_SIGNIN_DISABLED"
                                  << "";
}

// Registers against a server configured for the row and, when that succeeds, proves the account
// usable by signing in to it.
void TestDevServerAuth::registration()
{
    QFETCH(QJsonObject, body);
    QFETCH(QString, setting);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, delivery);
    DevServerFixture fixture;
    // Provides the existing address that the "already registered" row collides with; the other
    // rows do not depend on it.
    fixture.addAccount();
    AuthSettings settings;
    // Each flag is derived from the one word in the setting column, so a row changes at most one
    // of them. An empty word leaves registration open, with no mail and no central mode.
    settings.verificationMail = setting == QLatin1String("mail");
    settings.registrationOpen = setting != QLatin1String("closed");
    settings.centralMode = setting == QLatin1String("central");
    if (setting == QLatin1String("minimum 20"))
        settings.passwordMinimum = 20;
    fixture.server().setAuthSettings(settings);

    const auto reply = fixture.call("POST", QStringLiteral("/v1/auth/register"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    if (status != 201)
        return;
    // Comparing as a QJsonValue checks the type as well, so a missing field or the text "true"
    // fails.
    QCOMPARE(reply.json.value("sign_in_required"), QJsonValue(true));
    QVERIFY(!reply.json.value("id").toString().isEmpty());
    QCOMPARE(reply.json.value("email_verification_delivery").toString(), delivery);
    QVERIFY(!reply.json.contains("session_token")); // registering does not sign in
    // Uses the address without the blanks it was registered with, which shows that the trimmed
    // form was stored. The id in the new session must be the one that registration reported.
    const auto login = fixture.call("POST", QStringLiteral("/v1/auth/login"),
        { { "email", "new@tallyway.example" }, { "password", body.value("password") } });
    QCOMPARE(login.status, 200);
    QCOMPARE(login.json.value("session").toObject().value("user_id"), reply.json.value("id"));
}

// Known and unknown addresses both expect 202, so the reply does not reveal which addresses have
// accounts. A malformed one can be refused openly, since that says nothing about accounts.
void TestDevServerAuth::recovery_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("status");
    QTest::newRow("known address") << "ada@tallyway.example" << 202;
    QTest::newRow("unknown address answers the same") << "nobody@tallyway.example" << 202;
    QTest::newRow("malformed address") << "not an address" << 422;
}

void TestDevServerAuth::recovery()
{
    QFETCH(QString, email);
    QFETCH(int, status);
    DevServerFixture fixture;
    fixture.addAccount();
    const auto reply = fixture.call("POST", QStringLiteral("/v1/auth/recovery"), { { "email", email } });
    QCOMPARE(reply.status, status);
    if (status == 202)
        QVERIFY(!reply.json.value("message").toString().isEmpty());
}

void TestDevServerAuth::logout_data()
{
    QTest::addColumn<bool>("globalLogout");
    QTest::addColumn<int>("status");
    QTest::newRow("local sign-out") << false << 200;
    QTest::newRow("global sign-out awaiting confirmation") << true << 202;
}

// The session that signs out ends at once in both rows. The 202 for a global sign-out concerns the
// part still awaiting confirmation, and the local token must already be refused by then.
void TestDevServerAuth::logout()
{
    QFETCH(bool, globalLogout);
    QFETCH(int, status);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    // A second session of the same account, to tell ending one session from ending all of the
    // account's sessions.
    const QString other = fixture.server().createSession(ada.userId).token;
    AuthSettings settings;
    settings.norvelGlobalLogout = globalLogout;
    fixture.server().setAuthSettings(settings);
    const auto reply
        = fixture.call("POST", QStringLiteral("/v1/auth/logout"), { { "local_queue_empty", true } }, ada.token);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.json.value("local_signed_out"), QJsonValue(true));
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, ada.token).status, 401);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, other).status, 200); // only that session ends
    // An ended token no longer authenticates, so repeating the sign-out gives 401 and not a second
    // success.
    QCOMPARE(fixture.call("POST", QStringLiteral("/v1/auth/logout"), {}, ada.token).status, 401);
}

// Another account's session answers exactly like one that does not exist, so a caller cannot find
// out which session ids are in use.
void TestDevServerAuth::revokeSession_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::newRow("own session") << "own" << 204;
    QTest::newRow("another account's session") << "other" << 404;
    QTest::newRow("unknown session") << "unknown" << 404;
}

// Ada makes the call in every row, and the test then checks both accounts' tokens to see that
// nothing but the intended session ended.
void TestDevServerAuth::revokeSession()
{
    QFETCH(QString, target);
    QFETCH(int, status);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    // Anything other than "own" or "other" falls through to a fresh random id, which has the right
    // form but matches no session.
    const QString id = target == QLatin1String("own") ? ada.sessionId
        : target == QLatin1String("other")            ? bob.sessionId
                                                      : QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto reply = fixture.call("DELETE", QStringLiteral("/v1/account/sessions/") + id, {}, ada.token);
    QCOMPARE(reply.status, status);
    // With "own", Ada revokes the very session she is calling with, so a 204 leaves her token
    // refused with 401. After a 404 it has to go on working.
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, ada.token).status, status == 204 ? 401 : 200);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, bob.token).status, 200);
}

// The change column names the one thing norvelStart() alters in an otherwise valid request; an
// empty value alters nothing.
void TestDevServerAuth::norvelStart_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("available") << "" << 200 << "";
    QTest::newRow("renewing an account") << "expected" << 200 << "";
    QTest::newRow("not offered by the server") << "unavailable" << 403 << "NORVEL_UNAVAILABLE";
    QTest::newRow("challenge too short") << "short" << 400 << "INVALID_CODE_CHALLENGE";
    QTest::newRow("plain challenge method") << "plain" << 400 << "INVALID_CODE_CHALLENGE";
    QTest::newRow("expected user not an id") << "bad expected" << 400 << "INVALID_REQUEST";
}

// Checks the start call alone. Refused rows end at the error code, while accepted ones have every
// returned field examined, the link in particular.
void TestDevServerAuth::norvelStart()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    // The "unavailable" row keeps the server's initial settings, so the refusal comes from the
    // server's state while the body itself is valid.
    if (change != QLatin1String("unavailable"))
        enableNorvel(fixture.server());
    QJsonObject body = startBody(proofKey(), change == QLatin1String("expected") ? ada.userId : QString());
    if (change == QLatin1String("short"))
        body.insert("code_challenge", "abc");
    if (change == QLatin1String("plain"))
        body.insert("code_challenge_method", "plain");
    if (change == QLatin1String("bad expected"))
        body.insert("expected_user_id", "me");
    const auto reply = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/start"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    if (status != 200)
        return;
    // toString() gives an empty text for a missing field and for one that is not a string, so both
    // fail here. QVERIFY2 prints the key, as the line alone would not say which one was at fault.
    for (const char *key : { "request_id", "device_code", "user_code", "verification_uri_complete", "expires_at" })
        QVERIFY2(!reply.json.value(QLatin1String(key)).toString().isEmpty(), key);
    QVERIFY(reply.json.value("device_code").toString().size() >= 43);
    const QDateTime expires = QDateTime::fromString(reply.json.value("expires_at").toString(), Qt::ISODate);
    QVERIFY(expires > QDateTime::currentDateTimeUtc());
    // The link must be recognisable as this server's own sign-in page.
    const QUrl link(reply.json.value("verification_uri_complete").toString());
    QCOMPARE(link.scheme(), fixture.url().scheme());
    QCOMPARE(link.host(), fixture.url().host());
    // The test server's port has to appear in the link, or a browser would open the scheme's
    // default port instead.
    QCOMPARE(link.port(), fixture.url().port());
    QCOMPARE(link.path(), QStringLiteral("/v1/auth/norvel/native"));
    // User information ahead of the host can make a link look as if it led elsewhere, so none is
    // accepted.
    QVERIFY(link.userInfo().isEmpty());
    QVERIFY(!link.hasFragment());
    // The code in the link must be the one shown to the user, so that both can be compared on the
    // approval page.
    QCOMPARE(QUrlQuery(link).queryItemValue("user_code"), reply.json.value("user_code").toString());
}

// Follows one request through its states: pending (202), approved and exchanged (200), then used
// (409). The same body is sent each time, so the differing answers come from the request's state
// on the server.
void TestDevServerAuth::norvelFlow()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    enableNorvel(fixture.server());
    const ProofKey key = proofKey();
    const auto started = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/start"), startBody(key));
    QCOMPARE(started.status, 200);

    auto exchange
        = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key));
    QCOMPARE(exchange.status, 202);
    QVERIFY(!exchange.json.isEmpty());
    exchange = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key));
    QCOMPARE(exchange.status, 202); // waiting as often as asked

    // Stands in for a person approving in the browser; approvalPage() covers the same step through
    // the HTML form.
    QVERIFY(fixture.server().approveSignin(started.json.value("request_id").toString(), ada.userId));
    exchange = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key));
    QCOMPARE(exchange.status, 200);
    QCOMPARE(exchange.json.value("authenticated"), QJsonValue(true));
    QCOMPARE(exchange.json.value("auth_mode").toString(), QStringLiteral("native_session"));
    QCOMPARE(exchange.json.value("session").toObject().value("user_id").toString(), ada.userId);
    const QString token = exchange.json.value("session_token").toString();
    QVERIFY(token.size() >= 43);
    QCOMPARE(fixture.call("GET", QStringLiteral("/v1/me"), {}, token).json.value("id").toString(), ada.userId);

    // The same proof that worked a moment ago is refused, so one approval yields one session.
    exchange = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key));
    QCOMPARE(exchange.status, 409);
    QCOMPARE(exchange.errorCode(), QStringLiteral("SIGNIN_REQUEST_USED"));
}

// Apart from "pending", these rows are approved before the exchange, so a refusal is due to the
// change named and not to a missing approval.
void TestDevServerAuth::norvelExchange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("approved") << "" << 200 << "";
    QTest::newRow("another verifier") << "verifier" << 400 << "PKCE_MISMATCH";
    QTest::newRow("verifier too short") << "short verifier" << 400 << "PKCE_MISMATCH";
    QTest::newRow("another device code") << "device code" << 400 << "INVALID_DEVICE_CODE";
    QTest::newRow("unknown request") << "request" << 404 << "SIGNIN_REQUEST_NOT_FOUND";
    QTest::newRow("expired request") << "expired" << 410 << "SIGNIN_REQUEST_EXPIRED";
    QTest::newRow("not yet approved") << "pending" << 202 << "";
    QTest::newRow("approved by another account than the renewed one") << "mismatch" << 403 << "ACCOUNT_MISMATCH";
    QTest::newRow("fields missing") << "missing" << 400 << "INVALID_REQUEST";
}

// Starts and approves a request, spoils one part of the exchange, and checks the answer. For some
// refusals it then repeats the exchange with the right body to see whether the request survived.
void TestDevServerAuth::norvelExchange()
{
    QFETCH(QString, change);
    QFETCH(int, status);
    QFETCH(QString, code);
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    const auto bob = fixture.addAccount(QStringLiteral("bob@tallyway.example"));
    enableNorvel(fixture.server());
    const ProofKey key = proofKey();
    // For "mismatch" the request is started as a renewal for Ada but approved below as Bob.
    // Otherwise no particular account is expected.
    const auto started = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/start"),
        startBody(key, change == QLatin1String("mismatch") ? ada.userId : QString()));
    QCOMPARE(started.status, 200);
    const QString requestId = started.json.value("request_id").toString();
    if (change != QLatin1String("pending"))
        QVERIFY(
            fixture.server().approveSignin(requestId, change == QLatin1String("mismatch") ? bob.userId : ada.userId));

    QJsonObject body = exchangeBody(started.json, key);
    // Starts from a correct body and replaces or removes one field. The wrong verifier and device
    // code keep the length of 43, so they are refused for their value and not their size.
    if (change == QLatin1String("verifier"))
        body.insert("code_verifier", proofKey('w').verifier);
    else if (change == QLatin1String("short verifier"))
        body.insert("code_verifier", "vvv");
    else if (change == QLatin1String("device code"))
        body.insert("device_code", QString(43, u'd'));
    else if (change == QLatin1String("request"))
        body.insert("request_id", QUuid::createUuid().toString(QUuid::WithoutBraces));
    else if (change == QLatin1String("missing"))
        body.remove("code_verifier");
    else if (change == QLatin1String("expired")) {
        // Moves the expiry into the past directly in the database, which saves waiting for it. The
        // request is approved and the proof is right, so the 410 shows that expiry outweighs both.
        QSqlQuery query(fixture.server().store().database());
        query.prepare(QStringLiteral("UPDATE signin_requests SET expires_at = ? WHERE id = ?"));
        query.addBindValue(QStringLiteral("2020-01-01T00:00:00Z"));
        query.addBindValue(requestId);
        QVERIFY(query.exec());
    }
    const auto reply = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), body);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.errorCode(), code);
    // Ties the token to success in both directions: refused and pending answers must not carry
    // one, and a 200 must.
    QCOMPARE(reply.json.contains("session_token"), status == 200);

    // A refused proof does not use the request up; the right one still completes it.
    if (change == QLatin1String("verifier") || change == QLatin1String("device code")) {
        // Sends the untouched body, so a 200 shows that the earlier failure changed nothing in the
        // request.
        QCOMPARE(
            fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key))
                .status,
            200);
    }
    // A request refused for the wrong account is used up.
    if (change == QLatin1String("mismatch")) {
        // Even the correct body now gets 409, the same answer as after a completed exchange.
        QCOMPARE(
            fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key))
                .status,
            409);
    }
}

// Goes through the sign-in as a browser would: open the link, fail with a wrong password, approve
// with the right one, then let the client collect its session.
void TestDevServerAuth::approvalPage()
{
    DevServerFixture fixture;
    const auto ada = fixture.addAccount();
    enableNorvel(fixture.server());
    const ProofKey key = proofKey();
    QJsonObject body = startBody(key);
    // The device name is supplied by the client and shown on the page, so markup in it has to come
    // out as text.
    body.insert("device_name", "<script>alert(1)</script>");
    const auto started = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/start"), body);
    const QUrl link(started.json.value("verification_uri_complete").toString());
    // The link is absolute but the fixture takes a path, so path and query are put together again.
    // FullyEncoded keeps the percent-encoding intact for the request.
    const QString path = link.path() + QLatin1Char('?') + link.query(QUrl::FullyEncoded);

    auto page = fixture.call("GET", path);
    QCOMPARE(page.status, 200);
    QVERIFY(page.header("Content-Type").startsWith("text/html"));
    QVERIFY(page.body.contains(started.json.value("user_code").toString().toUtf8()));
    // This searches the whole page, so adding a plain script element to the page itself would also
    // fail the test.
    QVERIFY(!page.body.contains("<script>"));
    QVERIFY(page.body.contains("&lt;script&gt;"));

    // The request id is real and only the code is wrong, so knowing the id is not enough to open
    // the page.
    const QString wrongCode = QStringLiteral("/v1/auth/norvel/native?request_id=%1&user_code=XXXX-XXXX")
                                  .arg(started.json.value("request_id").toString());
    QCOMPARE(fixture.call("GET", wrongCode).status, 404);

    // Posts the approval form with a given password and without a session token, as the email and
    // password in the form are what identify the user.
    const auto form = [&](const QString &pass) {
        QUrlQuery fields;
        fields.addQueryItem("request_id", started.json.value("request_id").toString());
        fields.addQueryItem("user_code", started.json.value("user_code").toString());
        fields.addQueryItem("email", ada.email);
        // Forms write a space as "+", but QUrlQuery would send it as %20 and leaves a "+" as it
        // is, so the swap is made by hand. A password containing a real plus sign would be read as
        // having a space there.
        fields.addQueryItem("password", QString(pass).replace(QLatin1Char(' '), QLatin1Char('+')));
        return fixture.callRaw("POST", QStringLiteral("/v1/auth/norvel/native/approve"),
            fields.query(QUrl::FullyEncoded).toUtf8(), QString(),
            { { "Content-Type", "application/x-www-form-urlencoded" } });
    };
    QCOMPARE(form(QStringLiteral("not the password at all")).status, 401);
    // A wrong password neither approves nor uses up the request; the client simply keeps waiting.
    QCOMPARE(
        fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key)).status,
        202);
    // Central mode is on here, yet the page accepts the password. What that mode refuses is the
    // direct password sign-in.
    page = form(ada.password);
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("approved"));
    const auto exchange
        = fixture.call("POST", QStringLiteral("/v1/auth/norvel/native/exchange"), exchangeBody(started.json, key));
    QCOMPARE(exchange.status, 200);
    QCOMPARE(exchange.json.value("session").toObject().value("user_id").toString(), ada.userId);
}

// Sends no token and creates no account, so the page has to be served to someone who is not signed
// in.
void TestDevServerAuth::accountPage()
{
    DevServerFixture fixture;
    const auto page = fixture.call("GET", QStringLiteral("/account/"));
    QCOMPARE(page.status, 200);
    QVERIFY(page.header("Content-Type").startsWith("text/html"));
    QVERIFY(page.body.contains("<h1>"));
}

// Supplies a main() with a QCoreApplication, whose event loop the network code needs, and without
// a GUI, so the tests run where there is no display. The .moc include after it is required because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestDevServerAuth)
#include "tst_devserver_auth.moc"
