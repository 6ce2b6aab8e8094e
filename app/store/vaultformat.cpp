#include "store/vaultformat.h"

#include "store/vault.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>
#include <utility>

namespace VaultFormat {

void wipe(QByteArray &secret)
{
    if (!secret.isEmpty())
        OPENSSL_cleanse(secret.data(), size_t(secret.size()));
    secret.clear();
}

QByteArray ownCopy(const QByteArray &value)
{
    return QByteArray(value.constData(), value.size());
}

bool startSealing(
    EVP_CIPHER_CTX *context, unsigned char *nonce, const QByteArray &key, const QByteArray &additionalData)
{
    int ignored = 0;
    return context && RAND_bytes(nonce, nonceSize) == 1
        && EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_EncryptInit_ex(context, nullptr, nullptr, bytes(key.constData()), nonce) == 1
        && EVP_EncryptUpdate(context, nullptr, &ignored, bytes(additionalData.constData()), int(additionalData.size()))
        == 1;
}

// Pieces up to this size are gathered into the blob and encrypted there, a chunk at a time, while
// they are still in the cache; a larger piece is encrypted from where it is.
constexpr qsizetype gatherSize = 64 * 1024;

// Seals the plaintext that `pieces` make together (`size` bytes) into `blob`, which has room for
// blobOverhead + size bytes plus one block; the blob is exactly the one the joined plaintext gives.
// No joined copy of the plaintext is ever made: small pieces are copied to their place in the
// ciphertext and encrypted where they lie (GCM encrypts in place and writes exactly as many bytes as
// it reads). On failure whatever plaintext was copied into the blob is wiped.
bool sealPieces(char *blob, const QList<QByteArrayView> &pieces, qsizetype size, const QByteArray &key,
    const QByteArray &additionalData)
{
    std::memcpy(blob, blobMagic, markerSize);
    unsigned char *nonce = bytes(blob + markerSize);
    unsigned char *tag = nonce + nonceSize;
    unsigned char *ciphertext = tag + tagSize;

    const CipherContext context(EVP_CIPHER_CTX_new());
    bool sealed = startSealing(context.get(), nonce, key, additionalData);
    qsizetype done = 0; // bytes of ciphertext written
    qsizetype gathered = 0; // plaintext bytes copied after them, not yet encrypted
    const auto encrypt = [&](const unsigned char *from, qsizetype length) {
        int written = 0;
        sealed = sealed && done + length <= size
            && EVP_EncryptUpdate(context.get(), ciphertext + done, &written, from, int(length)) == 1
            && written == length;
        done += length;
    };
    for (const QByteArrayView piece : pieces) {
        if (!sealed)
            break;
        if (piece.isEmpty())
            continue;
        if (piece.size() >= gatherSize) {
            if (gathered > 0)
                encrypt(ciphertext + done, std::exchange(gathered, 0));
            encrypt(bytes(piece.data()), piece.size());
            continue;
        }
        if (done + gathered + piece.size() > size) {
            sealed = false;
            break;
        }
        std::memcpy(ciphertext + done + gathered, piece.data(), size_t(piece.size()));
        gathered += piece.size();
        if (gathered >= gatherSize)
            encrypt(ciphertext + done, std::exchange(gathered, 0));
    }
    if (gathered > 0)
        encrypt(ciphertext + done, std::exchange(gathered, 0));
    int finalWritten = 0;
    sealed = sealed && done == size && EVP_EncryptFinal_ex(context.get(), ciphertext + done, &finalWritten) == 1
        && finalWritten == 0 && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, tag) == 1;
    if (!sealed)
        OPENSSL_cleanse(ciphertext, size_t(size));
    return sealed;
}

bool sealable(qsizetype size, const QByteArray &key)
{
    return key.size() == keySize && size >= 0 && size <= Vault::maximumBlobSize - Vault::blobOverhead;
}

namespace {

// Decrypts `size` bytes from `in` to `out` under AES-256-GCM and checks the tag: false when anything
// fails, authentication included. `out` may be `in` (GCM decrypts in place) and needs room for one
// block more than `size` (EVP's buffer contract; GCM writes exactly as many bytes as it reads).
bool decrypt(const QByteArray &key, const unsigned char *nonce, unsigned char *tag, const QByteArray &additionalData,
    const unsigned char *in, unsigned char *out, int size)
{
    int written = 0;
    int finalWritten = 0;
    int ignored = 0;
    const CipherContext context(EVP_CIPHER_CTX_new());
    return context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key.constData()), nonce) == 1
        && EVP_DecryptUpdate(
               context.get(), nullptr, &ignored, bytes(additionalData.constData()), int(additionalData.size()))
        == 1
        && EVP_DecryptUpdate(context.get(), out, &written, in, size) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag) == 1
        && EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) == 1 && written + finalWritten == size;
}

} // namespace

