#include "sync/snapshotreply.h"

#include "sync/jsonidentity.h"

#include <openssl/sha.h>

QByteArray SnapshotReply::digest(const QByteArray &body)
{
    static_assert(digestSize == SHA256_DIGEST_LENGTH);
    QByteArray out(digestSize, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char *>(body.constData()), size_t(body.size()),
        reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

void SnapshotReply::remember(const QByteArray &digest, const QJsonObject &snapshot)
{
    m_digest = digest;
    m_snapshot = snapshot;
}

bool SnapshotReply::matches(const QByteArray &digest, const QJsonObject &snapshot) const
{
    return !digest.isEmpty() && digest == digestOf(snapshot);
}

QByteArray SnapshotReply::digestOf(const QJsonObject &snapshot) const
{
    return !m_digest.isEmpty() && JsonIdentity::same(snapshot, m_snapshot) ? m_digest : QByteArray();
}

void SnapshotReply::forget()
{
    m_digest.clear();
    m_snapshot = QJsonObject();
}
