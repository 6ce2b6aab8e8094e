#pragma once

#include "records/snapshot.h"

#include <QByteArray>

#include <memory>

struct evp_md_ctx_st;

// Remembers which snapshot reply the current snapshot was read from, so that a periodic sync that
// brings back the same bytes skips taking in, projecting and saving a workspace that did not change.
// The reply is remembered by its SHA-256 and the snapshot by its table of records: a snapshot changed
// since (an acknowledgement replaced an entry) no longer matches, and the next reply is read again.
class SnapshotReply
{
public:
    static constexpr qsizetype digestSize = 32;

    // SHA-256 of a reply body, which comes in pieces.
    class Digest
    {
    public:
        Digest();
        void add(QByteArrayView piece);
        QByteArray result();

    private:
        std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st *)> m_context;
    };

    void remember(const QByteArray &digest, const Snapshot &snapshot);
    // Whether `digest` is the remembered reply's and `snapshot` is still the object read from it.
    bool matches(const QByteArray &digest, const Snapshot &snapshot) const;
    void forget();

    // The remembered reply's digest while `snapshot` is still the object read from it, otherwise
    // empty. Saved beside the snapshot so that the first sync after a restart recognises an unchanged
    // workspace too.
    QByteArray digestOf(const Snapshot &snapshot) const;

private:
    QByteArray m_digest;
    Snapshot m_snapshot;
};
