#pragma once

#include <QByteArray>
#include <QString>

// Password hashing and secret comparison for the stand-in server's accounts: PBKDF2-HMAC-SHA256
// with a random 16-byte salt per password, compared in constant time.
namespace Credentials {

QByteArray newSalt(); // empty when the random generator fails
// A new random password that a person can read and type: four groups of five letters and digits
// (no look-alikes such as 1, l, 0 and o) joined by "-", about 99 bits. Empty when the random
// generator fails.
QString newPassword();
// The 32-byte derived key, or an empty array on failure (iterations below 1, OpenSSL error).
QByteArray derive(const QString &password, const QByteArray &salt, int iterations);
// Whether the password derives to the stored hash. A missing account is checked against a fixed
// dummy so that the time taken does not tell whether the address exists.
bool verify(const QString &password, const QByteArray &salt, const QByteArray &hash, int iterations);
bool equalSecrets(const QByteArray &a, const QByteArray &b); // constant time for equal lengths

// RFC 7636 S256: base64url (no padding) of SHA-256 of the verifier's ASCII text.
QString codeChallenge(const QString &verifier);

} // namespace Credentials
