#pragma once

#include "sync/syncstate.h"

// The durable state last accepted by saveState, to recognise a save that would write exactly what
// is stored already, or that differs from it only in what the server owns. It is either written, or
// owed: accepted without being written because only the server-owned cache (the snapshot and its
// digest, the server's timer, the workspace list) differed from the state last written, so that
// everything else in it is what the store holds. The snapshot is recognised by its table of records
// (the very same one, Snapshot::same); the other, small members by value. The store's generation
// (Vault::storeGeneration) is part of it, so a save or reopening of the store by anything else makes
// the next save a full one.
class LastSavedState
{
public:
    // `state` was written, under that store generation.
    void remember(const SyncState::Durable &state, quint64 storeGeneration);
    // `state`, which differsOnlyInCache(), was accepted without being written.
    void defer(const SyncState::Durable &state);
    bool matches(const SyncState::Durable &state, quint64 storeGeneration) const;
    // Whether `state` differs from the accepted one in the server-owned cache alone.
    bool differsOnlyInCache(const SyncState::Durable &state, quint64 storeGeneration) const;
    bool owed() const { return m_valid && m_owed; }
    SyncState::Durable state() const { return m_state; }
    void forget();

private:
    SyncState::Durable m_state;
    quint64 m_generation = 0;
    bool m_valid = false;
    bool m_owed = false;
};
