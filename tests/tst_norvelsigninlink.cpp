/*
 * Checks the rules of NorvelSigninLink one function at a time, from the link check and the
 * challenge through the start request, its reply and the pending record to the URL that is offered
 * in the end. Most tests are tables: a _data slot adds named rows, and the slot of the same name
 * runs once for each row and compares one result. The shared inputs build on each other, because
 * startReply() feeds record(), and record() feeds the exchange, pendingCurrent and currentUrl
 * tests. The current time is passed in as the fixed value now, so no result depends on the clock
 * of the machine.
 */
#include "accounts/norvelsigninlink.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Has no port and no trailing slash. The rows append paths straight to it, and other rows show
// that adding either one changes the outcome.
const QString server = QStringLiteral("https://api.example.com");
// Serves both as the link in the start reply and as the URL that currentUrl() has to give back.
// Its query shows that a link may carry one.
const QString approval = QStringLiteral("https://api.example.com/v1/auth/norvel/native?request=r1");
// Contains lower-case letters on purpose: the row that compares identities in another case relies
// on toUpper() giving a different text.
const QString userId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
// Noon UTC. The start reply expires at 12:10, ten minutes later, so it is still open unless a row
// changes its expiry.
const QDateTime now = QDateTime(QDate(2030, 5, 1), QTime(12, 0), Qt::UTC);

// A reply that startAccepted() takes as it stands. The refusal rows each spoil one field of it or
// the status, so a failing row points at a single rule. A new required field has to be added here
// too, or the rows that expect true will fail.
QJsonObject startReply()
{
    return QJsonObject { { QStringLiteral("request_id"), QStringLiteral("r1") },
        { QStringLiteral("device_code"), QStringLiteral("dc-1") },
        { QStringLiteral("user_code"), QStringLiteral("WXYZ-1234") },
        { QStringLiteral("verification_uri_complete"), approval },
        { QStringLiteral("expires_at"), QStringLiteral("2030-05-01T12:10:00Z") } };
}

// The pending record made from that reply, with verifier "v" and generation 3. Without an argument
// it stands for a new sign-in, with userId for the renewal of that user. The pendingCurrent rows
// depend on the 3: they pass 3 for a match and 4 or 0 for a mismatch.
QJsonObject record(const QString &expectedUserId = QString())
{
    return NorvelSigninLink::pendingRecord(startReply(), QStringLiteral("v"), server, 3, expectedUserId);
}

// Takes the object by value, so the caller's object stays as it was and one good object can serve
// many rows. QJsonValue::Undefined removes the key, which lets a row tell a missing field from an
// empty one.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

} // namespace

class TestNorvelSigninLink : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs each private slot as a test, but calls one ending in _data only to fill the
    // table of the slot named before that ending. Renaming one of a pair without the other cuts
    // the test off from its rows.
    void allowed_data();
    void allowed();
    void challengeVector_data();
    void challengeVector();
    void verifierShape();
    void parseExpiry_data();
    void parseExpiry();
    void startRequest_data();
    void startRequest();
    void startAccepted_data();
    void startAccepted();
    void pendingRecordHoldsEightTexts();
    void exchangeRequest();
    void pendingCurrent_data();
    void pendingCurrent();
    void currentUrl_data();
    void currentUrl();
    void clear();
};

