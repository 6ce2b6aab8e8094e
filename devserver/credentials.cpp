/*
 * Salts and passwords come from OpenSSL's random generator, and a password is turned into a stored
 * hash by PBKDF2 and checked by deriving it again. Failures travel as empty values: derive returns
 * an empty array and equalSecrets refuses one, so a failed derivation ends in verify as a plain
 * mismatch. The salt and the iteration count must be kept with the hash, since verify needs the
 * same ones.
 */
#include "credentials.h"

#include <QCryptographicHash>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace Credentials {

QByteArray newSalt()
{
    QByteArray salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size())) != 1)
        return QByteArray();
    return salt;
}

QString newPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyz23456789"; // 32 symbols: no modulo bias
    constexpr int groups = 4;
    constexpr int groupLength = 5;
    unsigned char raw[groups * groupLength];
    if (RAND_bytes(raw, int(sizeof raw)) != 1)
        return QString();
    QString password;
    for (int i = 0; i < groups * groupLength; ++i) {
        // A dash precedes symbols 5, 10 and 15, giving 23 characters in all.
        if (i > 0 && i % groupLength == 0)
            password += QLatin1Char('-');
        password += QLatin1Char(alphabet[raw[i] % (sizeof alphabet - 1)]);
    }
    return password;
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    if (iterations < 1 || salt.isEmpty())
        return QByteArray();
    const QByteArray utf8 = password.toUtf8();
    QByteArray key(32, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
            int(salt.size()), iterations, EVP_sha256(), int(key.size()), reinterpret_cast<unsigned char *>(key.data()))
        != 1)
        return QByteArray();
    return key;
}

bool equalSecrets(const QByteArray &a, const QByteArray &b)
{
    // Two empty arrays do not match, or a failed derivation would equal an empty hash.
    if (a.size() != b.size() || a.isEmpty())
        return false;
    return CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

bool verify(const QString &password, const QByteArray &salt, const QByteArray &hash, int iterations)
{
    if (salt.isEmpty() || hash.isEmpty() || iterations < 1) {
        // The dummy salt is not empty because derive returns at once for an empty one, without
        // doing the slow work.
        static const QByteArray dummySalt(16, '\x5a');
        derive(password, dummySalt, iterations < 1 ? 1000 : iterations);
        return false;
    }
    return equalSecrets(derive(password, salt, iterations), hash);
}

QString codeChallenge(const QString &verifier)
{
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace Credentials
