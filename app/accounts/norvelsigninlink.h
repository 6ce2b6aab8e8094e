#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

// The approval page of a pending browser sign-in and the rules around it. The link lives in
// memory only: after a restart only the pending record (durable state key norvel_native_pending)
// comes back, so copy and reopen then find no link.
//
// The exchange is protected by a proof key (RFC 7636, S256): the verifier stays on the device, the
// server only ever sees its challenge at the start, so only this device can complete the request.
class NorvelSigninLink
{
public:
    QString requestId; // the request_id the link belongs to
    QUrl url; // the start reply's verification_uri_complete
    QDateTime expiresAt; // the start reply's expires_at, in UTC

    // Empties the request id and the URL and makes the expiry null.
    void clear();

    // The link's URL when it may still be offered, else an empty URL: the pending sign-in is
    // current (`pendingCurrent`, see pendingCurrent()), requestId is not empty and equals the
    // record's request_id, expiresAt is later than `nowUtc`, and allowed(url, server) holds.
    QUrl currentUrl(
        bool pendingCurrent, const QJsonObject &record, const QString &server, const QDateTime &nowUtc) const;

    // True when `link` may be opened for `server` (a normalised server address): the link is a
    // valid URL; its scheme equals the server's exactly; its host equals the server's, both fully
    // decoded and compared without regard to case; its port equals the server's (a port that is
    // not written counts as absent, so ":443" does not match a server written without a port);
    // it has no user info (an empty "@" included) and no fragment (a bare "#" included); its
    // fully decoded path is exactly "/v1/auth/norvel/native" (no trailing "/"). A query is allowed.
    static bool allowed(const QUrl &link, const QString &server);

    // A new code verifier: the base64url encoding, without trailing "=", of 32 bytes from the
    // system's secure random generator (43 characters).
    static QString makeVerifier();

    // The S256 challenge of `verifier`: base64url without trailing "=" of the SHA-256 digest of
    // the verifier's ASCII text.
    static QString challenge(const QString &verifier);

    // `text` parsed as ISO 8601 and converted to UTC; a null date-time when it does not parse.
    static QDateTime parseExpiry(const QString &text);

    // The POST "/auth/norvel/native/start" body: {code_challenge, device_name "Timer Qt desktop",
    // platform "desktop"}, plus expected_user_id only when `expectedUserId` is not empty.
    static QJsonObject startRequest(const QString &challenge, const QString &expectedUserId);

    // Whether a start reply may become the pending record: status 200; request_id, device_code and
    // user_code non-empty texts; verification_uri_complete (parsed tolerantly) allowed for
    // `server`; expires_at parsing to a time later than `nowUtc`.
    static bool startAccepted(int status, const QJsonObject &reply, const QString &server, const QDateTime &nowUtc);

    // The pending record of an accepted start reply, eight texts: request_id, device_code,
    // user_code and expires_at (exactly as received) from the reply, verifier, server, epoch (the
    // request epoch's token in decimal) and expected_user_id (empty for a new sign-in).
    static QJsonObject pendingRecord(const QJsonObject &reply, const QString &verifier, const QString &server,
        quint64 generation, const QString &expectedUserId);

    // The POST "/auth/norvel/native/exchange" body from the record: {request_id, device_code,
    // code_verifier (the record's verifier)}.
    static QJsonObject exchangeRequest(const QJsonObject &record);

    // Whether a pending record is still current, tested in this order: the record is not empty;
    // its server equals `server` exactly; its epoch equals `generation` in decimal; its expires_at
    // parses to a time later than `nowUtc`; and when expected_user_id is not empty it is the same
    // account as `identityId` (the signed-in identity's me.id; letter case ignored), or when it is
    // empty nobody is signed in and the queue is empty.
    static bool pendingCurrent(const QJsonObject &record, const QString &server, quint64 generation,
        const QDateTime &nowUtc, bool signedIn, const QJsonValue &identityId, bool queueEmpty);
};