void TestNorvelSigninLink::allowed_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("expected");

    // The one path that is accepted. The rows below vary a single part of the link at a time, and
    // the server only where the port or its absence is the point.
    const QString path = QStringLiteral("/v1/auth/norvel/native");
    QTest::newRow("same origin, exact path") << server + path << server << true;
    QTest::newRow("query allowed") << approval << server << true;
    QTest::newRow("bare query mark allowed") << server + path + QLatin1Char('?') << server << true;
    // Host names do not depend on case and QUrl lower-cases them when parsing, so this is the same
    // origin.
    QTest::newRow("host in other case") << QStringLiteral("https://API.Example.COM") + path << server << true;
    // %6E is the letter n, so the decoded path equals the expected one.
    QTest::newRow("encoded path letter decodes to the path")
        << server + QStringLiteral("/v1/auth/norvel/%6Eative") << server << true;
    // Plain http passes here because the server itself uses it: the scheme has to match the
    // server's, not be https.
    QTest::newRow("loopback with port") << QStringLiteral("http://127.0.0.1:8080") + path
                                        << QStringLiteral("http://127.0.0.1:8080") << true;
    QTest::newRow("other scheme") << QStringLiteral("http://api.example.com") + path << server << false;
    QTest::newRow("other host") << QStringLiteral("https://evil.example.com") + path << server << false;
    // This link begins with the whole server text, so a plain prefix comparison would take it. The
    // host has to be compared as a whole.
    QTest::newRow("host as a suffix") << QStringLiteral("https://api.example.com.evil.net") + path << server << false;
    // 443 is the default port of https, yet writing it out counts as a difference: the port is
    // compared as written, with no default filled in.
    QTest::newRow("port written, server without")
        << QStringLiteral("https://api.example.com:443") + path << server << false;
    QTest::newRow("no port, server with port")
        << server + path << QStringLiteral("https://api.example.com:8443") << false;
    QTest::newRow("other port") << QStringLiteral("https://api.example.com:8444") + path
                                << QStringLiteral("https://api.example.com:8443") << false;
    QTest::newRow("same port") << QStringLiteral("https://api.example.com:8443") + path
                               << QStringLiteral("https://api.example.com:8443") << true;
    QTest::newRow("user info") << QStringLiteral("https://user@api.example.com") + path << server << false;
    // The user info is present but has no text, so a check for non-empty user info alone would not
    // notice it.
    QTest::newRow("empty user info") << QStringLiteral("https://@api.example.com") + path << server << false;
    QTest::newRow("fragment") << server + path + QStringLiteral("#x") << server << false;
    // QUrl tells an empty fragment from none at all, and the mark alone is enough for refusal,
    // unlike the bare query mark above.
    QTest::newRow("bare fragment mark") << server + path + QLatin1Char('#') << server << false;
    QTest::newRow("trailing slash") << server + path + QLatin1Char('/') << server << false;
    QTest::newRow("encoded trailing slash") << server + path + QStringLiteral("%2F") << server << false;
    QTest::newRow("other path") << server + QStringLiteral("/v1/auth/norvel") << server << false;
    // Unlike the host, the path depends on case.
    QTest::newRow("path in other case") << server + QStringLiteral("/v1/auth/Norvel/native") << server << false;
    // Resolving the dot segment would give the accepted path, so this row fixes that the path is
    // compared without resolving it.
    QTest::newRow("dot segment") << server + QStringLiteral("/v1/auth/./norvel/native") << server << false;
    QTest::newRow("no path") << server << server << false;
    // A space cannot stand in a host even in tolerant mode, so allowed() receives an invalid QUrl
    // here and has to answer false.
    QTest::newRow("invalid link") << QStringLiteral("https://api.exa mple.com") + path << server << false;
    QTest::newRow("empty link") << QString() << server << false;
    QTest::newRow("empty server") << server + path << QString() << false;
}

void TestNorvelSigninLink::allowed()
{
    QFETCH(QString, link);
    QFETCH(QString, server);
    QFETCH(bool, expected);
    QCOMPARE(NorvelSigninLink::allowed(QUrl(link, QUrl::TolerantMode), server), expected);
}

void TestNorvelSigninLink::challengeVector_data()
{
    QTest::addColumn<QString>("verifier");
    QTest::addColumn<QString>("challenge");

    // RFC 7636, appendix B.
    QTest::newRow("RFC 7636 appendix B") << "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"
                                         << "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
}

void TestNorvelSigninLink::challengeVector()
{
    QFETCH(QString, verifier);
    QFETCH(QString, challenge);
    // The verifier is hashed with SHA-256 and written as base64url without padding, which turns
    // the 32 bytes of the hash into 43 characters.
    QCOMPARE(NorvelSigninLink::challenge(verifier), challenge);
}

