#include "sync/snapshotreply.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

SnapshotReply::Digest::Digest()
    : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    if (m_context)
        EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr);
}

void SnapshotReply::Digest::add(QByteArrayView piece)
{
    if (m_context && EVP_DigestUpdate(m_context.get(), piece.data(), size_t(piece.size())) != 1)
        m_context.reset();
}

QByteArray SnapshotReply::Digest::result()
{
    static_assert(digestSize == SHA256_DIGEST_LENGTH);
    QByteArray out(digestSize, Qt::Uninitialized);
    unsigned int written = 0;
    // A digest that could not be made is none: the reply is then never taken for a known one.
    if (!m_context || EVP_DigestFinal_ex(m_context.get(), reinterpret_cast<unsigned char *>(out.data()), &written) != 1
        || written != digestSize)
        return QByteArray();
    return out;
}

void SnapshotReply::remember(const QByteArray &digest, const Snapshot &snapshot)
{
    m_digest = digest;
    m_snapshot = snapshot;
}

bool SnapshotReply::matches(const QByteArray &digest, const Snapshot &snapshot) const
{
    return !digest.isEmpty() && digest == digestOf(snapshot);
}

QByteArray SnapshotReply::digestOf(const Snapshot &snapshot) const
{
    return !m_digest.isEmpty() && snapshot.same(m_snapshot) ? m_digest : QByteArray();
}

void SnapshotReply::forget()
{
    m_digest.clear();
    m_snapshot = Snapshot();
}
