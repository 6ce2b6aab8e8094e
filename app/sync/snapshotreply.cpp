#include "sync/snapshotreply.h"

#include <openssl/sha.h>

QByteArray SnapshotReply::digest(const QByteArray &body)
{
    static_assert(digestSize == SHA256_DIGEST_LENGTH);
    QByteArray out(digestSize, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char *>(body.constData()), size_t(body.size()),
        reinterpret_cast<unsigned char *>(out.data()));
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