void TestNorvelSigninLink::verifierShape()
{
    // \A and \z bind the whole text. With $ in place of \z, a newline at the end would still
    // match.
    static const QRegularExpression base64Url(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
    QSet<QString> seen;
    for (int i = 0; i < 64; ++i) {
        const QString verifier = NorvelSigninLink::makeVerifier();
        QVERIFY2(base64Url.match(verifier).hasMatch(), "verifier is not 43 base64url characters");
        // 43 characters of 6 bits make 258 bits, which is 32 whole bytes and 2 bits left over.
        QCOMPARE(QByteArray::fromBase64(verifier.toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);
        const QString challenge = NorvelSigninLink::challenge(verifier);
        QVERIFY2(base64Url.match(challenge).hasMatch(), "challenge is not 43 base64url characters");
        seen.insert(verifier);
    }
    // The set drops duplicates, so a size of 64 means that no verifier came up twice. With 32
    // random bytes a chance repeat is out of the question in practice.
    QCOMPARE(seen.size(), 64);
}

void TestNorvelSigninLink::parseExpiry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("UTC") << "2030-05-01T12:10:00Z" << QDateTime(QDate(2030, 5, 1), QTime(12, 10), Qt::UTC);
    QTest::newRow("milliseconds") << "2030-05-01T12:10:00.250Z"
                                  << QDateTime(QDate(2030, 5, 1), QTime(12, 10, 0, 250), Qt::UTC);
    // 15:10 at three hours ahead of UTC is 12:10 UTC.
    QTest::newRow("offset") << "2030-05-01T15:10:00+03:00" << QDateTime(QDate(2030, 5, 1), QTime(12, 10), Qt::UTC);
    // Text that cannot be parsed gives an invalid QDateTime, which callers have to check for.
    QTest::newRow("garbage") << "soon" << QDateTime();
    QTest::newRow("empty") << "" << QDateTime();
}

void TestNorvelSigninLink::parseExpiry()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = NorvelSigninLink::parseExpiry(text);
    QCOMPARE(parsed.isValid(), expected.isValid());
    // Value and time spec matter only for a parsed time. For the failing rows the validity check
    // above is the whole test.
    if (expected.isValid()) {
        QCOMPARE(parsed, expected);
        // QDateTime compares moments, so 15:10+03:00 would equal 12:10 UTC even if left
        // unconverted. This line is what requires the result to be in UTC.
        QCOMPARE(parsed.timeSpec(), Qt::UTC);
    }
}

void TestNorvelSigninLink::startRequest_data()
{
    QTest::addColumn<QString>("expectedUserId");
    QTest::addColumn<QJsonObject>("expected");

    const QJsonObject base { { QStringLiteral("code_challenge"), QStringLiteral("c") },
        { QStringLiteral("device_name"), QStringLiteral("Timer Qt desktop") },
        { QStringLiteral("platform"), QStringLiteral("desktop") } };
    // An empty user id leaves the key out altogether. The objects are compared whole, so an
    // expected_user_id with empty text would fail this row.
    QTest::newRow("new sign-in") << QString() << base;
    QTest::newRow("renewal") << userId << with(base, QStringLiteral("expected_user_id"), userId);
}

void TestNorvelSigninLink::startRequest()
{
    QFETCH(QString, expectedUserId);
    QFETCH(QJsonObject, expected);
    QCOMPARE(NorvelSigninLink::startRequest(QStringLiteral("c"), expectedUserId), expected);
}

void TestNorvelSigninLink::startAccepted_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("expected");

    const QJsonObject good = startReply();
    const QString uri = QStringLiteral("verification_uri_complete");
    const QString path = QStringLiteral("/v1/auth/norvel/native");
    QTest::newRow("accepted") << 200 << good << true;
    // Only 200 is shown to be taken; another success status such as 201 is refused even with a
    // good reply.
    QTest::newRow("not 200") << 201 << good << false;
    QTest::newRow("error status") << 400 << good << false;
    QTest::newRow("request_id empty") << 200 << with(good, QStringLiteral("request_id"), QString()) << false;
    // The field has to be a JSON string; the number 7 is not turned into "7".
    QTest::newRow("request_id a number") << 200 << with(good, QStringLiteral("request_id"), 7) << false;
    QTest::newRow("device_code missing") << 200 << with(good, QStringLiteral("device_code"), QJsonValue::Undefined)
                                         << false;
    QTest::newRow("user_code empty") << 200 << with(good, QStringLiteral("user_code"), QString()) << false;
    // The link in the reply is held to the same origin and path rules as in the allowed() table,
    // so these rows repeat its main cases through startAccepted().
    QTest::newRow("link to another host")
        << 200 << with(good, uri, QStringLiteral("https://evil.example.com") + path) << false;
    QTest::newRow("link with another scheme")
        << 200 << with(good, uri, QStringLiteral("http://api.example.com") + path) << false;
    QTest::newRow("link with a port") << 200 << with(good, uri, QStringLiteral("https://api.example.com:444") + path)
                                      << false;
    QTest::newRow("link with user info") << 200 << with(good, uri, QStringLiteral("https://u@api.example.com") + path)
                                         << false;
    QTest::newRow("link with a fragment") << 200 << with(good, uri, server + path + QStringLiteral("#f")) << false;
    QTest::newRow("link with a trailing slash") << 200 << with(good, uri, server + path + QLatin1Char('/')) << false;
    QTest::newRow("link with another path") << 200 << with(good, uri, server + QStringLiteral("/login")) << false;
    QTest::newRow("link host in upper case")
        << 200 << with(good, uri, QStringLiteral("https://API.EXAMPLE.COM") + path) << true;
    QTest::newRow("link missing") << 200 << with(good, uri, QJsonValue::Undefined) << false;
    QTest::newRow("expiry in the past") << 200
                                        << with(good, QStringLiteral("expires_at"),
                                               QStringLiteral("2030-05-01T11:59:59Z"))
                                        << false;
    // The expiry has to lie after now: at exactly 12:00:00 the reply already counts as expired.
    QTest::newRow("expiry now") << 200
                                << with(good, QStringLiteral("expires_at"), QStringLiteral("2030-05-01T12:00:00Z"))
                                << false;
    QTest::newRow("expiry missing") << 200 << with(good, QStringLiteral("expires_at"), QJsonValue::Undefined) << false;
    QTest::newRow("expiry unparsable") << 200
                                       << with(good, QStringLiteral("expires_at"), QStringLiteral("in ten minutes"))
                                       << false;
}

