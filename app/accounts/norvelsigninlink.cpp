/*
 * Builds the messages of a browser sign-in, checks the server's reply and decides later whether
 * the attempt still counts. A start runs makeVerifier(), challenge() and startRequest(); the reply
 * must pass startAccepted() before pendingRecord() copies it, since that copy checks nothing.
 * Afterwards pendingCurrent() judges the record afresh against the present server, epoch, time and
 * account, and its answer is an input of currentUrl(). The static functions take the time and
 * server as arguments, so their callers must pass current values.
 */
#include "accounts/norvelsigninlink.h"

#include "accounts/accountstate.h"
#include "network/serveraddress.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

namespace {

// Shared by the verifier and the challenge: the proof key standard wants the URL-safe alphabet
// without padding, and a different encoding of either would make the server's comparison fail.
constexpr auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

bool nonEmptyText(const QJsonValue &value)
{
    return value.isString() && !value.toString().isEmpty();
}

} // namespace

void NorvelSigninLink::clear()
{
    requestId.clear();
    url.clear();
    expiresAt = QDateTime();
}

QUrl NorvelSigninLink::currentUrl(
    bool pendingCurrent, const QJsonObject &record, const QString &server, const QDateTime &nowUtc) const
{
    // The emptiness test matters because a record without a request_id reads as "", which would
    // otherwise match a cleared link. The address is tested again here because `server` may differ
    // from the one the link was accepted for.
    if (pendingCurrent && !requestId.isEmpty() && requestId == record.value(QStringLiteral("request_id")).toString()
        && expiresAt.isValid() && expiresAt > nowUtc && allowed(url, server)) {
        return url;
    }
    return {};
}

bool NorvelSigninLink::allowed(const QUrl &link, const QString &server)
{
    // An empty server text gives an invalid URL, so no link is allowed for it.
    const QUrl base(server, QUrl::TolerantMode);
    // port() is -1 when no port is written, so a link with ":443" compares 443 with -1 and is
    // refused. QUrl lowercases the scheme while parsing, which is why only the host needs a
    // case-insensitive comparison.
    return link.isValid() && base.isValid() && link.scheme() == base.scheme()
        && link.host(QUrl::FullyDecoded).compare(base.host(QUrl::FullyDecoded), Qt::CaseInsensitive) == 0
        && link.port() == base.port() && !ServerAddress::hasUserInfo(link) && !link.hasFragment()
        && link.path(QUrl::FullyDecoded) == QLatin1String("/v1/auth/norvel/native");
}

QString NorvelSigninLink::makeVerifier()
{
    // Eight 32-bit words make 32 bytes, or 256 bits; at 6 bits a character that encodes to 43
    // characters, the shortest verifier the standard permits. Fewer words would fall below it.
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->generate(words.begin(), words.end());
    const QByteArray bytes(
        reinterpret_cast<const char *>(words.data()), static_cast<qsizetype>(words.size() * sizeof(quint32)));
    return QString::fromLatin1(bytes.toBase64(base64Url));
}

QString NorvelSigninLink::challenge(const QString &verifier)
{
    // The hash covers the 43-character text, not the 32 bytes it encodes, because the server
    // hashes the verifier as it receives it. The text is plain ASCII, so toLatin1() loses nothing.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(base64Url));
}

QDateTime NorvelSigninLink::parseExpiry(const QString &text)
{
    // An offset is honoured, so 12:00+02:00 becomes 10:00 UTC. Text without an offset is read as
    // local time before the conversion.
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? parsed.toUTC() : QDateTime();
}

QJsonObject NorvelSigninLink::startRequest(const QString &challenge, const QString &expectedUserId)
{
    QJsonObject body { { QStringLiteral("code_challenge"), challenge },
        { QStringLiteral("device_name"), QStringLiteral("Timer Qt desktop") },
        { QStringLiteral("platform"), QStringLiteral("desktop") } };
    if (!expectedUserId.isEmpty())
        body.insert(QStringLiteral("expected_user_id"), expectedUserId);
    return body;
}

bool NorvelSigninLink::startAccepted(
    int status, const QJsonObject &reply, const QString &server, const QDateTime &nowUtc)
{
    // pendingRecord() reads these members with toString(), which turns a number or null into "",
    // so their type has to be settled here.
    if (status != 200 || !nonEmptyText(reply.value(QStringLiteral("request_id")))
        || !nonEmptyText(reply.value(QStringLiteral("device_code")))
        || !nonEmptyText(reply.value(QStringLiteral("user_code"))))
        return false;
    const QUrl link(reply.value(QStringLiteral("verification_uri_complete")).toString(), QUrl::TolerantMode);
    const QDateTime expiry = parseExpiry(reply.value(QStringLiteral("expires_at")).toString());
    // The expiry must be strictly later: a reply expiring exactly at `nowUtc` is refused, as
    // pendingCurrent() would refuse it too.
    return allowed(link, server) && expiry.isValid() && expiry > nowUtc;
}

QJsonObject NorvelSigninLink::pendingRecord(const QJsonObject &reply, const QString &verifier, const QString &server,
    quint64 generation, const QString &expectedUserId)
{
    // The epoch is stored as text because a JSON number read as a double is exact only up to 2^53,
    // and a rounded value would no longer match. pendingCurrent() compares it as text, so both
    // places must format it alike.
    return QJsonObject {
        { QStringLiteral("request_id"), reply.value(QStringLiteral("request_id")).toString() },
        { QStringLiteral("device_code"), reply.value(QStringLiteral("device_code")).toString() },
        { QStringLiteral("verifier"), verifier },
        { QStringLiteral("user_code"), reply.value(QStringLiteral("user_code")).toString() },
        { QStringLiteral("expires_at"), reply.value(QStringLiteral("expires_at")).toString() },
        { QStringLiteral("server"), server },
        { QStringLiteral("epoch"), QString::number(generation) },
        { QStringLiteral("expected_user_id"), expectedUserId },
    };
}

QJsonObject NorvelSigninLink::exchangeRequest(const QJsonObject &record)
{
    // Values are passed on as stored, and a member missing from the record is left out of the body
    // instead of being sent as an empty text.
    return QJsonObject {
        { QStringLiteral("request_id"), record.value(QStringLiteral("request_id")) },
        { QStringLiteral("device_code"), record.value(QStringLiteral("device_code")) },
        { QStringLiteral("code_verifier"), record.value(QStringLiteral("verifier")) },
    };
}

bool NorvelSigninLink::pendingCurrent(const QJsonObject &record, const QString &server, quint64 generation,
    const QDateTime &nowUtc, bool signedIn, const QJsonValue &identityId, bool queueEmpty)
{
    if (record.isEmpty())
        return false;
    // Without the type test, a record lacking "server" would read as "" and match an empty server
    // address.
    const QJsonValue recordServer = record.value(QStringLiteral("server"));
    if (!recordServer.isString() || recordServer.toString() != server)
        return false;
    if (record.value(QStringLiteral("epoch")).toString() != QString::number(generation))
        return false;
    const QDateTime expiry = parseExpiry(record.value(QStringLiteral("expires_at")).toString());
    if (!expiry.isValid() || expiry <= nowUtc)
        return false;
    // A record bound to an account is decided by identity alone: `signedIn` and `queueEmpty` play
    // no part, so queued work does not end a renewed sign-in for the same user.
    const QString expected = record.value(QStringLiteral("expected_user_id")).toString();
    if (!expected.isEmpty())
        return AccountState::sameUserId(expected, identityId);
    return !signedIn && queueEmpty;
}