QByteArray openSealed(
    const char *blob, qsizetype size, const QByteArray &key, const QByteArray &additionalData, bool *ok)
{
    if (ok)
        *ok = false;
    if (key.size() != keySize || size < Vault::blobOverhead || size > Vault::maximumBlobSize
        || std::memcmp(blob, blobMagic, markerSize) != 0)
        return {};
    const unsigned char *nonce = bytes(blob + markerSize);
    unsigned char tag[tagSize];
    std::memcpy(tag, nonce + nonceSize, tagSize);
    const unsigned char *ciphertext = nonce + nonceSize + tagSize;
    const int ciphertextSize = int(size - Vault::blobOverhead);

    QByteArray plaintext(ciphertextSize + tagSize, Qt::Uninitialized);
    if (!decrypt(key, nonce, tag, additionalData, ciphertext, bytes(plaintext.data()), ciphertextSize)) {
        // The bytes decrypted before the tag check failed are unauthenticated; leave nothing behind.
        wipe(plaintext);
        return {};
    }
    plaintext.truncate(ciphertextSize);
    if (ok)
        *ok = true;
    return plaintext;
}

// openSealed() over the blob at `offset` of `payload`, decrypting in place: on success `payload`
// holds the plaintext alone. A large workspace's state is tens of megabytes, and every buffer of
// that size is memory the system must hand over page by page; this way the row is read into one.
// On failure `payload` is erased and emptied.
bool openSealedInPlace(QByteArray &payload, qsizetype offset, const QByteArray &key, const QByteArray &additionalData)
{
    const qsizetype size = payload.size() - offset;
    char *blob = payload.data() + offset;
    if (key.size() != keySize || size < Vault::blobOverhead || size > Vault::maximumBlobSize
        || std::memcmp(blob, blobMagic, markerSize) != 0) {
        wipe(payload);
        return false;
    }
    unsigned char nonce[nonceSize];
    unsigned char tag[tagSize];
    std::memcpy(nonce, blob + markerSize, nonceSize);
    std::memcpy(tag, blob + markerSize + nonceSize, tagSize);
    unsigned char *ciphertext = bytes(blob + Vault::blobOverhead);
    const int ciphertextSize = int(size - Vault::blobOverhead);
    // In place: GCM writes nothing at the final step, so the block beyond the ciphertext is not needed.
    if (!decrypt(key, nonce, tag, additionalData, ciphertext, ciphertext, ciphertextSize)) {
        // The bytes decrypted before the tag check failed are unauthenticated; leave nothing behind.
        wipe(payload);
        return false;
    }
    const qsizetype start = offset + Vault::blobOverhead;
    std::memmove(payload.data(), payload.constData() + start, size_t(ciphertextSize));
    // The tail still holds the end of the plaintext: erased before it is cut off.
    OPENSSL_cleanse(payload.data() + ciphertextSize, size_t(payload.size() - ciphertextSize));
    payload.truncate(ciphertextSize);
    return true;
}

Opening::Opening(const char *header, const QByteArray &key, const QByteArray &additionalData)
    : m_context(EVP_CIPHER_CTX_new())
{
    if (key.size() != keySize || std::memcmp(header, blobMagic, markerSize) != 0)
        return;
    std::memcpy(m_tag, header + markerSize + nonceSize, tagSize);
    int ignored = 0;
    m_ok = m_context && EVP_DecryptInit_ex(m_context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_DecryptInit_ex(m_context.get(), nullptr, nullptr, bytes(key.constData()), bytes(header + markerSize))
            == 1
        && EVP_DecryptUpdate(
               m_context.get(), nullptr, &ignored, bytes(additionalData.constData()), int(additionalData.size()))
            == 1;
}

bool Opening::update(const char *in, char *out, qsizetype size)
{
    int written = 0;
    m_ok = m_ok && size <= Vault::maximumBlobSize
        && EVP_DecryptUpdate(m_context.get(), bytes(out), &written, bytes(in), int(size)) == 1 && written == size;
    return m_ok;
}

bool Opening::finish()
{
    // GCM writes nothing at the final step; the block is only EVP's buffer contract.
    unsigned char last[tagSize];
    int written = 0;
    m_ok = m_ok && EVP_CIPHER_CTX_ctrl(m_context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, m_tag) == 1
        && EVP_DecryptFinal_ex(m_context.get(), last, &written) == 1 && written == 0;
    return std::exchange(m_ok, false);
}

} // namespace VaultFormat