void TestNorvelSigninLink::startAccepted()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, expected);
    QCOMPARE(NorvelSigninLink::startAccepted(status, reply, server, now), expected);
}

void TestNorvelSigninLink::pendingRecordHoldsEightTexts()
{
    const QJsonObject made = NorvelSigninLink::pendingRecord(
        startReply(), QStringLiteral("verifier-text"), server, 18446744073709551615ULL, userId);
    const QJsonObject expected {
        { QStringLiteral("request_id"), QStringLiteral("r1") },
        { QStringLiteral("device_code"), QStringLiteral("dc-1") },
        { QStringLiteral("verifier"), QStringLiteral("verifier-text") },
        { QStringLiteral("user_code"), QStringLiteral("WXYZ-1234") },
        { QStringLiteral("expires_at"), QStringLiteral("2030-05-01T12:10:00Z") },
        { QStringLiteral("server"), server },
        { QStringLiteral("epoch"), QStringLiteral("18446744073709551615") },
        { QStringLiteral("expected_user_id"), userId },
    };
    QCOMPARE(made, expected);
}

void TestNorvelSigninLink::exchangeRequest()
{
    // The verifier is stored as "verifier" but sent as "code_verifier", and nothing else from the
    // record goes out. The parentheses keep the commas inside the braces from splitting the
    // macro's arguments.
    QCOMPARE(NorvelSigninLink::exchangeRequest(record()),
        (QJsonObject { { QStringLiteral("request_id"), QStringLiteral("r1") },
            { QStringLiteral("device_code"), QStringLiteral("dc-1") },
            { QStringLiteral("code_verifier"), QStringLiteral("v") } }));
}

void TestNorvelSigninLink::pendingCurrent_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("server");
    QTest::addColumn<quint64>("generation");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QJsonValue>("identityId");
    QTest::addColumn<bool>("queueEmpty");
    QTest::addColumn<bool>("expected");

    // Stands for the identity id when nobody is signed in.
    const QJsonValue none(QJsonValue::Undefined);
    const QJsonObject fresh = record();
    const QJsonObject renewal = record(userId);
    QTest::newRow("new sign-in, current") << fresh << server << quint64(3) << false << none << true << true;
    QTest::newRow("empty record") << QJsonObject() << server << quint64(3) << false << none << true << false;
    QTest::newRow("other server") << fresh << QStringLiteral("https://other.example.com") << quint64(3) << false << none
                                  << true << false;
    // The server is compared as text, so even a trailing slash makes the record belong elsewhere.
    QTest::newRow("server differs by a trailing slash")
        << fresh << server + QLatin1Char('/') << quint64(3) << false << none << true << false;
    QTest::newRow("generation moved on") << fresh << server << quint64(4) << false << none << true << false;
    // A lower generation is refused as well as a higher one: it has to equal the recorded 3. A
    // record kept across a restart therefore stops being current once counting begins again at 0.
    QTest::newRow("restart counts from 0") << fresh << server << quint64(0) << false << none << true << false;
    QTest::newRow("expired") << with(fresh, QStringLiteral("expires_at"), QStringLiteral("2030-05-01T11:00:00Z"))
                             << server << quint64(3) << false << none << true << false;
    QTest::newRow("expiry unparsable") << with(fresh, QStringLiteral("expires_at"), QStringLiteral("x")) << server
                                       << quint64(3) << false << none << true << false;
    QTest::newRow("new sign-in, someone signed in")
        << fresh << server << quint64(3) << true << QJsonValue(userId) << true << false;
    // A queued change blocks a new sign-in, while the renewal in the next row goes ahead with one
    // queued.
    QTest::newRow("new sign-in, change queued") << fresh << server << quint64(3) << false << none << false << false;
    QTest::newRow("renewal, same identity")
        << renewal << server << quint64(3) << true << QJsonValue(userId) << false << true;
    // The ids are compared without regard to case, so the upper-case form is still the same user.
    QTest::newRow("renewal, identity in other case")
        << renewal << server << quint64(3) << true << QJsonValue(userId.toUpper()) << true << true;
    QTest::newRow("renewal, other identity")
        << renewal << server << quint64(3) << true << QJsonValue(QStringLiteral("9b2d1c7e-1111-4a2b-8c3d-000000000002"))
        << true << false;
    QTest::newRow("renewal, identity gone") << renewal << server << quint64(3) << false << none << true << false;
}

