#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <openssl/evp.h>

#include <memory>

// The sealed payload of the Vault's one row: its markers, the labels of its authenticated data, and
// the AES-256-GCM sealing and opening that the Vault and its storage share.
namespace VaultFormat {

inline constexpr char payloadMarker[] = "HBKA";
inline constexpr char blobMagic[] = "HBK1";
inline constexpr qsizetype markerSize = 4;
inline constexpr int keySize = 32;
inline constexpr int nonceSize = 12;
inline constexpr int tagSize = 16;

// Both labels are part of every stored row's authenticated data: changing either makes every
// existing store unreadable.
inline constexpr char baseLabel[] = "tallyway-vault-state-1";
inline constexpr char currentFormatLabel[] = "payload-format-2";
static_assert(sizeof(baseLabel) - 1 == 22 && sizeof(currentFormatLabel) - 1 == 16);

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

inline const unsigned char *bytes(const char *data)
{
    return reinterpret_cast<const unsigned char *>(data);
}

inline unsigned char *bytes(char *data)
{
    return reinterpret_cast<unsigned char *>(data);
}

// Erases the bytes of `secret` (which must not share its buffer) and empties it.
void wipe(QByteArray &secret);
// A copy that shares no buffer with `value`, so that wiping it really erases the only copy we hold.
QByteArray ownCopy(const QByteArray &value);

// Starts AES-256-GCM encryption under a fresh random nonce, written to `nonce`, with the
// authenticated data already taken in.
bool startSealing(
    EVP_CIPHER_CTX *context, unsigned char *nonce, const QByteArray &key, const QByteArray &additionalData);
// Seals the plaintext that `pieces` make together (`size` bytes) into `blob`, which has room for
// the blob overhead + size bytes plus one block; the blob is exactly the one the joined plaintext
// gives. On failure whatever plaintext was copied into the blob is wiped.
bool sealPieces(char *blob, const QList<QByteArrayView> &pieces, qsizetype size, const QByteArray &key,
    const QByteArray &additionalData);
// Whether a plaintext of `size` bytes may be sealed: its blob, 32 bytes longer, must be one that
// unsealing accepts back.
bool sealable(qsizetype size, const QByteArray &key);
// The plaintext of the blob at `blob`, or empty with `ok` false.
QByteArray openSealed(
    const char *blob, qsizetype size, const QByteArray &key, const QByteArray &additionalData, bool *ok);
// openSealed() over the blob at `offset` of `payload`, decrypting in place: on success `payload`
// holds the plaintext alone; on failure it is erased and emptied.
bool openSealedInPlace(QByteArray &payload, qsizetype offset, const QByteArray &key, const QByteArray &additionalData);

// Opens a sealed blob a piece at a time: the plaintext comes out as the ciphertext goes in, and only
// finish() tells whether all of it was authentic. Until then whatever was made of the pieces is
// unproven, and is thrown away if finish() fails.
class Opening
{
public:
    // `header` is the blob's first Vault::blobOverhead bytes ("HBK1", the nonce and the tag).
    Opening(const char *header, const QByteArray &key, const QByteArray &additionalData);
    // Decrypts `size` bytes from `in` to `out` (which may be `in`); false once anything failed.
    bool update(const char *in, char *out, qsizetype size);
    // Whether every byte given was authentic.
    bool finish();

private:
    CipherContext m_context;
    unsigned char m_tag[tagSize] = {};
    bool m_ok = false;
};

} // namespace VaultFormat