void TestNorvelSigninLink::pendingCurrent()
{
    // The fetched record and server hide the function and the constant of the same names, so the
    // call below works on the row's values.
    QFETCH(QJsonObject, record);
    QFETCH(QString, server);
    QFETCH(quint64, generation);
    QFETCH(bool, signedIn);
    QFETCH(QJsonValue, identityId);
    QFETCH(bool, queueEmpty);
    QFETCH(bool, expected);
    QCOMPARE(
        NorvelSigninLink::pendingCurrent(record, server, generation, now, signedIn, identityId, queueEmpty), expected);
}

void TestNorvelSigninLink::currentUrl_data()
{
    QTest::addColumn<bool>("pendingCurrent");
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QDateTime>("expiresAt");
    QTest::addColumn<bool>("expected");

    // Ten minutes after now, the same moment as the expiry in the start reply.
    const QDateTime later = now.addSecs(600);
    QTest::newRow("current") << true << "r1" << approval << later << true;
    QTest::newRow("pending not current") << false << "r1" << approval << later << false;
    QTest::newRow("no request id") << true << "" << approval << later << false;
    // The link says r2 while record() holds r1, so the link belongs to another request and is not
    // offered.
    QTest::newRow("other request") << true << "r2" << approval << later << false;
    // Expiring exactly now is already too late, the same limit as in startAccepted().
    QTest::newRow("expired") << true << "r1" << approval << now << false;
    QTest::newRow("no expiry") << true << "r1" << approval << QDateTime() << false;
    // The link is checked again when it is asked for, not only when the reply arrives.
    QTest::newRow("link no longer allowed") << true << "r1"
                                            << "https://evil.example.com/v1/auth/norvel/native" << later << false;
    QTest::newRow("no link") << true << "r1"
                             << "" << later << false;
}

void TestNorvelSigninLink::currentUrl()
{
    QFETCH(bool, pendingCurrent);
    QFETCH(QString, requestId);
    QFETCH(QString, url);
    QFETCH(QDateTime, expiresAt);
    QFETCH(bool, expected);

    NorvelSigninLink link;
    link.requestId = requestId;
    link.url = QUrl(url, QUrl::TolerantMode);
    link.expiresAt = expiresAt;
    // The record and server are the same for every row; only the three fields of the link and the
    // pendingCurrent flag vary.
    const QUrl current = link.currentUrl(pendingCurrent, record(), server, now);
    // A refusal shows as an empty QUrl, so callers can test the result itself.
    QCOMPARE(current, expected ? QUrl(approval) : QUrl());
}

void TestNorvelSigninLink::clear()
{
    NorvelSigninLink link;
    // All three fields are filled first, so that the checks below prove clear() emptied them.
    link.requestId = QStringLiteral("r1");
    link.url = QUrl(approval);
    link.expiresAt = now;
    link.clear();
    QVERIFY(link.requestId.isEmpty());
    QVERIFY(link.url.isEmpty());
    QVERIFY(link.expiresAt.isNull());
}

// Runs the tests with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestNorvelSigninLink)
#include "tst_norvelsigninlink.moc"
